/*
 * Decodes URL-encoded form text. SplitFields cuts it at '&' or ';' and decodes each piece.
 * CRequestForm keeps both the raw "name=value" fields and their name/value pairs, which FindField
 * and HasField search in order, so the first of several equal names wins.
 */
#include "http/request_form.h"

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // An invalid hex digit counts as zero, so "%G1" decodes to byte 0x01.
  return 0;
}
}  // namespace

std::string DecodeUrl(std::string_view text, bool* heldNul) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%') {
      // A '%' with fewer than two characters after it ends decoding: "ab%4" gives "ab".
      if (text.size() - i < 3) break;
      const char byte = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
      // A decoded NUL ends the text and is reported through heldNul; an encoded carriage return is
      // dropped.
      if (byte == '\0') {
        if (heldNul != nullptr) *heldNul = true;
        break;
      }
      if (byte != '\r') decoded += byte;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

std::vector<std::string> SplitFields(std::string_view text, bool* heldNul) {
  std::vector<std::string> fields;
  // One leading '&' is skipped; empty text still yields one empty field.
  if (!text.empty() && text[0] == '&') text.remove_prefix(1);
  while (true) {
    const size_t end = text.find_first_of("&;");
    fields.push_back(DecodeUrl(text.substr(0, end), heldNul));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return fields;
}

void CRequestForm::Parse(const char* path, const char* query) {
  SetPath(path);
  SetQuery(query);
}

void CRequestForm::SetPath(const char* path) {
  if (path != nullptr) m_path = path;
}

void CRequestForm::SetQuery(const char* query) {
  if (query == nullptr) return;
  m_query = query;
  m_heldNul = false;
  m_fields = SplitFields(*m_query, &m_heldNul);
  m_values.clear();
  for (const std::string& field : m_fields) {
    const size_t equals = field.find('=');
    // A field without '=' gets an empty value; "a=b=c" splits into "a" and "b=c".
    m_values.push_back(equals == std::string::npos ? NamedValue{field, ""}
                                                   : NamedValue{field.substr(0, equals), field.substr(equals + 1)});
  }
}

void CRequestForm::AddField(std::string_view name, std::string_view value) {
  std::string kept;
  // As in DecodeUrl, the value stops at a NUL and every '\r' is dropped.
  for (char c : value.substr(0, value.find('\0'))) {
    if (c != '\r') kept += c;
  }
  m_fields.push_back(std::string(name) + "=" + kept);
  m_values.push_back(NamedValue{std::string(name), std::move(kept)});
}

const std::string& CRequestForm::FindField(std::string_view name) const {
  static const std::string kEmpty;
  for (const NamedValue& field : m_values) {
    if (field.name == name) return field.value;
  }
  // A missing name and an empty value both return an empty string; HasField tells them apart.
  return kEmpty;
}

bool CRequestForm::HasField(std::string_view name) const {
  for (const NamedValue& field : m_values) {
    if (field.name == name) return true;
  }
  return false;
}
