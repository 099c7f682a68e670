/*
 * Builds short one-paragraph HTTP/1.0 HTML answers. ShortAnswer writes the status line, security
 * headers, content type, no-cache headers, any extra headers and the page. The three public
 * functions only pick the status, extra headers and text.
 */
#include "http/turned_away.h"

#include "html/page.h"
#include "http/security_headers.h"

namespace {

// The status line, the head and a page of one line.
std::string ShortAnswer(std::string_view status, std::string_view extraHeaders, std::string_view text) {
  std::string answer = "HTTP/1.0 ";
  answer += status;
  answer += "\r\n";
  answer += kSecurityHeaders;
  answer += "Content-type: text/html; charset=gb2312\r\n";
  answer += kNoCache;
  answer += extraHeaders;
  answer += "\r\n<html><head>\r\n";
  answer += PageHead();
  answer += "</head><body><p>";
  answer += text;
  answer += "</p></body></html>\r\n";
  return answer;
}

}  // namespace

std::string TurnedAwayAnswer(std::string_view text) {
  // Retry-After asks the client to come back in ten seconds.
  return ShortAnswer("503 Service Unavailable", "Retry-After: 10\r\n", text);
}

std::string FailedRequestAnswer() { return ShortAnswer("500 Internal Server Error", "", kRequestFailedText); }

std::string BadRequestAnswer() { return ShortAnswer("400 Bad Request", "", kBadRequestText); }
