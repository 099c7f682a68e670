// CLinkPulse: the transport's heartbeat thread. On its own connection and
// its own schedule it stamps this node as alive, buries nodes whose stamp
// is too old and drops those no longer listed. A node whose outgoing
// records queue up behind a slow link still beats on time, so it is never
// taken for dead while it works.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "nodelink/link_context.h"
#include "nodelink/redis_connection.h"

class CLinkPulse {
 public:
  explicit CLinkPulse(LinkContext& context);
  // The thread's body, until the transport stops.
  void Run();

 private:
  bool Beat();
  // Whether the node's stamp has stood still for the time-out, as this
  // thread watched it: a stamp read back from older data (Redis restored
  // from a snapshot) or a clock that differs never buries a live node.
  bool StampStoodStill(const std::string& node, const std::string& stamp, long long ageMs);
  // The writer says hello again at once: Redis may have restarted.
  void WakeWriterForHello();

  LinkContext& m_context;
  struct Watched {
    std::string stamp;
    std::int64_t sinceMs = 0;
  };
  std::map<std::string, Watched> m_watched;
  CRedisConnection m_redis;
  CBackoff m_backoff;
};

// Buries the node when its stamp is older than oldestMs (-1: at once):
// removes its state and writes its goodbye. True when it was buried here.
bool BuryNode(LinkContext& context, CRedisConnection& redis, const std::string& node, int oldestMs);
