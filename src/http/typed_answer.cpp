/*
 * Turns a TypedAnswer into the bytes sent on the socket, in one of three forms. kNothing gives no
 * bytes at all. kClassic gives an HTTP/1.0 answer that ends with the connection's close. Any other
 * form gives an HTTP/1.1 answer with a length, no-store caching and a Connection header chosen by
 * keepAliveSeconds. When the answer holds a file, its bytes replace the body.
 */
#include "http/typed_answer.h"

#include "http/security_headers.h"

namespace {

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    // Codes not listed get a phrase by class: 418 gives "Request Refused", 502 "Internal Server
    // Error".
    default: return status < 500 ? "Request Refused" : "Internal Server Error";
  }
}

const std::string& BodyOf(const TypedAnswer& answer) { return answer.file ? answer.file->bytes : answer.body; }

// The status line and the security headers every answer carries.
std::string StatusLine(const char* version, int status) {
  return std::string(version) + " " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n" +
         std::string(kSecurityHeaders);
}

// The classic pages' head: no length, no word on the connection (it closes).
std::string ClassicBytes(const TypedAnswer& answer) {
  std::string bytes = StatusLine("HTTP/1.0", answer.status);
  if (!answer.contentType.empty()) bytes += "Content-type: " + answer.contentType + "\r\n";
  bytes += "\r\n";
  bytes += BodyOf(answer);
  return bytes;
}

}  // namespace

std::string TypedAnswerBytes(const TypedAnswer& answer, int keepAliveSeconds) {
  if (answer.form == AnswerForm::kNothing) return std::string();
  if (answer.form == AnswerForm::kClassic) return ClassicBytes(answer);
  // A 204 carries no body, so neither type nor length is written and any body set is dropped.
  const bool hasBody = answer.status != 204;
  const std::string& body = BodyOf(answer);
  std::string bytes = StatusLine("HTTP/1.1", answer.status);
  if (hasBody && !answer.contentType.empty()) bytes += "Content-Type: " + answer.contentType + "\r\n";
  if (hasBody) bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  bytes += "Cache-Control: no-store\r\n";
  if (answer.retryAfterSeconds > 0) bytes += "Retry-After: " + std::to_string(answer.retryAfterSeconds) + "\r\n";
  // A positive keepAliveSeconds, say 5, gives "Keep-Alive: timeout=5"; zero or less closes the
  // connection.
  if (keepAliveSeconds > 0) {
    bytes += "Connection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(keepAliveSeconds) + "\r\n";
  } else {
    bytes += "Connection: close\r\n";
  }
  bytes += "\r\n";
  if (hasBody) bytes += body;
  return bytes;
}
