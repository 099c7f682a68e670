/*
 * Builds and parses node records. A fixed table gives each RecordLayout its CT, whether it carries
 * SN, and its field order. BuildNodeRecord writes CT, then SN, then every layout field from the
 * values map. ParseNodeRecord reads any well-formed record into a map without consulting the
 * table. AppendField removes the two framing bytes from values, so no value can break a field.
 */
#include "nodelink/node_record.h"

#include <vector>

#include "foundation/text.h"

namespace {

struct Layout {
  RecordLayout layout;
  std::string_view type;
  bool numbered;  // carries SN right after CT
  std::vector<std::string_view> fields;
};

// Every record type's field order, after CT (and SN where numbered).
const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {RecordLayout::kLogon, "LG", true, {"UN", "PW", "SS", "ND", "IP"}},
      {RecordLayout::kRegister, "RG", true, {"UN", "PW", "EM", "BD", "HQ", "AN"}},
      {RecordLayout::kPasswordStep1, "CP1", true, {"UN"}},
      {RecordLayout::kPasswordStep2, "CP2", true, {"UN", "EM", "BD", "AN", "PW"}},
      {RecordLayout::kPasswordChange, "CP", true, {"UN", "PWO", "PWN"}},
      {RecordLayout::kLeave, "ET", true, {"ND", "UN", "RM", "SS", "MN"}},
      {RecordLayout::kUserListEntry, "LS", false, {"UN", "SS", "ND", "RM", "MN", "IP"}},
      {RecordLayout::kCreateRoom, "CR", true, {"ND", "SS", "RM", "TP", "OLD", "UN"}},
      {RecordLayout::kJump, "JP", true, {"NEW", "ND", "UN", "RM", "SS", "MN", "IP"}},
      {RecordLayout::kRemoveRoom, "RR", true, {"ND", "RM"}},
      {RecordLayout::kKick, "KK", true, {"UN", "RM", "PA", "MN"}},
      {RecordLayout::kBan, "BN", true, {"UN", "RM", "PA", "IP", "MN"}},
      {RecordLayout::kRoomLine, "PB", false, {"RM", "CO", "FR", "MSG", "PA", "FND"}},
      {RecordLayout::kRoomNotice, "PB", false, {"RM", "CO", "FR", "MSG", "FND"}},
      {RecordLayout::kSpokenLine, "PB", false, {"RM", "CO", "FR", "MSG", "PA", "FND", "UA", "SY", "TX"}},
      {RecordLayout::kUserLine, "PC", false, {"RM", "CO", "FR", "MSG", "TO", "SS", "ND"}},
      {RecordLayout::kPrivateLine, "PC", false, {"RM", "CO", "FR", "MSG", "TO", "SS", "ND", "FND"}},
      {RecordLayout::kSetManager, "SETM", true, {"RM", "UN"}},
      {RecordLayout::kRemoveManager, "RMA", true, {"RM", "UN"}},
      {RecordLayout::kLockRoom, "LR", true, {"RM"}},
      {RecordLayout::kUnlockRoom, "UNLR", true, {"RM"}},
      {RecordLayout::kAuthorize, "AUTH", true, {"RM", "SS", "MA", "ND"}},
      {RecordLayout::kRefuse, "REFU", true, {"RM", "SS", "MA", "ND"}},
      {RecordLayout::kAnswer, "AN", true, {"ND", "ST", "RP"}},
      {RecordLayout::kNodeState, "NS", false, {"ND"}},
      {RecordLayout::kGoodbye, "BYE", false, {"ND"}},
      {RecordLayout::kAccountCopy, "AC", false, {"UN", "PW", "TM", "EM", "BD", "HQ", "AN"}},
  };
  return layouts;
}

// A layout that is not in the table falls back to the first row, LG, instead of failing.
const Layout& Find(RecordLayout layout) {
  for (const Layout& entry : Layouts()) {
    if (entry.layout == layout) return entry;
  }
  return Layouts().front();
}

void AppendField(std::string& record, std::string_view code, std::string_view value) {
  record.append(code);
  record += kFieldStart;
  // The two bytes that frame fields never stand inside one (a user's words
  // travel as typed): they go, and the record always reads back.
  constexpr char kMarks[] = {kFieldStart, kFieldEnd, '\0'};
  // The common case appends the value at once. Only values that hold a framing byte are copied
  // character by character without it, so "a\x05b" becomes "ab".
  if (value.find_first_of(kMarks) == std::string_view::npos) {
    record.append(value);
  } else {
    for (const char c : value) {
      if (c != kFieldStart && c != kFieldEnd) record += c;
    }
  }
  record += kFieldEnd;
}

}  // namespace

bool LayoutIsNumbered(RecordLayout layout) { return Find(layout).numbered; }
std::string_view LayoutType(RecordLayout layout) { return Find(layout).type; }
bool LayoutIsRequest(RecordLayout layout) { return IsRequestType(LayoutType(layout)); }

// Only these five types wait for an answer; each of them is a numbered row of the table.
bool IsRequestType(std::string_view type) {
  return type == "LG" || type == "RG" || type == "CP" || type == "CP1" || type == "CP2";
}

std::string_view RecordType(std::string_view record) {
  // Checks only that the record starts with the CT code and its separator. "CT\x06LG\x05..." gives
  // "LG"; a record not starting this way, or with no 0x05 after it, gives "".
  constexpr std::string_view kTypeField = "CT\x06";
  if (record.substr(0, kTypeField.size()) != kTypeField) return {};
  record.remove_prefix(kTypeField.size());
  const size_t end = record.find(kFieldEnd);
  return end == std::string_view::npos ? std::string_view() : record.substr(0, end);
}

std::string BuildNodeRecord(RecordLayout layout, const RecordValues& values, int serial, std::string_view ctOverride) {
  const Layout& entry = Find(layout);
  std::string record;
  AppendField(record, "CT", ctOverride.empty() ? entry.type : ctOverride);
  // SN is written only for numbered layouts when serial >= 0. For example, LG with serial 12
  // writes SN 12 right after CT.
  if (entry.numbered && serial >= 0) AppendField(record, "SN", std::to_string(serial));
  for (std::string_view code : entry.fields) {
    const auto found = values.find(code);
    // A field missing from values is written empty, so every record of a layout has the same
    // fields in the same order.
    std::string_view value = found != values.end() ? std::string_view(found->second) : std::string_view();
    // Only MSG is cut to kRecordTextLimit; other values go at full length.
    if (code == "MSG") value = CutToCharacters(value, kRecordTextLimit);
    AppendField(record, code, value);
  }
  // CR LF ends the record, and ParseNodeRecord rejects bytes without it.
  record += "\r\n";
  return record;
}

const std::string& ParsedRecord::Get(std::string_view code) const {
  // A static empty string lets Get return a reference for a missing code.
  static const std::string kEmpty;
  const auto found = values.find(code);
  return found != values.end() ? found->second : kEmpty;
}

namespace {
bool IsFieldCode(std::string_view code) {
  // Accepts only codes of two or three ASCII capital letters; digits or lowercase letters reject
  // the record.
  if (code.size() < 2 || code.size() > 3) return false;
  for (char c : code) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}
}  // namespace

std::optional<ParsedRecord> ParseNodeRecord(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") return std::nullopt;
  bytes.remove_suffix(2);
  ParsedRecord record;
  while (!bytes.empty()) {
    // Each field runs from the front to the first 0x06 (the code) and then to the first 0x05 (the
    // value). A 0x05 before the 0x06 fails the end < start check.
    const size_t start = bytes.find(kFieldStart);
    const size_t end = bytes.find(kFieldEnd);
    if (start == std::string_view::npos || end == std::string_view::npos || end < start) return std::nullopt;
    const std::string_view code = bytes.substr(0, start);
    const std::string_view value = bytes.substr(start + 1, end - start - 1);
    // A value that holds 0x06 means a field lost its 0x05, so the whole record is rejected.
    if (!IsFieldCode(code) || value.find(kFieldStart) != std::string_view::npos) return std::nullopt;
    // emplace returns false for a code already present, which rejects the record.
    if (!record.values.emplace(std::string(code), std::string(value)).second) return std::nullopt;
    bytes.remove_prefix(end + 1);
  }
  // CT is looked up wherever it stood in the bytes; it only has to be present and not empty.
  const auto type = record.values.find(std::string_view("CT"));
  if (type == record.values.end() || type->second.empty()) return std::nullopt;
  record.type = type->second;
  return record;
}
