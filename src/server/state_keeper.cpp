/*
 * Writes the chat core's state to its file when it is due, or finally marked clean. Tick compares
 * the core's change count and the time with those of the last good write. Write takes the state
 * and writes the whole file durably.
 */
#include "server/state_keeper.h"

#include <cerrno>
#include <cstring>

#include "chat/chat_core.h"
#include "foundation/whole_file.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {
constexpr int kRewriteEverySeconds = 30;
}  // namespace

void CStateKeeper::Tick() {
  const std::time_t now = platform::Now();
  // Skips only when nothing changed and the last write is under 30 s old, e.g. written at 100 with
  // no change: skipped at 125, written at 130.
  if (m_core.Changes() == m_writtenChanges && now - m_writtenAt < kRewriteEverySeconds) return;
  Write(false);
}

void CStateKeeper::WriteClean() { Write(true); }

void CStateKeeper::Write(bool clean) {
  // Read before the state is taken: a change made meanwhile is written next time.
  const std::uint64_t changes = m_core.Changes();
  ChatState state = m_core.TakeState();
  state.clean = clean;
  // The time is set even when the write fails, so an unchanged state is tried again after 30 s
  // rather than every tick.
  m_writtenAt = platform::Now();
  if (!WriteWholeFile(m_path, ChatStateText(state), 0600, Durability::kDurable)) {
    if (!m_failureSaid) platform::ConsolePrintf("cannot write %s: %s\n", m_path.c_str(), std::strerror(errno));
    m_failureSaid = true;
    return;
  }
  m_failureSaid = false;
  // The change count moves only on success, so after a failure any change makes the next tick
  // write again.
  m_writtenChanges = changes;
}
