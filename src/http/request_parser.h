// CRequestParser: reads one HTTP/1.0 request from bytes as they arrive (in
// any pieces), resumably: the request line, the header lines up to the
// blank line, and a body of Content-Length bytes whatever the method (a
// GET's body is read and dropped: left on a kept connection it would be
// taken for the next request). Header names are matched without regard to
// letter case; of the headers only those the server uses are kept:
// Content-Length, Connection (whether the client keeps the connection for
// another request), the two a reverse proxy names its client in
// (X-Forwarded-For, X-Real-IP), Content-Type, and what says where a
// request comes from and where it was sent (Origin, Host,
// X-Forwarded-Host, X-Forwarded-Proto). Anything malformed is refused (the
// connection answers "400" and closes):
//   - a method other than "GET" or "POST" (exactly), or no path;
//   - a NUL byte in the request line or the headers;
//   - a line longer than 2048 bytes, or more than 8192 bytes before the body;
//   - a header line that is no "name: value": no colon, a name that is not
//     a token (a blank before the colon: "Transfer-Encoding : chunked"), a
//     folded line (one that starts with a blank, continuing the line
//     before it), a control byte other than a tab in its value;
//   - Host said twice;
//   - a Content-Length that is not digits alone, or above 65536, or said
//     twice with two values;
//   - a POST without Content-Length;
//   - a Transfer-Encoding header (a body in chunks is not read).
// A proxy in front that reads a header another way than this parser would
// see another request in a body, or a body in another request: whatever
// the two could read differently is refused.
// One parser reads one request; the bytes after it are left for the next.
// Bytes + state in, result out: the parser knows nothing of sockets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum RequestMethod : int { kGet = 0, kPost = 1, kMethodUnknown = 2 };

inline constexpr size_t kRequestLineArea = 2048;  // bytes of one request or header line
// A request line and its headers must fit in this many bytes. Current
// browsers send 600 to 1000 bytes of headers with every request.
inline constexpr size_t kRequestHeadLimit = 8192;
inline constexpr long kMaxPostBody = 64 * 1024;

struct ParsedRequest {
  int method = kMethodUnknown;
  std::optional<std::string> path;
  // GET: the text after '?'; POST: the body.
  std::optional<std::string> queryOrBody;
  // The values as sent, blanks around them dropped; of several
  // X-Forwarded-For lines the last (it ends with the nearest hop).
  std::optional<std::string> forwardedFor;
  std::optional<std::string> realIp;
  // The event stream's position a reconnecting client names.
  std::optional<std::string> lastEventId;
  std::optional<std::string> contentType;
  // Where a browser's request comes from ("https://chat.example"), and the
  // host it was sent to (as the client named it, or a proxy in front).
  std::optional<std::string> origin;
  std::optional<std::string> host;
  std::optional<std::string> forwardedHost;
  std::optional<std::string> forwardedProto;
  bool http11 = false;              // the request line ends in "HTTP/1.1"
  bool connectionClose = false;     // "Connection: close"
  bool connectionKeepAlive = false; // "Connection: keep-alive"

  // The client means to send another request on the connection: HTTP/1.1
  // unless it says close, HTTP/1.0 only when it says keep-alive.
  bool WantsKeepAlive() const { return http11 ? !connectionClose : connectionKeepAlive && !connectionClose; }
};

class CRequestParser {
 public:
  enum class State { kRequestLine, kHeaders, kBody, kComplete, kRefused };

  // Takes what it can use of the bytes; returns how many it consumed. Bytes
  // after a complete request are left alone.
  size_t Feed(std::string_view bytes);

  State GetState() const { return m_state; }
  bool Complete() const { return m_state == State::kComplete; }
  bool Refused() const { return m_state == State::kRefused; }
  const ParsedRequest& Request() const { return m_request; }
  ParsedRequest TakeRequest() { return std::move(m_request); }

 private:
  // A whole line has arrived (without its line end).
  void OnLine(std::string_view line);
  void OnRequestLine(std::string_view line);
  void OnHeaderLine(std::string_view line);
  void OnHeadEnd();
  // Keeps the value of a header the server uses (the name in lower case).
  void TakeHeader(std::string_view name, std::string_view value);
  void TakeContentLength(std::string_view value);
  // Notes the tokens of a Connection header.
  void TakeConnectionTokens(std::string_view value);
  void TakeBody(std::string_view bytes, size_t& used);
  void Refuse() { m_state = State::kRefused; }

  State m_state = State::kRequestLine;
  ParsedRequest m_request;
  std::string m_line;        // the line read so far
  size_t m_headBytes = 0;    // bytes of the request line and headers
  long m_contentLength = -1; // -1: no Content-Length header yet
  long m_bodyRead = 0;       // bytes of the body read (a GET's are dropped)
};
