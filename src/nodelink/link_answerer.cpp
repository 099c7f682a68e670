/*
 * Serves the request stream as one consumer of the group, on its own connection, inside
 * RunUntilStopped. Connecting checks that Redis keeps its data, makes the group, restores copies
 * for a new epoch and then drains this consumer's pending entries. Each later step checks the
 * epoch again, claims abandoned requests when they are due, and then blocks for new ones. Failed
 * turns an error reply into a closed connection so that the next turn reconnects. Answer reuses a
 * stored answer or asks the hook for one, then hands everything to a single script.
 */
#include "nodelink/link_answerer.h"

#include "nodelink/redis_scripts.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {
// Entries taken per XREADGROUP or XAUTOCLAIM; each batch is answered before the next call.
constexpr int kReadCount = 16;
// Interval between XAUTOCLAIM sweeps, timed through m_nextClaimMs on the monotonic clock.
constexpr int kClaimEveryMs = 2000;
}  // namespace

CLinkAnswerer::CLinkAnswerer(LinkContext& context)
    : m_context(context),
      m_redis(context.settings.Target(), context.ReplyTimeoutMs()),
      m_backoff(context.settings.reconnectMaxMs) {}

void CLinkAnswerer::Run() {
  auto serve = [this] {
    if (!RestoreIfNewEpoch()) return;
    // The claim runs only once due. ClaimAbandoned sets the next deadline before calling Redis, so
    // a failed claim is tried again only after another 2000 ms.
    if (platform::MonotonicMs() >= m_nextClaimMs && !ClaimAbandoned()) return;
    ServeNew();
  };
  RunUntilStopped(m_context, m_redis, m_backoff, "NodeLinkAnswer", m_context.figures.answererConnected,
                  [this] { return Connect(); }, serve);
}

bool CLinkAnswerer::Announce(const std::string& record) {
  const ClusterSettings& settings = m_context.settings;
  const std::optional<RedisValue> added =
      m_redis.Call({"XADD", settings.prefix + settings.eventsStream, "MAXLEN", "~", std::to_string(settings.streamLength),
                    "*", "n", m_context.Self(), "i", m_context.run, "r", record});
  return added && !added->IsError();
}

// True when there is no reply or the reply is an error. Only an error closes the connection here,
// which makes the loop reconnect and MakeGroup recreate a lost group.
bool CLinkAnswerer::Failed(const std::optional<RedisValue>& reply) {
  if (!reply) return true;
  if (!reply->IsError()) return false;
  // The group is gone with Redis's data: made again on the next connection.
  if (reply->text.rfind("NOGROUP", 0) != 0) platform::ConsolePrintf("node link: requests: %s\n", reply->text.c_str());
  m_redis.Close();
  return true;
}

bool CLinkAnswerer::Connect() {
  // The group must exist before any read, and copies are restored for the current epoch before
  // this node's pending requests are answered.
  if (!m_redis.Connect() || !m_context.RedisKeepsData(m_redis) || !MakeGroup()) return false;
  m_backoff.Reset();
  return RestoreIfNewEpoch() && ServeOwnPending();
}

bool CLinkAnswerer::RestoreIfNewEpoch() {
  const std::optional<RedisValue> epoch = m_redis.Call({"GET", m_context.settings.prefix + "epoch"});
  if (Failed(epoch)) return false;
  // No epoch yet: the writer has not said hello to this Redis; the copies
  // go back once it has, before any request of this node is answered.
  if (epoch->IsNil() || epoch->text == m_restoredEpoch) return true;
  // A failing restore hook closes the connection and leaves m_restoredEpoch unchanged, so the
  // restore runs again after reconnecting. Without a hook the epoch is only recorded.
  if (m_context.hooks.restoreCopies && !m_context.hooks.restoreCopies(*this)) {
    m_redis.Close();
    return false;
  }
  m_restoredEpoch = epoch->text;
  return true;
}

bool CLinkAnswerer::MakeGroup() {
  const ClusterSettings& settings = m_context.settings;
  // From the stream's start: requests written before any answerer was
  // back (Redis lost its data) must still be served.
  const std::optional<RedisValue> made = m_redis.Call(
      {"XGROUP", "CREATE", settings.prefix + settings.requestsStream, settings.requestGroup, "0", "MKSTREAM"});
  // BUSYGROUP means the group already exists and counts as success; any other error or a missing
  // reply fails the connection attempt.
  return made && (!made->IsError() || made->text.rfind("BUSYGROUP", 0) == 0);
}

bool CLinkAnswerer::ServeOwnPending() {
  const ClusterSettings& settings = m_context.settings;
  // Id 0 returns entries already delivered to this consumer but not yet acknowledged. Answer
  // acknowledges each entry it handles, so the loop ends when a read brings nothing back.
  for (;;) {
    const std::optional<RedisValue> reply =
        m_redis.Call({"XREADGROUP", "GROUP", settings.requestGroup, m_context.Self(), "COUNT",
                      std::to_string(kReadCount), "STREAMS", settings.prefix + settings.requestsStream, "0"});
    if (Failed(reply)) return false;
    const std::vector<StreamEntry> entries = EntriesOfStreams(*reply);
    if (entries.empty()) return true;
    if (!Serve(entries)) return false;
  }
}

bool CLinkAnswerer::ServeNew() {
  const ClusterSettings& settings = m_context.settings;
  // ">" delivers only entries never given to any consumer of the group. BLOCK waits at most
  // blockMs, which stays under the socket time-out from ReplyTimeoutMs.
  const std::optional<RedisValue> reply =
      m_redis.Call({"XREADGROUP", "GROUP", settings.requestGroup, m_context.Self(), "COUNT",
                    std::to_string(kReadCount), "BLOCK", std::to_string(settings.blockMs), "STREAMS",
                    settings.prefix + settings.requestsStream, ">"});
  return !Failed(reply) && Serve(EntriesOfStreams(*reply));
}

bool CLinkAnswerer::ClaimAbandoned() {
  const ClusterSettings& settings = m_context.settings;
  m_nextClaimMs = platform::MonotonicMs() + kClaimEveryMs;
  // Takes over up to kReadCount entries that have been pending longer than claimIdleMs, with any
  // consumer, scanning from 0-0 each time.
  const std::optional<RedisValue> reply =
      m_redis.Call({"XAUTOCLAIM", settings.prefix + settings.requestsStream, settings.requestGroup, m_context.Self(),
                    std::to_string(settings.claimIdleMs), "0-0", "COUNT", std::to_string(kReadCount)});
  if (Failed(reply)) return false;
  // The claimed entries are the reply's second element; a shorter reply counts as nothing claimed.
  return reply->elements.size() < 2 || Serve(EntriesOf(reply->elements[1]));
}

bool CLinkAnswerer::Serve(const std::vector<StreamEntry>& entries) {
  for (const StreamEntry& entry : entries) {
    // A stop ends the batch between entries, and the entries not served stay pending in the group.
    if (m_context.Stopping() || !Answer(entry)) return false;
  }
  return true;
}

bool CLinkAnswerer::Acknowledge(const std::string& id) {
  const ClusterSettings& settings = m_context.settings;
  return !Failed(m_redis.Call({"XACK", settings.prefix + settings.requestsStream, settings.requestGroup, id}));
}

bool CLinkAnswerer::Answer(const StreamEntry& entry) {
  const std::optional<ParsedRecord> request = ParseNodeRecord(entry.record);
  // An unreadable entry, one that is not a request, or one without a node is acknowledged and
  // dropped, so it is never read again. An empty record is dropped without a message.
  if (!request || !IsRequestType(request->type) || entry.node.empty()) {
    if (!entry.record.empty()) platform::ConsolePrintf("node link: a request from %s cannot be read\n", entry.node.c_str());
    return Acknowledge(entry.id);
  }
  const ClusterSettings& settings = m_context.settings;
  const std::string& serial = request->Get("SN");
  // The key depends only on the requester's node, run and serial, for example "answer:n1:r1:7". A
  // resent or reclaimed request therefore finds the same stored answer.
  const std::string answerKey = "answer:" + entry.node + ":" + entry.run + ":" + serial;
  // A request answered before (resent, or claimed after a crash) gets the stored answer again.
  const std::optional<RedisValue> stored = m_redis.Call({"GET", settings.prefix + answerKey});
  if (Failed(stored)) return false;
  std::string answer = stored->AsText();
  if (stored->IsNil()) {
    // Without a hook, or when the hook gives nothing, the entry stays unacknowledged and pending
    // so it can be served later.
    if (!m_context.hooks.answerRequest) return false;
    const std::optional<RequestAnswer> worked = m_context.hooks.answerRequest(*request, *this);
    if (!worked) return false;
    // atoi turns a serial that is not a number into 0 in the built answer.
    answer = BuildNodeRecord(RecordLayout::kAnswer,
                             {{"ND", entry.node}, {"ST", std::to_string(worked->status)}, {"RP", worked->reply}},
                             std::atoi(serial.c_str()));
  }
  // A stored answer is passed again as well, so a repeated request republishes the same answer.
  // The arguments give the script the answer key and TTL, the event stream and its length, both
  // sides' node and run, and the group and entry id to acknowledge.
  return !Failed(m_redis.Script(
      redis_scripts::kAnswer,
      {settings.prefix, answerKey, std::to_string(settings.answerTtl), answer, settings.eventsStream,
       std::to_string(settings.streamLength), m_context.Self(), m_context.run, entry.node, entry.run,
       settings.requestsStream, settings.requestGroup, entry.id}));
}
