// Whether a request comes from a page of another site: its Origin against
// the host it was sent to (behind a trusted proxy, the host and scheme the
// proxy names).
#include "http/request_origin.h"

#include <gtest/gtest.h>

namespace {

ParsedRequest Request(std::optional<std::string> origin, std::optional<std::string> host,
                      std::optional<std::string> forwardedHost = std::nullopt,
                      std::optional<std::string> forwardedProto = std::nullopt) {
  ParsedRequest request;
  request.origin = std::move(origin);
  request.host = std::move(host);
  request.forwardedHost = std::move(forwardedHost);
  request.forwardedProto = std::move(forwardedProto);
  return request;
}

TEST(RequestOrigin, TheOriginMustBeTheHostTheRequestWasSentTo) {
  struct Case {
    ParsedRequest request;
    bool foreign;
  };
  const Case cases[] = {
      {Request(std::nullopt, "chat.example"), false},  // a program, not a page
      {Request("http://localhost:8080", "localhost:8080"), false},
      {Request("http://LOCALHOST:8080", "localhost:8080"), false},
      {Request("https://chat.example", "chat.example"), false},
      {Request("https://chat.example", "chat.example:443"), false},
      {Request("http://chat.example", "chat.example:80"), false},
      {Request("https://chat.example:8443", "chat.example"), false},  // a proxy that passes the host name alone
      {Request("http://[::1]:8080", "[::1]:8080"), false},
      {Request("https://evil.example", "chat.example"), true},
      {Request("https://chat.example.evil.example", "chat.example"), true},
      {Request("http://localhost:9090", "localhost:8080"), true},
      {Request("https://chat.example", "chat.example:80"), true},
      {Request("null", "chat.example"), true},
      {Request("https://chat.example", std::nullopt), true},
      {Request("chat.example", "chat.example"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromForeignOrigin(c.request, false), c.foreign) << c.request.origin.value_or("(none)") << " to "
                                                              << c.request.host.value_or("(none)");
  }
}

// Behind a trusted proxy the host and scheme it names count; from anyone
// else those headers mean nothing.
TEST(RequestOrigin, TheProxysHostAndSchemeCountOnlyFromATrustedProxy) {
  const ParsedRequest proxied = Request("https://chat.example", "127.0.0.1:8080", "chat.example", "https");
  EXPECT_FALSE(FromForeignOrigin(proxied, true));
  EXPECT_TRUE(FromForeignOrigin(proxied, false)) << "the host the request came to is 127.0.0.1";
  EXPECT_TRUE(FromForeignOrigin(Request("http://chat.example", "x", "chat.example", "https"), true))
      << "the user's page was not the https site";
  const ParsedRequest forged = Request("https://evil.example", "chat.example", "evil.example");
  EXPECT_TRUE(FromForeignOrigin(forged, false));
  EXPECT_FALSE(FromForeignOrigin(Request("https://chat.example", "chat.example", std::nullopt, "https"), true));
}

}  // namespace
