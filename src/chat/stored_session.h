// StoredSession: what of a session outlives its process: who it is, where
// it is, whether the room let it in, its address and when it was last
// active (the idle time-out goes on from there). Its password is not kept.
// One session is one line of text (StoredSessionText), so a file or a
// shared store can hold it as it is; ParseStoredSession reads it back.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_views.h"

struct StoredSession {
  std::string id;
  std::string name;
  std::string nodeId;
  std::string colour;
  std::string ipAddress;
  std::string room;  // "": in no room
  int level = 0;
  bool approved = true;
  bool manager = false;
  std::time_t lastActive = 0;
  std::vector<std::string> ignored;

  // The session as the core hands it out, in no room (the room is the
  // core's to find by name).
  SessionView View() const;
};

// The session as one line, without its line break.
std::string StoredSessionText(const StoredSession& session);
// Nothing when the line is no stored session (another version, a torn line).
std::optional<StoredSession> ParseStoredSession(std::string_view line);
