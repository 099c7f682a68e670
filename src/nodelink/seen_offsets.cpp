/*
 * Holds, under one lock, the highest offset per room for a single epoch; a different epoch in Note
 * clears every room first.
 */
#include "nodelink/seen_offsets.h"

bool CSeenOffsets::Note(const std::string& epoch, const std::string& room, std::uint64_t offset) {
  const std::lock_guard<std::mutex> guard(m_lock);
  if (epoch != m_epoch) {
    m_epoch = epoch;
    m_highest.clear();
  }
  std::uint64_t& highest = m_highest[room];
  // Equal is not fresh: offset 5 after 5 gives false. A room not yet seen starts at 0, so offset 0
  // never counts.
  const bool fresh = offset > highest;
  if (fresh) highest = offset;
  return fresh;
}

std::pair<std::string, std::uint64_t> CSeenOffsets::Floor(const std::string& room) const {
  const std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_highest.find(room);
  return {m_epoch, found != m_highest.end() ? found->second : 0};
}
