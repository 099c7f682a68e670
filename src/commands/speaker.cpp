/*
 * Finds the session behind a request and builds the lines the server says to one session.
 * FindSpeaker searches the named room, then any room, then the users in no room. LineToSession
 * fills a session-addressed event that SystemLineToSpeaker and ReplyToSpeaker hand to Say.
 * LineTooLong and TakeLineOfSpeaker are the checks a line passes before it is said.
 */
#include "commands/speaker.h"

#include "chat/chat_core.h"
#include "chat/delivery.h"
#include "chat/room_lines.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "html/message_render.h"
#include "http/request_form.h"

Speaker FindSpeaker(CChatCore& core, const CRequestForm& form) {
  Speaker speaker;
  const std::string& sessionId = form.FindField("session");
  // With no session field the speaker is empty: no session, no room.
  if (sessionId.empty()) return speaker;
  const std::string& node = core.NodeId();
  speaker.room = core.FindRoom(form.FindField("RoomName"));
  // When RoomName names a room, only that room is searched; a session not there falls through to
  // the users in no room.
  if (speaker.room) {
    speaker.session = core.FindMember(speaker.room->name, sessionId, node, true);
  } else if ((speaker.session = core.FindInAnyRoom(sessionId, node, true))) {
    speaker.room = core.FindRoom(speaker.session->roomName);
  }
  // A session found in no room has its room cleared, so room and inNoRoom are never both set.
  if (!speaker.session) {
    speaker.session = core.FindInNoRoom(sessionId, node, true);
    speaker.room.reset();
    speaker.inNoRoom = speaker.session.has_value();
  }
  return speaker;
}

std::string FormColour(const CRequestForm& form) {
  const std::string& colour = form.FindField("addwordcolor");
  // Cut, the start of a long colour could be a name ("ffff..." or "red...").
  if (colour.size() > kColourLimit) return kLongColourShown;
  return CleanUserText(colour);
}

ChatEvent LineToSession(const SessionView& session, const std::string& colour, const std::string& sender,
                        const std::string& text, MessageKind kind) {
  ChatEvent line;
  line.room = session.roomName;
  line.kind = kind;
  line.audience = Audience::kSession;
  line.session = session.id;
  // Sender and addressee nodes are both the session's own node.
  line.senderNode = session.nodeId;
  line.addresseeNode = session.nodeId;
  line.colour = colour;
  line.sender = sender;
  line.text = text;
  return line;
}

void SystemLineToSpeaker(const CommandContext& context, const std::string& colour, const std::string& sender,
                         const std::string& text, MessageKind kind) {
  const SessionView& speaker = context.Session();
  ChatEvent line = LineToSession(speaker, colour, sender, text, kind);
  line.addressee = speaker.name;
  Say(context.core, line);
}

bool LineTooLong(const std::string& message) {
  const std::string setting = GetSetting("general", "max_line_chars");
  // An unset setting gives 500; a set one is read as a number, where 0 means no cap. With 500, a
  // 600-byte line of three-byte characters holds 200 characters and passes.
  const int limit = setting.empty() ? kDefaultMaxLineChars : GetSettingInt("general", "max_line_chars");
  // Only a line longer in bytes can be longer in characters.
  return limit > 0 && message.size() > static_cast<size_t>(limit) && CountCharacters(message) > static_cast<size_t>(limit);
}

bool TakeLineOfSpeaker(const CommandContext& context) {
  const SessionView& speaker = context.Session();
  std::int64_t waitMs = 0;
  // TakeLine either takes a line and returns true, or fills waitMs with the wait.
  if (context.core.TakeLine(speaker.id, speaker.nodeId, &waitMs)) return true;
  // The caller's outcome hears the wait before the speaker is told.
  if (context.outcome != nullptr) context.outcome->tooFastForMs = waitMs;
  SystemLineToSpeaker(context, GetSetting("general", "fgcolor"), GetSetting("text", "MSG_SYSTEM"), kTooFastText);
  return false;
}

void ReplyToSpeaker(const CommandContext& context, const std::string& reply,
                    const std::optional<SystemAction>& happened) {
  const SessionView& speaker = context.Session();
  // The reply rides in the red sender field with "  " as text; replyInSender marks it so.
  ChatEvent line = LineToSession(speaker, "#FF0000", reply, "  ", MessageKind::kSystemLine);
  line.addressee = speaker.name;
  line.replyInSender = true;
  line.happened = happened;
  Say(context.core, line);
}
