/*
 * Runs the sending side of the node link over its own Redis connection. On each connection it runs
 * the hello script, then drains the outbox in pipelined batches, lets the resend list requeue
 * unanswered requests, and sleeps until records arrive or a second passes. Requests go to the
 * request stream by XADD; ordered room lines and other records go through scripts with their
 * sequence number and state changes. Connect and ReportLost share m_down and m_toldDown, so the
 * console hears once of each outage and once of each reconnection. When the run ends with the
 * connection up and the last publish sent, BuryNode is called for this node.
 */
#include "nodelink/link_writer.h"

#include <algorithm>
#include <cstdlib>

#include "nodelink/link_pulse.h"
#include "nodelink/redis_scripts.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr size_t kBatch = 256;           // records published in one pipeline
constexpr int kResendAge = 5;            // seconds before an unanswered request goes again
constexpr int kDefaultWaitMs = 1000;

// Writes a count, then four arguments per change: "H" with the value when the change carries one,
// or "D" with an empty value when it does not, then the state key from owner and hash, then the
// field. For example, two changes add 1 + 8 = 9 arguments, and the script reads them by that
// count.
void AppendChanges(RedisArgs& args, const StateOps& changes) {
  args.push_back(std::to_string(changes.size()));
  for (const StateOp& change : changes) {
    args.push_back(change.value ? "H" : "D");
    args.push_back(StateKey(change.owner, change.hash));
    args.push_back(change.field);
    args.push_back(change.value.value_or(""));
  }
}

}  // namespace

CLinkWriter::CLinkWriter(LinkContext& context)
    : m_context(context),
      m_redis(context.settings.Target(), context.ReplyTimeoutMs()),
      m_backoff(context.settings.reconnectMaxMs) {}

void CLinkWriter::Run() {
  CNodeOutbox& outbox = m_context.link.Outbox();
  auto publish = [&] {
    ReportDrops();
    // exchange(false) clears the flag before the hello, so a request raised during the hello is
    // kept for the next round. A failed hello skips publishing for this round.
    if (m_context.helloWanted.exchange(false) && !SayHello()) {
      ReportLost();
      return;
    }
    // On failure the round stops here; the unsent records were already put back into the outbox.
    if (!PublishWaiting()) return;
    // Runs after publishing, with an age of 5 seconds, so that requests it requeues go out in the
    // next round.
    m_context.link.ResendList().CMessageListReSend(kResendAge, outbox);
    // The wait ends early on Append, PutBack or Wake. Its result is ignored, because the next
    // round takes whatever is there.
    outbox.WaitForRecords(kDefaultWaitMs);
  };
  RunUntilStopped(m_context, m_redis, m_backoff, "NodeLinkOut", m_context.figures.writerConnected,
                  [this] { return Connect(); }, publish);
  // BuryNode is called, with -1, only when the connection is still up and the final drain of the
  // outbox went through.
  if (m_redis.Connected() && PublishWaiting()) BuryNode(m_context, m_redis, m_context.Self(), -1);
}

bool CLinkWriter::Connect() {
  // The three steps run in this order and each must succeed; RedisKeepsData is checked before the
  // hello writes anything. Any failure is reported as a loss.
  if (!m_redis.Connect() || !m_context.RedisKeepsData(m_redis) || !SayHello()) {
    ReportLost();
    return false;
  }
  m_backoff.Reset();
  m_context.liveness.Restart();
  m_context.link.SetUp(true);
  // m_down starts true, so the first connection is printed too.
  if (m_down) platform::ConsolePrintf("node link: connected to Redis %s\n", m_redis.Address().c_str());
  m_down = false;
  m_toldDown = false;
  return true;
}

void CLinkWriter::ReportLost() {
  m_down = true;
  // Lines that wait for their place would wait for Redis: their node shows
  // them at once instead.
  m_context.link.SetUp(false);
  if (m_context.hooks.linkDown) m_context.hooks.linkDown();
  // The linkDown hook runs on every loss, but m_toldDown is reset only by a successful Connect, so
  // the console line appears once per outage.
  if (m_toldDown) return;
  m_toldDown = true;
  platform::ConsolePrintf("node link: Redis %s unreachable (%s); local users go on, trying again\n",
                          m_redis.Address().c_str(), m_redis.LastError().c_str());
}

bool CLinkWriter::SayHello() {
  const ClusterSettings& settings = m_context.settings;
  // Without the ownState hook an empty OwnState goes, and the hello carries two zero counts.
  const OwnState own = m_context.hooks.ownState ? m_context.hooks.ownState() : OwnState();
  RedisArgs args = {settings.prefix,
                    m_context.Self(),
                    m_context.run,
                    m_epoch,
                    RandomId(),
                    settings.eventsStream,
                    std::to_string(settings.streamLength),
                    BuildNodeRecord(RecordLayout::kNodeState, {{"ND", m_context.Self()}})};
  AppendChanges(args, own.owned);
  AppendChanges(args, own.shared);
  // The script's reply text is the cluster epoch. m_epoch is empty before the first hello, so the
  // notice below appears only when a later hello returns a different epoch.
  const std::optional<RedisValue> epoch = m_redis.Script(redis_scripts::kHello, args);
  if (!epoch || epoch->IsError()) {
    if (epoch) platform::ConsolePrintf("node link: hello refused: %s\n", epoch->text.c_str());
    // A missing or refused reply closes the connection and counts as a failed hello.
    m_redis.Close();
    return false;
  }
  if (!m_epoch.empty() && epoch->text != m_epoch) {
    platform::ConsoleWrite("node link: the cluster began a new epoch (Redis lost or went back on its data); "
                           "this node's users and rooms written again\n");
  }
  m_epoch = epoch->text;
  return true;
}

void CLinkWriter::ReportDrops() {
  // TakeDroppedCount resets the count to zero, so each drop is reported once.
  const std::uint64_t dropped = m_context.link.Outbox().TakeDroppedCount();
  if (dropped != 0) {
    platform::ConsolePrintf("node link: %llu records dropped while Redis was away\n",
                            static_cast<unsigned long long>(dropped));
  }
}

// A record that does not parse, or whose SN is not in the resend list, counts as no longer
// awaited. atoi turns an empty SN into 0.
bool CLinkWriter::StillAwaited(const std::string& record) {
  const std::optional<ParsedRecord> parsed = ParseNodeRecord(record);
  return parsed && m_context.link.ResendList().FindBySerial(std::atoi(parsed->Get("SN").c_str())).has_value();
}

RedisArgs CLinkWriter::PublishArgs(const OutboxEntry& entry) const {
  const ClusterSettings& settings = m_context.settings;
  const std::string sequence = std::to_string(entry.sequence);
  // Requests carry no sequence number: they are added with XADD, trimmed approximately to
  // streamLength, and tagged with the node and its run.
  if (IsRequestType(RecordType(entry.record))) {
    // A request sent twice is answered once: its answer is kept by its serial.
    return {"XADD", settings.prefix + settings.requestsStream, "MAXLEN", "~", std::to_string(settings.streamLength),
            "*", "n", m_context.Self(), "i", m_context.run, "r", entry.record};
  }
  // An ordered line also passes the epoch and floor that seenOffsets holds for its room, its key,
  // and a fresh random id.
  if (entry.order) {
    const auto [epoch, floor] = m_context.seenOffsets.Floor(entry.order->room);
    return ScriptArgs(redis_scripts::kPublishLine,
                      {settings.prefix, settings.eventsStream, std::to_string(settings.streamLength), m_context.Self(),
                       m_context.run, entry.record, entry.order->room, std::to_string(entry.order->key), sequence,
                       epoch, std::to_string(floor), RandomId()});
  }
  // All other records pass the fixed arguments and the sequence, followed by the counted state
  // changes.
  RedisArgs args = {settings.prefix, settings.eventsStream, std::to_string(settings.streamLength),
                    m_context.Self(), m_context.run, entry.record, sequence};
  AppendChanges(args, entry.state);
  return ScriptArgs(redis_scripts::kPublish, args);
}

bool CLinkWriter::PublishWaiting() {
  CNodeOutbox& outbox = m_context.link.Outbox();
  // Takes batches until one comes back empty, so records appended meanwhile also go out before
  // this returns true.
  for (std::vector<OutboxEntry> batch = outbox.Take(kBatch); !batch.empty(); batch = outbox.Take(kBatch)) {
    // Requests whose page no longer waits are removed before sending and are never put back.
    std::erase_if(batch, [this](const OutboxEntry& entry) {
      return IsRequestType(RecordType(entry.record)) && !StillAwaited(entry.record);
    });
    // All commands are queued first and the replies read afterwards, one per command in the same
    // order, so index names the entry whose reply is being read.
    for (const OutboxEntry& entry : batch) m_redis.Queue(PublishArgs(entry));
    for (size_t index = 0; index < batch.size(); ++index) {
      const std::optional<RedisValue> reply = m_redis.NextReply();
      if (!reply) {
        // Whether Redis took the rest is unknown: they go again, and Redis
        // skips those it took (their sequence numbers).
        outbox.PutBack(std::vector<OutboxEntry>(std::make_move_iterator(batch.begin() + static_cast<long>(index)),
                                                std::make_move_iterator(batch.end())));
        ReportLost();
        return false;
      }
      // A refused record is only reported; it is not retried.
      if (reply->IsError()) platform::ConsolePrintf("node link: a record was refused: %s\n", reply->text.c_str());
    }
  }
  return true;
}
