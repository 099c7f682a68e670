// The user behind a request, as the message step and the page step see him.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "chat/chat_views.h"
#include "chat/delivery.h"
#include "chat/line_placement.h"

class CChatCore;
class CRequest;
class CRequestForm;

struct Speaker {
  std::optional<SessionView> session;
  std::optional<RoomView> room;  // the room of the request, when there is one
  bool inNoRoom = false;         // logged on, in no room yet
};

// The session of the request's "session" field: in the room named by
// "RoomName", else in whatever room it is in, else among the users in no room.
Speaker FindSpeaker(CChatCore& core, const CRequestForm& form);

// What a command step tells its caller besides what it says to the users.
struct CommandOutcome {
  // The speaker's line was refused by his line rate: the milliseconds
  // until he may speak again.
  std::optional<std::int64_t> tooFastForMs;
  // Asked for by the caller (the API): the speaker's chat line, once said,
  // leaves here how it was kept.
  bool wantsPlacement = false;
  std::shared_ptr<CLinePlacement> placement;
};

// Everything a command step works with.
struct CommandContext {
  CRequest& request;
  const CRequestForm& form;
  Speaker& speaker;
  CChatCore& core;
  std::string ownNode;
  CommandOutcome* outcome = nullptr;  // where a caller wants to hear it

  const SessionView& Session() const { return *speaker.session; }
};

// The colour of the chat form ("addwordcolor"), cleaned like other user
// text: what a line carries to every listener and into its node record. A
// colour longer than the longest colour there is names none and is black.
std::string FormColour(const CRequestForm& form);

// [general] max_line_chars: the most characters a line (what the chat
// form's "message" field holds, a command too) may have, 500 when not set,
// no cap when 0. A longer line is not said: the classic form's speaker is
// told with kLineTooLongText, the API answers "too_long".
inline constexpr int kDefaultMaxLineChars = 500;
bool LineTooLong(const std::string& message);
inline constexpr const char* kLineTooLongText = "您这句话太长了，请分成几句说";

// What a speaker past the line rate is told; his line is not said.
inline constexpr const char* kTooFastText = "您说话太快了，请稍后再说";
// Takes a line of the speaker's rate (chat lines, private lines, pages:
// what reaches others); past it, tells him so (and the context's outcome)
// and returns false.
bool TakeLineOfSpeaker(const CommandContext& context);

// A line to the speaker alone, in his room: a system line unless the kind
// says otherwise.
void SystemLineToSpeaker(const CommandContext& context, const std::string& colour, const std::string& sender,
                         const std::string& text, MessageKind kind = MessageKind::kSystemLine);
// A line the server says to one session, in its room.
ChatEvent LineToSession(const SessionView& session, const std::string& colour, const std::string& sender,
                        const std::string& text, MessageKind kind = MessageKind::kSystemLine);
// The usual reply: "#FF0000", the reply as sender and "  " as its text.
// happened: what the reply says happened (a refusal, a room locked), for
// clients that read events.
void ReplyToSpeaker(const CommandContext& context, const std::string& reply,
                    const std::optional<SystemAction>& happened = std::nullopt);
