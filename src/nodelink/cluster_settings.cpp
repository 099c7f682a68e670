/*
 * Builds the cluster settings from the loaded [cluster] section, starting from the struct's
 * defaults and replacing a field only when its setting gives a usable value. Text fields keep
 * their default when the setting is empty, and numbers keep theirs when the setting is not
 * positive. The address, user and password are copied as read, and the sentinel list is split into
 * separate addresses.
 */
#include "nodelink/cluster_settings.h"

#include "foundation/settings.h"

namespace {

void ReadText(const char* key, std::string& value) {
  const std::string configured = GetSetting("cluster", key);
  if (!configured.empty()) value = configured;
}

// Only a positive number replaces the default: 0 and negatives leave it as it was.
template <class Number>
void ReadNumber(const char* key, Number& value) {
  const int configured = GetSettingInt("cluster", key);
  if (configured > 0) value = static_cast<Number>(configured);
}

// "host:port, host:port" (commas or blanks between them).
std::vector<std::string> SplitAddresses(const std::string& text) {
  std::vector<std::string> addresses;
  std::string current;
  // The appended comma ends the last address. For "a:1, b:2" the comma and the blank each end a
  // token, the empty token between them is skipped, and the result is {"a:1", "b:2"}. Empty text
  // gives an empty list.
  for (const char c : text + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!current.empty()) addresses.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return addresses;
}

}  // namespace

ClusterSettings ReadClusterSettings() {
  ClusterSettings settings;
  settings.redis = GetSetting("cluster", "redis");
  settings.sentinels = SplitAddresses(GetSetting("cluster", "sentinels"));
  ReadText("master_name", settings.masterName);
  settings.redisUser = GetSetting("cluster", "redis_user");
  settings.redisPassword = GetSetting("cluster", "redis_password");
  // Only exactly 1 turns this on; any other number leaves it off.
  settings.allowVolatileRedis = GetSettingInt("cluster", "allow_volatile_redis") == 1;
  ReadText("prefix", settings.prefix);
  ReadText("events_stream", settings.eventsStream);
  ReadText("requests_stream", settings.requestsStream);
  ReadText("request_group", settings.requestGroup);
  ReadNumber("stream_length", settings.streamLength);
  ReadNumber("outbox_limit", settings.outboxLimit);
  ReadNumber("heartbeat_ms", settings.heartbeatMs);
  ReadNumber("node_timeout_ms", settings.nodeTimeoutMs);
  ReadNumber("claim_idle_ms", settings.claimIdleMs);
  ReadNumber("answer_ttl", settings.answerTtl);
  ReadNumber("block_ms", settings.blockMs);
  ReadNumber("reconnect_max_ms", settings.reconnectMaxMs);
  return settings;
}
