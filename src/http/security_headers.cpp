/*
 * Copies an answer with the security headers placed right after its status line; text not starting
 * with "HTTP/" or lacking a line end comes back unchanged.
 */
#include "http/security_headers.h"

std::string WithSecurityHeaders(std::string_view answer) {
  const size_t statusLineEnd = answer.find('\n');
  if (!answer.starts_with("HTTP/") || statusLineEnd == std::string_view::npos) return std::string(answer);
  std::string secured;
  secured.reserve(answer.size() + kSecurityHeaders.size());
  secured.append(answer.substr(0, statusLineEnd + 1));
  secured.append(kSecurityHeaders);
  secured.append(answer.substr(statusLineEnd + 1));
  return secured;
}
