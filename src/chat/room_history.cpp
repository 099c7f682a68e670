#include "chat/room_history.h"

#include <cstdio>

namespace {

// FNV-1a over the bytes, as 16 hexadecimal digits.
std::string HashDigits(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char byte : text) hash = (hash ^ byte) * 1099511628211ull;
  char digits[17] = {};
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

}  // namespace

std::string SharedRoomEpoch(const std::string& clusterEpoch, const std::string& room) {
  return clusterEpoch + "r" + HashDigits(room);
}

AppendedLine CRoomHistory::AppendUnplaced(std::shared_ptr<const ChatEvent> event, const std::string& nodeTag) {
  std::lock_guard<std::mutex> guard(m_appending);
  const bool newEpoch = !m_ownEpoch;
  if (newEpoch) {
    // The lines kept stay for streams that start now; a client that names
    // a place of the shared epoch starts over.
    m_epoch += "u" + HashDigits(nodeTag) + "o" + std::to_string(m_last.offset) + "s" + std::to_string(m_last.sub);
    m_forgotten = m_last;
    m_ownEpoch = true;
  }
  return Keep(std::move(event), LinePlace{m_last.offset + 1, 0}, newEpoch);
}

AppendedLine CRoomHistory::Append(std::shared_ptr<const ChatEvent> event) {
  std::lock_guard<std::mutex> guard(m_appending);
  return Keep(std::move(event), LinePlace{m_last.offset + 1, 0}, false);
}

AppendedLine CRoomHistory::AppendBetween(std::shared_ptr<const ChatEvent> event) {
  std::lock_guard<std::mutex> guard(m_appending);
  return Keep(std::move(event), LinePlace{m_last.offset, m_last.sub + 1}, false);
}

AppendedLine CRoomHistory::AppendAt(std::shared_ptr<const ChatEvent> event, const std::string& epoch,
                                    std::uint64_t offset) {
  std::lock_guard<std::mutex> guard(m_appending);
  // An offset this life has passed comes from a Redis that went back to
  // older data: the room starts over as in a new epoch, so that its
  // streams show the line (after a reset) instead of taking it for one
  // they had.
  const bool newEpoch = epoch != m_epoch || offset <= m_last.offset;
  const LinePlace before{offset - 1, 0};
  m_ownEpoch = false;
  if (newEpoch) {
    m_epoch = epoch;
    m_lines.clear();
    m_forgotten = before;
  } else if (offset != m_last.offset + 1) {
    m_forgotten = before;
  }
  return Keep(std::move(event), LinePlace{offset, 0}, newEpoch);
}

AppendedLine CRoomHistory::Keep(std::shared_ptr<const ChatEvent> event, LinePlace place, bool newEpoch) {
  m_last = place;
  if (m_capacity == 0) {
    m_forgotten = place;
  } else {
    if (m_lines.size() == m_capacity) {
      m_forgotten = m_lines.front().place;
      m_lines.pop_front();
    }
    m_lines.push_back(HistoryLine{place, std::move(event)});
  }
  return AppendedLine{LinePosition{m_epoch, place}, newEpoch};
}

bool CRoomHistory::HoldsAllAfter(LinePlace place) const {
  return place.offset <= m_last.offset && place >= m_forgotten;
}

HistoryState CRoomHistory::State() {
  std::lock_guard<std::mutex> guard(m_appending);
  return HistoryState{m_epoch, m_last, m_forgotten, m_lines};
}

void CRoomHistory::Restore(HistoryState state, std::uint64_t skip) {
  std::lock_guard<std::mutex> guard(m_appending);
  m_epoch = std::move(state.epoch);
  m_last = state.last;
  m_forgotten = state.forgotten;
  m_lines = std::move(state.lines);
  while (m_lines.size() > m_capacity) {
    m_forgotten = m_lines.front().place;
    m_lines.pop_front();
  }
  if (skip > 0) m_last = LinePlace{m_last.offset + skip, 0};
}
