// ChatState: what the chat of one node keeps across a restart: the rooms
// users made, every room's history (its epoch, its last place and the lines
// kept), and this node's sessions. The server writes it to a file while it
// runs and at its end, and reads it back when it starts, so a restart logs
// nobody out and a stream that comes back resumes where it stopped.
//
// The text: one record a line (foundation/record_fields.h), a first line
// that says whether the server ended cleanly, then each room followed by
// its lines, then the sessions (stored_session.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/room_history.h"
#include "chat/stored_session.h"

struct StoredRoom {
  std::string name;
  std::string category;
  std::string background;
  std::string creator;
  bool system = false;
  bool locked = false;
  HistoryState history;
};

struct ChatState {
  // Written when the server ended: the last lines said are all in it.
  // Otherwise (a crash) lines of the last moments may be missing.
  bool clean = false;
  std::vector<StoredRoom> rooms;
  std::vector<StoredSession> sessions;
};

std::string ChatStateText(const ChatState& state);
// What could be read of it: a record that is not understood is left out.
ChatState ParseChatState(std::string_view text);
