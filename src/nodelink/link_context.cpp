/*
 * Holds the shared context's logic, which the transport threads call. Construction draws this
 * run's random id and sizes node liveness from the settings. Checking Redis's persistence can
 * reject a connection and warn just once across threads. The back-off doubles the reconnect pause
 * up to a cap.
 */
#include "nodelink/link_context.h"

#include <algorithm>
#include <cstdio>
#include <random>


LinkContext::LinkContext(CNodeLink& nodeLink, ClusterSettings clusterSettings, NodeTransportHooks transportHooks)
    : link(nodeLink),
      settings(std::move(clusterSettings)),
      hooks(std::move(transportHooks)),
      run(RandomId()),
      liveness(settings.nodeTimeoutMs + settings.reconnectMaxMs + settings.heartbeatMs) {}

void LinkContext::DropNode(const std::string& node, const char* why) {
  liveness.Forget(node);
  platform::ConsolePrintf("node link: node %s %s; its users leave\n", node.c_str(), why);
  if (hooks.dropNode) hooks.dropNode(node);
}

bool LinkContext::RedisKeepsData(CRedisConnection& redis) {
  if (settings.allowVolatileRedis) return true;
  const std::optional<RedisValue> appendOnly = redis.Call({"CONFIG", "GET", "appendonly"});
  const std::optional<RedisValue> save = redis.Call({"CONFIG", "GET", "save"});
  // A missing reply rejects this Redis for now, and the caller's connect attempt fails and retries
  // after back-off.
  if (!appendOnly || !save) return false;
  // A Redis that hides CONFIG (a managed service) is trusted to keep its data.
  if (appendOnly->IsError() || save->IsError()) return true;
  // CONFIG GET answers a name and value pair, so the value is element 1. A non-empty save schedule
  // counts as snapshots.
  const bool appending = appendOnly->elements.size() == 2 && appendOnly->elements[1].AsText() == "yes";
  const bool snapshots = save->elements.size() == 2 && !save->elements[1].AsText().empty();
  if (appending || snapshots) return true;
  // exchange lets only the first thread that finds a volatile Redis print the warning.
  if (!m_toldVolatile.exchange(true)) {
    platform::ConsolePrintf(
        "node link: Redis %s keeps nothing on disk (appendonly no, save \"\"): a restart would lose every "
        "account. The link waits until it does (appendonly yes), or set [cluster] allow_volatile_redis = 1\n",
        redis.Address().c_str());
  }
  // Closing makes the next connect attempt check again, so the link starts once appendonly or save
  // is turned on.
  redis.Close();
  return false;
}

int CBackoff::Next() {
  const int pause = m_nextMs;
  // With the default 5000 ms cap the pauses run 100, 200, 400, 800, 1600, 3200, then 5000 from
  // then on.
  m_nextMs = std::min(m_nextMs * 2, m_capMs);
  return pause;
}

std::string RandomId() {
  std::random_device source;
  // Two draws fill 64 bits, printed as 16 zero-padded hex digits; text holds those digits and the
  // terminator.
  const unsigned long long value = (static_cast<unsigned long long>(source()) << 32) | source();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", value);
  return text;
}
