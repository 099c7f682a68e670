#include "http/request_parser.h"


#include "foundation/text.h"

namespace {

// The next token of text: separators skipped first (strtok rules).
std::optional<std::string_view> NextToken(std::string_view& text, std::string_view separators) {
  const size_t start = text.find_first_not_of(separators);
  if (start == std::string_view::npos) {
    text = {};
    return std::nullopt;
  }
  const size_t end = text.find_first_of(separators, start);
  const std::string_view token = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return token;
}

// A header name is a token: letters, digits and "!#$%&'*+-.^_`|~".
bool IsToken(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// A header value holds no control byte but the tab (a lone CR among them).
bool IsFieldValue(std::string_view value) {
  for (const char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return false;
  }
  return true;
}

// The value of a Content-Length header: digits alone (blanks around them
// aside), at most kMaxPostBody; none for anything else ("12abc", "+5",
// "5, 5", nothing).
std::optional<long> ContentLengthValue(std::string_view value) {
  value = TrimBlanks(value);
  if (value.empty()) return std::nullopt;
  long length = 0;
  for (char digit : value) {
    if (digit < '0' || digit > '9') return std::nullopt;
    length = length * 10 + (digit - '0');
    if (length > kMaxPostBody) return std::nullopt;
  }
  return length;
}

// A line's trailing blanks and carriage returns do not count.
std::string_view TrimmedEnd(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

size_t CRequestParser::Feed(std::string_view bytes) {
  size_t used = 0;
  while (used < bytes.size() && m_state != State::kComplete && m_state != State::kRefused) {
    if (m_state == State::kBody) {
      TakeBody(bytes, used);
      continue;
    }
    const size_t lineFeed = bytes.find('\n', used);
    const size_t end = lineFeed == std::string_view::npos ? bytes.size() : lineFeed;
    const std::string_view piece = bytes.substr(used, end - used);
    m_headBytes += piece.size() + (lineFeed == std::string_view::npos ? 0 : 1);
    used = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
    if (m_line.size() + piece.size() >= kRequestLineArea || m_headBytes > kRequestHeadLimit) {
      Refuse();
      break;
    }
    if (lineFeed == std::string_view::npos) {
      m_line.append(piece);  // the rest of the line comes later
      break;
    }
    if (m_line.empty()) {
      OnLine(TrimmedEnd(piece));  // the whole line is here: no copy
    } else {
      m_line.append(piece);
      const std::string line = std::move(m_line);
      m_line.clear();
      OnLine(TrimmedEnd(line));
    }
  }
  return used;
}

void CRequestParser::TakeBody(std::string_view bytes, size_t& used) {
  const size_t wanted = static_cast<size_t>(m_contentLength - m_bodyRead);
  const size_t taken = std::min(wanted, bytes.size() - used);
  // A POST's body is its form; a GET's is read only to be past it.
  if (m_request.method == kPost) m_request.queryOrBody->append(bytes.substr(used, taken));
  used += taken;
  m_bodyRead += static_cast<long>(taken);
  if (m_bodyRead == m_contentLength) m_state = State::kComplete;
}

void CRequestParser::OnLine(std::string_view line) {
  if (line.find('\0') != std::string_view::npos) return Refuse();
  if (m_state == State::kRequestLine) return OnRequestLine(line);
  OnHeaderLine(line);
}

void CRequestParser::OnRequestLine(std::string_view line) {
  const std::optional<std::string_view> method = NextToken(line, " \t\r\n");
  const std::optional<std::string_view> path = NextToken(line, " \r\n");
  if (!method || !path) return Refuse();
  if (*method == "GET") {
    std::string_view pieces = *path;
    const std::optional<std::string_view> file = NextToken(pieces, "?\r\n");
    if (!file) return Refuse();  // a path of separators only
    m_request.method = kGet;
    m_request.path = std::string(*file);
    if (const std::optional<std::string_view> query = NextToken(pieces, "?\r\n")) m_request.queryOrBody = std::string(*query);
  } else if (*method == "POST") {
    m_request.method = kPost;
    m_request.path = std::string(*path);  // a query in a POST's URL stays part of its path
  } else {
    return Refuse();
  }
  const std::optional<std::string_view> version = NextToken(line, " \t");
  m_request.http11 = version && *version == "HTTP/1.1";
  m_state = State::kHeaders;
}

void CRequestParser::OnHeaderLine(std::string_view line) {
  if (line.empty()) return OnHeadEnd();
  // A folded line continues the header before it: a proxy that unfolds it
  // reads another value than a parser that takes it for a header of its own.
  if (line.front() == ' ' || line.front() == '\t') return Refuse();
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Refuse();
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = line.substr(colon + 1);
  // "Transfer-Encoding : chunked" is no Transfer-Encoding to this parser,
  // but may be one to a proxy.
  if (!IsToken(name) || !IsFieldValue(value)) return Refuse();
  TakeHeader(AsciiLower(name), TrimBlanks(value));
}

void CRequestParser::OnHeadEnd() {
  if (m_request.method == kPost) {
    if (m_contentLength < 0) return Refuse();  // a POST must say how long its body is
    m_request.queryOrBody.emplace();
  }
  m_state = m_contentLength > 0 ? State::kBody : State::kComplete;
}

void CRequestParser::TakeHeader(std::string_view name, std::string_view value) {
  // A body in chunks is not read; a proxy in front that went by the chunks
  // while this parser went by Content-Length would see another request in
  // the body of a kept connection.
  if (name == "transfer-encoding") return Refuse();
  if (name == "content-length") return TakeContentLength(value);
  if (name == "connection") return TakeConnectionTokens(value);
  if (name == "host") {
    if (m_request.host) return Refuse();  // two hosts: which one was meant?
    m_request.host = std::string(value);
    return;
  }
  struct Kept {
    std::string_view name;
    std::optional<std::string> ParsedRequest::*field;
  };
  static constexpr Kept kKept[] = {
      {"x-forwarded-for", &ParsedRequest::forwardedFor},   {"x-real-ip", &ParsedRequest::realIp},
      {"last-event-id", &ParsedRequest::lastEventId},      {"content-type", &ParsedRequest::contentType},
      {"origin", &ParsedRequest::origin},                  {"x-forwarded-host", &ParsedRequest::forwardedHost},
      {"x-forwarded-proto", &ParsedRequest::forwardedProto},
  };
  for (const Kept& kept : kKept) {
    if (name == kept.name) {
      m_request.*kept.field = std::string(value);  // of several lines the last
      return;
    }
  }
}

void CRequestParser::TakeContentLength(std::string_view value) {
  // Said twice it must say the same: a proxy in front may have read the
  // other value and would see another request in the body.
  const std::optional<long> length = ContentLengthValue(value);
  if (!length || (m_contentLength >= 0 && *length != m_contentLength)) return Refuse();
  m_contentLength = *length;
}

void CRequestParser::TakeConnectionTokens(std::string_view tokens) {
  while (const std::optional<std::string_view> token = NextToken(tokens, ", \t")) {
    if (EqualsFolded(*token, "close")) m_request.connectionClose = true;
    if (EqualsFolded(*token, "keep-alive")) m_request.connectionKeepAlive = true;
  }
}
