// What every answer of the site and the API tells the browser about how it
// may be used, right after its status line: its type is the one it says
// (no sniffing a page out of a picture or a JSON answer), the address it
// came from is not handed on to other sites (sessions sit in the pages'
// addresses and in "/events?session="), and only pages of the same origin
// may frame it (the chat's frameset frames its own pages; another site may
// not lay its pages over the chat).
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kSecurityHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Frame-Options: SAMEORIGIN\r\n"
    "Content-Security-Policy: frame-ancestors 'self'\r\n";

// The answer with the security headers after its status line; an answer
// without one ("HTTP/...") stays as it is.
std::string WithSecurityHeaders(std::string_view answer);
