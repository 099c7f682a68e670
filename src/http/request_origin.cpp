/*
 * Decides whether a request's Origin names another site than the one it was sent to. It splits the
 * origin into scheme and authority, and reads the Host as an authority (X-Forwarded-Host instead,
 * behind a trusted proxy). It then compares host names, then the proxy's scheme, then ports.
 * ReadAuthority and LastEntry feed FromForeignOrigin, and DefaultPort supplies an origin's unsaid
 * port.
 */
#include "http/request_origin.h"

#include <optional>
#include <string>
#include <string_view>

#include "foundation/text.h"

namespace {

struct Authority {
  std::string host;  // lower case
  std::string port;  // "" when not said
};

// "host", "host:port" or "[v6]:port".
std::optional<Authority> ReadAuthority(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t hostEnd = text.size();
  if (text.front() == '[') {
    hostEnd = text.find(']');
    if (hostEnd == std::string_view::npos) return std::nullopt;
    ++hostEnd;
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    hostEnd = colon;
  }
  Authority authority{AsciiLower(text.substr(0, hostEnd)), ""};
  if (hostEnd < text.size()) {
    if (text[hostEnd] != ':') return std::nullopt;
    authority.port = std::string(text.substr(hostEnd + 1));
    // An empty port ("host:") passes and later counts as unsaid.
    if (authority.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  }
  if (authority.host.empty()) return std::nullopt;
  return authority;
}

std::string_view DefaultPort(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return "";
}

// The value a proxy set: of a list, the last entry (the one the nearest
// proxy added), blanks around it dropped.
std::string_view LastEntry(std::string_view list) {
  const size_t comma = list.rfind(',');
  return TrimBlanks(comma == std::string_view::npos ? list : list.substr(comma + 1));
}

}  // namespace

bool FromForeignOrigin(const ParsedRequest& request, bool fromTrustedProxy) {
  if (!request.origin) return false;
  const std::string_view origin = *request.origin;
  const size_t schemeEnd = origin.find("://");
  if (schemeEnd == std::string_view::npos) return true;  // "null", or nothing an origin is made of
  const std::string scheme = AsciiLower(origin.substr(0, schemeEnd));
  const std::optional<Authority> from = ReadAuthority(origin.substr(schemeEnd + 3));
  const bool proxied = fromTrustedProxy && request.forwardedHost;
  const std::optional<std::string>& hostHeader = proxied ? request.forwardedHost : request.host;
  // An origin that cannot be read, or a request naming no host, counts as foreign.
  if (!from || !hostHeader) return true;
  const std::optional<Authority> to = ReadAuthority(LastEntry(*hostHeader));
  if (!to || from->host != to->host) return true;
  if (fromTrustedProxy && request.forwardedProto && AsciiLower(LastEntry(*request.forwardedProto)) != scheme) {
    return true;
  }
  if (to->port.empty()) return false;
  const std::string_view fromPort = from->port.empty() ? DefaultPort(scheme) : std::string_view(from->port);
  return fromPort != to->port;
}
