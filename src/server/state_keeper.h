// CStateKeeper: keeps the state file current (chat/chat_state.h: the rooms
// users made, the rooms' histories, this node's sessions), so that a
// restart logs nobody out and loses no line. The housekeeping thread asks
// it every second, never an event loop: it writes when something changed,
// at most once a second, and every half minute anyway (the sessions' last
// activity moves without counting as a change); the server's end writes it
// once more, marked clean. Each write is whole: a temporary file, fsync,
// rename, so a crash leaves the last file written or the one before.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

class CChatCore;

class CStateKeeper {
 public:
  CStateKeeper(CChatCore& core, std::string path) : m_core(core), m_path(std::move(path)) {}

  // Writes the state when it is due (on the housekeeping thread).
  void Tick();
  // Writes it as the server ends, after the last line.
  void WriteClean();

 private:
  void Write(bool clean);

  CChatCore& m_core;
  const std::string m_path;
  std::uint64_t m_writtenChanges = 0;
  std::time_t m_writtenAt = 0;
  bool m_failureSaid = false;  // a disk that refuses is said once, not every second
};
