/*
 * Turns a StoredSession into one record line and back. StoredSessionText lays out the tag, ten
 * fixed fields and then each ignored name. ParseStoredSession checks the tag, the field count and
 * both numbers before it fills a session, so a line of another layout yields nothing. View copies
 * only the identity fields into a SessionView and leaves its room unset.
 */
#include "chat/stored_session.h"

#include <charconv>

#include "foundation/record_fields.h"

namespace {

// The first field names the record and its version: a line of another
// version is not taken for one of this.
constexpr const char* kSessionTag = "session1";
constexpr size_t kFixedFields = 11;  // the tag and the ten fields before the ignore list

// Succeeds only when the whole text is one number: "12" gives 12, while "12x", "" or a value past
// the type's range fails.
template <typename Number>
bool ReadNumber(const std::string& text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

SessionView StoredSession::View() const {
  SessionView view;
  view.id = id;
  view.name = name;
  view.nodeId = nodeId;
  view.colour = colour;
  view.ipAddress = ipAddress;
  view.level = level;
  view.approved = approved;
  view.manager = manager;
  return view;
}

std::string StoredSessionText(const StoredSession& session) {
  std::vector<std::string> fields = {kSessionTag,
                                     session.id,
                                     session.name,
                                     session.nodeId,
                                     session.colour,
                                     session.ipAddress,
                                     session.room,
                                     std::to_string(session.level),
                                     session.approved ? "1" : "0",
                                     session.manager ? "1" : "0",
                                     std::to_string(static_cast<long long>(session.lastActive))};
  fields.insert(fields.end(), session.ignored.begin(), session.ignored.end());
  return JoinRecord(fields);
}

std::optional<StoredSession> ParseStoredSession(std::string_view line) {
  const std::vector<std::string> fields = SplitRecord(line);
  // A line needs eleven fields at least: with exactly eleven, ignored ends empty. A line with an
  // empty id is refused too.
  if (fields.size() < kFixedFields || fields[0] != kSessionTag || fields[1].empty()) return std::nullopt;
  StoredSession session;
  session.id = fields[1];
  session.name = fields[2];
  session.nodeId = fields[3];
  session.colour = fields[4];
  session.ipAddress = fields[5];
  session.room = fields[6];
  long long lastActive = 0;
  // Either number failing to parse refuses the whole line. The two flags below are "1" or false,
  // so any other text reads as false.
  if (!ReadNumber(fields[7], session.level) || !ReadNumber(fields[10], lastActive)) return std::nullopt;
  session.approved = fields[8] == "1";
  session.manager = fields[9] == "1";
  session.lastActive = static_cast<std::time_t>(lastActive);
  // Every field past the eleventh is an ignored name, in its stored order.
  session.ignored.assign(fields.begin() + kFixedFields, fields.end());
  return session;
}
