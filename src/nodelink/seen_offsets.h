// CSeenOffsets: the highest offset of each room this node has read in the
// cluster's current epoch. Redis must never hand out a place at or below
// one of these again in that epoch: when it does (it went back to older
// data), the writer and the reader start a new epoch. Shared by the
// transport's threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CSeenOffsets {
 public:
  // A line read with its place. False when that place was handed out
  // before in the same epoch (Redis went back in time).
  bool Note(const std::string& epoch, const std::string& room, std::uint64_t offset);
  // The epoch and the room's highest offset seen in it (0: none).
  std::pair<std::string, std::uint64_t> Floor(const std::string& room) const;

 private:
  mutable std::mutex m_lock;
  std::string m_epoch;                            // guarded by m_lock
  std::map<std::string, std::uint64_t> m_highest;  // by room, guarded by m_lock
};
