/*
 * Turns a ChatState into lines of records and back. ChatStateText writes a head record with the
 * clean flag, then each room record followed by its history lines, then the sessions.
 * ParseChatState walks the text in the same order and attaches each line record to the room record
 * before it. Parsing skips any record it cannot read instead of failing the whole state. The
 * exception is a missing or foreign head, which gives an empty state.
 */
#include "chat/chat_state.h"

#include <charconv>
#include <memory>

#include "foundation/record_fields.h"

namespace {

constexpr const char* kHeadTag = "chatstate1";
constexpr const char* kRoomTag = "room1";
constexpr const char* kLineTag = "line1";
constexpr const char* kClean = "clean";
constexpr const char* kRunning = "running";
constexpr size_t kLineFields = 22;  // the tag and the fields before what happened and the actions
constexpr size_t kHappenedFields = 4;

template <typename Number>
bool ReadNumber(const std::string& text, Number& number) {
  // The whole field must be the number: "12x", an empty field or a value too large for the type
  // all fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// Flags are written as "1" and "0"; when reading, only "1" counts as true.
std::string Flag(bool value) { return value ? "1" : "0"; }

// Twelve fields, in the order ParseRoom reads them back: the tag, six room fields, the epoch, then
// the last and forgotten places as offset and sub each.
std::string RoomText(const StoredRoom& room) {
  const HistoryState& history = room.history;
  return JoinRecord({kRoomTag, room.name, room.category, room.background, room.creator, Flag(room.system),
                     Flag(room.locked), history.epoch, std::to_string(history.last.offset),
                     std::to_string(history.last.sub), std::to_string(history.forgotten.offset),
                     std::to_string(history.forgotten.sub)});
}

std::optional<StoredRoom> ParseRoom(const std::vector<std::string>& fields) {
  // A room needs a name. Any field count other than twelve, or a place that is not a number, drops
  // the room record, and its lines with it.
  if (fields.size() != 12 || fields[1].empty()) return std::nullopt;
  StoredRoom room;
  room.name = fields[1];
  room.category = fields[2];
  room.background = fields[3];
  room.creator = fields[4];
  room.system = fields[5] == "1";
  room.locked = fields[6] == "1";
  HistoryState& history = room.history;
  history.epoch = fields[7];
  if (!ReadNumber(fields[8], history.last.offset) || !ReadNumber(fields[9], history.last.sub) ||
      !ReadNumber(fields[10], history.forgotten.offset) || !ReadNumber(fields[11], history.forgotten.sub)) {
    return std::nullopt;
  }
  return room;
}

std::string LineText(const HistoryLine& line) {
  const ChatEvent& event = *line.event;
  // ParseLine reads these fields by index, so the order here and there must match. The reach, the
  // page rooms, the shared place and the placement are not written, so a line read back gets their
  // defaults.
  std::vector<std::string> fields = {kLineTag,
                                     std::to_string(line.place.offset),
                                     std::to_string(line.place.sub),
                                     event.room,
                                     std::to_string(static_cast<int>(event.kind)),
                                     std::to_string(static_cast<int>(event.audience)),
                                     event.sender,
                                     event.senderNode,
                                     event.addressee,
                                     event.addresseeNode,
                                     event.session,
                                     event.colour,
                                     event.action,
                                     event.says,
                                     event.text,
                                     std::to_string(static_cast<long long>(event.time)),
                                     Flag(event.spoken),
                                     Flag(event.addressed),
                                     Flag(event.isPrivate),
                                     std::to_string(event.actions.size()),
                                     Flag(event.replyInSender),
                                     Flag(event.happened.has_value())};
  // The four fields of what happened come after the 22 fixed fields and before the actions; the
  // flag at index 21 tells the reader whether they are there.
  if (event.happened) {
    const SystemAction& happened = *event.happened;
    fields.insert(fields.end(), {happened.kind, happened.actor, happened.target, happened.reason});
  }
  // Each action takes two fields, label then command; how many there are was written at index 19.
  for (const CommandAction& action : event.actions) {
    fields.push_back(action.label);
    fields.push_back(action.command);
  }
  return JoinRecord(fields);
}

bool KnownKind(int kind) {
  // Only the six kinds of MessageKind are accepted, so a stored kind such as 5 drops the line.
  for (const MessageKind known : {MessageKind::kChatLine, MessageKind::kPrivateLine, MessageKind::kSystemLine,
                                  MessageKind::kNotice, MessageKind::kPage, MessageKind::kRefusal}) {
    if (kind == static_cast<int>(known)) return true;
  }
  return false;
}

std::optional<HistoryLine> ParseLine(const std::vector<std::string>& fields) {
  if (fields.size() < kLineFields) return std::nullopt;
  HistoryLine line;
  int kind = 0;
  int audience = 0;
  long long time = 0;
  size_t actions = 0;
  const bool happened = fields[21] == "1";
  // Example: a line with what happened and two actions has 22 + 4 + 2 × 2 = 30 fields, with its
  // first action at field 26. Without what happened, the same line has 26 fields and its actions
  // start at 22.
  const size_t first = kLineFields + (happened ? kHappenedFields : 0);  // the first action's field
  // The field count must match exactly, so a line with one field too many or too few is dropped
  // rather than read shifted. The audience must lie between kRoom (0) and kManagers (2).
  if (!ReadNumber(fields[1], line.place.offset) || !ReadNumber(fields[2], line.place.sub) ||
      !ReadNumber(fields[4], kind) || !ReadNumber(fields[5], audience) || !ReadNumber(fields[15], time) ||
      !ReadNumber(fields[19], actions) || !KnownKind(kind) || audience < 0 ||
      audience > static_cast<int>(Audience::kManagers) || fields.size() != first + 2 * actions) {
    return std::nullopt;
  }
  auto event = std::make_shared<ChatEvent>();
  event->room = fields[3];
  event->kind = static_cast<MessageKind>(kind);
  event->audience = static_cast<Audience>(audience);
  event->sender = fields[6];
  event->senderNode = fields[7];
  event->addressee = fields[8];
  event->addresseeNode = fields[9];
  event->session = fields[10];
  event->colour = fields[11];
  event->action = fields[12];
  event->says = fields[13];
  event->text = fields[14];
  event->time = static_cast<std::time_t>(time);
  event->spoken = fields[16] == "1";
  event->addressed = fields[17] == "1";
  event->isPrivate = fields[18] == "1";
  event->replyInSender = fields[20] == "1";
  if (happened) event->happened = SystemAction{fields[22], fields[23], fields[24], fields[25]};
  for (size_t index = 0; index < actions; ++index) {
    event->actions.push_back(CommandAction{fields[first + 2 * index], fields[first + 2 * index + 1]});
  }
  line.event = std::move(event);
  return line;
}

}  // namespace

std::string ChatStateText(const ChatState& state) {
  std::string text = JoinRecord({kHeadTag, state.clean ? kClean : kRunning}) + "\n";
  for (const StoredRoom& room : state.rooms) {
    text += RoomText(room) + "\n";
    for (const HistoryLine& line : room.history.lines) text += LineText(line) + "\n";
  }
  for (const StoredSession& session : state.sessions) text += StoredSessionText(session) + "\n";
  return text;
}

ChatState ParseChatState(std::string_view text) {
  ChatState state;
  StoredRoom* room = nullptr;  // the room the lines that follow belong to
  bool headRead = false;
  // Each pass takes one record, up to the next line end.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view record = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Text after the last line end is dropped, so a write cut short does not leave a partial
    // record that would be read as whole.
    if (end == std::string_view::npos) break;  // a torn last line
    const std::vector<std::string> fields = SplitRecord(record);
    if (!headRead) {
      // Anything other than a valid head as the first record ends the parse with an empty state
      // whose clean flag is false.
      if (fields.size() != 2 || fields[0] != kHeadTag) return state;  // not ours, or another version
      state.clean = fields[1] == kClean;
      headRead = true;
    } else if (fields[0] == kRoomTag) {
      std::optional<StoredRoom> parsed = ParseRoom(fields);
      // A room record that fails to parse sets room to null, so the lines after it find no room
      // and are dropped instead of joining the room before it.
      room = parsed ? &state.rooms.emplace_back(std::move(*parsed)) : nullptr;
    } else if (fields[0] == kLineTag) {
      std::optional<HistoryLine> line = ParseLine(fields);
      // A line is kept only when its place is after the room's forgotten place and not after its
      // last place. Lines outside that range, or before any room record, are dropped.
      if (room != nullptr && line && line->place > room->history.forgotten && line->place <= room->history.last) {
        room->history.lines.push_back(std::move(*line));
      }
    } else if (std::optional<StoredSession> session = ParseStoredSession(record)) {
      state.sessions.push_back(std::move(*session));
    }
  }
  return state;
}
