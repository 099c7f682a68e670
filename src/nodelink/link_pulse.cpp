#include "nodelink/link_pulse.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "nodelink/node_record.h"
#include "nodelink/redis_scripts.h"
#include "platform/clock.h"

CLinkPulse::CLinkPulse(LinkContext& context)
    : m_context(context),
      m_redis(context.settings.Target(), context.ReplyTimeoutMs()),
      m_backoff(context.settings.reconnectMaxMs) {}

void CLinkPulse::Run() {
  std::int64_t nextBeatMs = 0;
  auto beat = [&] {
    const std::int64_t waitMs = nextBeatMs - platform::MonotonicMs();
    if (waitMs > 0 && !m_context.Pause(static_cast<int>(waitMs))) return;
    nextBeatMs = platform::MonotonicMs() + m_context.settings.heartbeatMs;
    Beat();
  };
  RunUntilStopped(m_context, m_redis, m_backoff, "NodeLinkPulse", m_context.figures.pulseConnected,
                  [this] {
                    if (!m_redis.Connect() || !m_context.RedisKeepsData(m_redis)) return false;
                    m_backoff.Reset();
                    // Redis may have come back from a restart that the
                    // writer, idle, has not noticed: it writes this node's
                    // state again.
                    WakeWriterForHello();
                    m_watched.clear();
                    return true;
                  },
                  beat);
}

bool CLinkPulse::Beat() {
  // Until the writer has said hello, a stamp would list a node whose users
  // nobody has been told of yet.
  if (!m_context.link.Up()) return true;
  const ClusterSettings& settings = m_context.settings;
  const std::optional<RedisValue> beat = m_redis.Script(redis_scripts::kHeartbeat, {settings.prefix, m_context.Self()});
  if (!beat) {
    // The writer, idle, would find out only with its next record.
    WakeWriterForHello();
    return false;
  }
  if (beat->IsError() || beat->elements.size() < 3) return true;
  // Missing from the list: another node buried this one while it was away.
  if (beat->elements[0].integer == 1) m_context.helloWanted.store(true);
  const long long now = std::atoll(beat->elements[1].AsText().c_str());
  std::vector<std::string> listed;
  for (const auto& [node, seen] : beat->elements[2].AsPairs()) {
    if (node == m_context.Self()) continue;
    listed.push_back(node);
    const long long age = now - std::atoll(seen.c_str());
    if (StampStoodStill(node, seen, age) && age > settings.nodeTimeoutMs) {
      BuryNode(m_context, m_redis, node, settings.nodeTimeoutMs);
    }
  }
  std::erase_if(m_watched, [&](const auto& watched) {
    return std::find(listed.begin(), listed.end(), watched.first) == listed.end();
  });
  for (const std::string& node : m_context.liveness.Listed(listed)) {
    m_context.DropNode(node, "is no longer listed in Redis");
  }
  return true;
}

void CLinkPulse::WakeWriterForHello() {
  m_context.helloWanted.store(true);
  m_context.link.Outbox().Wake();
}

bool CLinkPulse::StampStoodStill(const std::string& node, const std::string& stamp, long long ageMs) {
  const std::int64_t now = platform::MonotonicMs();
  Watched& watched = m_watched[node];
  if (watched.stamp != stamp) {
    // A stamp first seen counts as old as it is, but never as older than
    // two beats: what older data brings back must be watched standing still.
    const long long credited = std::clamp<long long>(ageMs, 0, 2LL * m_context.settings.heartbeatMs);
    watched = Watched{stamp, now - credited};
  }
  return now - watched.sinceMs > m_context.settings.nodeTimeoutMs;
}

bool BuryNode(LinkContext& context, CRedisConnection& redis, const std::string& node, int oldestMs) {
  const ClusterSettings& settings = context.settings;
  const std::optional<RedisValue> buried =
      redis.Script(redis_scripts::kBury, {settings.prefix, node, std::to_string(oldestMs), settings.eventsStream,
                                          std::to_string(settings.streamLength), context.Self(), context.run,
                                          BuildNodeRecord(RecordLayout::kGoodbye, {{"ND", node}})});
  // This node skips its own entries: it applies the goodbye it wrote here.
  const bool done = buried && buried->integer == 1;
  if (done && node != context.Self()) context.DropNode(node, "stopped answering");
  return done;
}
