/*
 * Joins fields into one tab-separated line with backslash escapes and splits such a line back.
 * SplitRecord(JoinRecord(f)) gives back f for any non-empty list of fields.
 */
#include "foundation/record_fields.h"

namespace {

void AppendEscaped(std::string& out, std::string_view field) {
  for (const char byte : field) {
    switch (byte) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += byte;
    }
  }
}

char Unescaped(char code) {
  switch (code) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    default: return code;
  }
}

}  // namespace

std::string JoinRecord(const std::vector<std::string>& fields) {
  std::string record;
  for (size_t index = 0; index < fields.size(); ++index) {
    if (index > 0) record += '\t';
    AppendEscaped(record, fields[index]);
  }
  return record;
}

std::vector<std::string> SplitRecord(std::string_view record) {
  if (const size_t end = record.find('\n'); end != std::string_view::npos) record = record.substr(0, end);
  // Starts with one field, so an empty record gives one empty field and each tab opens the next.
  std::vector<std::string> fields(1);
  for (size_t at = 0; at < record.size(); ++at) {
    const char byte = record[at];
    if (byte == '\t') {
      fields.emplace_back();
    } else if (byte == '\\' && at + 1 < record.size()) {
      fields.back() += Unescaped(record[++at]);
    } else {
      fields.back() += byte;
    }
  }
  return fields;
}
