/*
 * Holds the outgoing entries in a deque guarded by the named mutex tolExtOut, with a separate
 * std::mutex and condition variable that let the sending thread sleep until something is appended.
 * Each appended entry gets a rising sequence number, and a nonzero limit drops the oldest entries
 * and counts them. Methods that take the named lock return quietly (false, empty or null) when the
 * lock's wait fails.
 */
#include "nodelink/node_outbox.h"

CNodeOutbox::CNodeOutbox() : m_lock(platform::OpenNamedMutex("tolExtOut")) {}

bool CNodeOutbox::Append(std::string_view record) { return Append(std::string(record), StateOps()); }

bool CNodeOutbox::Append(std::string record, StateOps state) {
  return Append(OutboxEntry{std::move(record), std::move(state), std::nullopt});
}

bool CNodeOutbox::Append(OutboxEntry entry) {
  {
    platform::CMutexGuard guard(*m_lock);
    if (!guard) return false;
    // The sequence is taken under the lock, so numbers rise in buffer order. The signal is sent
    // after the lock is released.
    entry.sequence = m_nextSequence++;
    m_entries.push_back(std::move(entry));
    TrimToLimit();
  }
  Signal();
  return true;
}

std::string CNodeOutbox::Snapshot() {
  platform::CMutexGuard guard(*m_lock);
  std::string text;
  if (!guard) return text;
  for (const OutboxEntry& entry : m_entries) text += entry.record;
  return text;
}

std::optional<size_t> CNodeOutbox::Length() {
  platform::CMutexGuard guard(*m_lock);
  if (!guard) return std::nullopt;
  return m_entries.size();
}

void CNodeOutbox::Drop() {
  platform::CMutexGuard guard(*m_lock);
  if (guard) std::deque<OutboxEntry>().swap(m_entries);  // gives the storage back too
}

void CNodeOutbox::SetLimit(size_t records) {
  platform::CMutexGuard guard(*m_lock);
  if (!guard) return;
  m_limit = records;
  TrimToLimit();
}

void CNodeOutbox::TrimToLimit() {
  // For example, with limit 3 and 5 entries, the two oldest are popped and m_dropped grows by 2.
  while (m_limit != 0 && m_entries.size() > m_limit) {
    m_entries.pop_front();
    ++m_dropped;
  }
}

std::vector<OutboxEntry> CNodeOutbox::Take(size_t max) {
  std::vector<OutboxEntry> taken;
  platform::CMutexGuard guard(*m_lock);
  if (!guard) return taken;
  while (!m_entries.empty() && taken.size() < max) {
    taken.push_back(std::move(m_entries.front()));
    m_entries.pop_front();
  }
  return taken;
}

void CNodeOutbox::PutBack(std::vector<OutboxEntry> entries) {
  {
    platform::CMutexGuard guard(*m_lock);
    if (!guard) return;
    // Pushing to the front from the last entry backwards keeps their order: putting back [a, b] in
    // front of [c] gives [a, b, c]. The trim that follows drops from the front, so put-back
    // entries go first.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) m_entries.push_front(std::move(*entry));
    TrimToLimit();
  }
  Signal();
}

void CNodeOutbox::Signal() {
  {
    std::lock_guard<std::mutex> lock(m_signalLock);
    // A counter rather than a flag: WaitForRecords compares it with the count it last saw, so a
    // signal sent before the wait begins is not lost.
    ++m_appended;
  }
  m_signal.notify_all();
}

void CNodeOutbox::Wake() { Signal(); }

bool CNodeOutbox::WaitForRecords(int milliseconds) {
  std::unique_lock<std::mutex> lock(m_signalLock);
  const bool signalled = m_signal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                           [this] { return m_appended != m_waited; });
  // Records the count seen so that the next wait sleeps until a newer signal arrives.
  m_waited = m_appended;
  return signalled;
}
