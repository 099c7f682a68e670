// The API's edges against a browser of another site and a client that goes
// too fast: a POST needs a JSON body and, from a browser, a page of this
// site; every answer carries the security headers; a line past the line
// rate and an event stream reopened past its pace are answered 429 with
// when to try again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/api_client.h"
#include "support/event_stream_client.h"
#include "support/http_client.h"
#include "support/server_process.h"

using namespace std::chrono_literals;

namespace {

std::string Credentials(const std::string& name) { return "{\"name\":\"" + name + "\",\"password\":\"pw\"}"; }

// A POST with exactly the given header lines (Host: test among them).
std::string RawPost(const std::string& path, const std::string& body, const std::string& headers) {
  return "POST " + path + " HTTP/1.1\r\nHost: test\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

class ApiEdges : public ::testing::Test {
 protected:
  explicit ApiEdges(const std::string& ini = "") : m_server(ini) {}
  void SetUp() override { ASSERT_TRUE(m_server.Start()); }
  int Port() const { return m_server.HttpPort(); }

  ApiAnswer Send(const std::string& request) {
    ApiConnection api(Port());
    EXPECT_TRUE(api.Send(request));
    return api.Read().value_or(ApiAnswer());
  }

  std::string LogOn(const std::string& name) {
    EXPECT_EQ(ApiCall(Port(), "POST", "/api/register", Credentials(name)).status, 201) << name;
    return ApiCall(Port(), "POST", "/api/logon", Credentials(name)).Field("session");
  }

  ServerProcess m_server;
};

// A page of another site can make its visitor's browser post a form or a
// text/plain body anywhere; it cannot make it say application/json, nor
// hide where the page is. Neither such request makes an account.
TEST_F(ApiEdges, APostNeedsJsonAndAPageOfThisSite) {
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    std::string name;
    std::string headers;
    int status;
    std::string code;
  };
  const Case cases[] = {
      {"xsite1", "Origin: https://evil.example\r\nContent-Type: text/plain;charset=UTF-8\r\n", 403, "foreign_origin"},
      {"xsite2", "Origin: https://evil.example\r\n" + json, 403, "foreign_origin"},
      {"xsite3", "Origin: null\r\n" + json, 403, "foreign_origin"},
      {"plain1", "Content-Type: text/plain\r\n", 415, "not_json"},
      {"plain2", "Content-Type: application/x-www-form-urlencoded\r\n", 415, "not_json"},
      {"plain3", "", 415, "not_json"},
      {"plain4", "Content-Type: application/jsonp\r\n", 415, "not_json"},
      {"same1", "Origin: http://test\r\n" + json, 201, ""},
      {"same2", "Origin: http://TEST:80\r\nContent-Type: Application/JSON; charset=utf-8\r\n", 201, ""},
      {"same3", json, 201, ""},
  };
  for (const Case& c : cases) {
    const ApiAnswer answer = Send(RawPost("/api/register", Credentials(c.name), c.headers));
    EXPECT_EQ(answer.status, c.status) << c.headers << answer.body;
    EXPECT_EQ(answer.Field("error.code"), c.code) << c.headers;
    const ApiAnswer logon = ApiCall(Port(), "POST", "/api/logon", Credentials(c.name));
    EXPECT_EQ(logon.status, c.status == 201 ? 200 : 401) << c.name << ": an account only from this site's JSON";
  }
  const ApiAnswer refused = Send(RawPost("/api/register", Credentials("x"), "Origin: https://evil.example\r\n" + json));
  EXPECT_EQ(refused.Field("error.text"), U8(u8"不接受从其他网站的网页发来的请求。"));
  EXPECT_EQ(Send(RawPost("/api/register", Credentials("x"), "")).Field("error.text"),
            U8(u8"请求的内容必须是 JSON（Content-Type: application/json）。"));
}

// Sessions sit in the classic pages' addresses and in the event stream's:
// every answer forbids sniffing, referrers and framing by other sites.
TEST_F(ApiEdges, EveryAnswerCarriesTheSecurityHeaders) {
  const std::string session = LogOn("tom");
  const ApiAnswer answers[] = {
      ApiCall(Port(), "GET", "/api/rooms"),
      ApiCall(Port(), "GET", "/api/nothing"),
      ApiCall(Port(), "POST", "/api/logout", "{\"session\":\"" + session + "\"}"),
      Send("GET /logon.html HTTP/1.0\r\n\r\n"),
      Send("GET /app/ HTTP/1.1\r\nHost: test\r\n\r\n"),
      Send("GET /events?session=nobody HTTP/1.1\r\nHost: test\r\n\r\n"),
  };
  for (const ApiAnswer& answer : answers) {
    EXPECT_EQ(answer.Header("x-content-type-options"), "nosniff") << answer.status;
    EXPECT_EQ(answer.Header("referrer-policy"), "no-referrer") << answer.status;
    EXPECT_EQ(answer.Header("x-frame-options"), "SAMEORIGIN") << answer.status;
    EXPECT_EQ(answer.Header("content-security-policy"), "frame-ancestors 'self'") << answer.status;
  }
}

class ApiLineRate : public ApiEdges {
 protected:
  ApiLineRate() : ApiEdges("[general]\nline_burst = 2\nlines_per_minute = 30\n") {}
};

// A line past the rate is not said, and the client hears so, with when it
// may speak again (the bucket of two refills one line every 2 s).
TEST_F(ApiLineRate, ALinePastTheRateIsAnswered429WithWhenToTryAgain) {
  const std::string session = LogOn("tom");
  ASSERT_EQ(ApiCall(Port(), "POST", "/api/enter", "{\"session\":\"" + session + "\",\"room\":\"a\"}").status, 200);
  const std::string say = "{\"session\":\"" + session + "\",\"text\":\"hello\"}";
  EXPECT_EQ(ApiCall(Port(), "POST", "/api/say", say).status, 204);
  EXPECT_EQ(ApiCall(Port(), "POST", "/api/say", say).status, 204);
  const ApiAnswer refused = ApiCall(Port(), "POST", "/api/say", say);
  EXPECT_EQ(refused.status, 429) << refused.body;
  EXPECT_EQ(refused.Field("error.code"), "too_fast");
  EXPECT_EQ(refused.Field("error.text"), U8(u8"您说话太快了，请稍后再说"));
  const CJsonValue json = refused.Json();
  const CJsonValue* error = json.Find("error");
  const CJsonValue* retryAfter = error != nullptr ? error->Find("retry_after") : nullptr;
  ASSERT_NE(retryAfter, nullptr) << refused.body;
  EXPECT_EQ(retryAfter->AsNumber(), 2) << refused.body;
  EXPECT_EQ(refused.Header("retry-after"), "2");
  // A command that only answers the speaker is no line.
  EXPECT_EQ(ApiCall(Port(), "POST", "/api/say", "{\"session\":\"" + session + "\",\"text\":\"/users\"}").status, 204);
  std::this_thread::sleep_for(2100ms);
  EXPECT_EQ(ApiCall(Port(), "POST", "/api/say", say).status, 204) << "after the wait it said, the line goes";
}

// The status of an event stream's opening: 200 or the refusal's.
int OpenStream(int port, const std::string& session, std::string* answer = nullptr) {
  const int fd = ConnectLoopback(port);
  SendAll(fd, "GET /events?session=" + session + " HTTP/1.1\r\nHost: test\r\n\r\n");
  std::string text = ReadUntilContains(fd, "\r\n\r\n", 3000ms);
  const int status = text.size() > 12 ? std::atoi(text.substr(9, 3).c_str()) : 0;
  if (status != 200 && text.find("}}") == std::string::npos) text += ReadUntilContains(fd, "}}", 1000ms);
  ::close(fd);
  if (answer != nullptr) *answer = text;
  return status;
}

// A session may reopen its event stream in a burst (a phone changing
// networks) and then at the pace the stream asks of a reconnecting client
// ("retry: 2000"), not without pause.
TEST_F(ApiEdges, EventStreamOpeningsOfASessionAreRateLimited) {
  const std::string session = LogOn("tom");
  for (int opening = 0; opening < 20; ++opening) ASSERT_EQ(OpenStream(Port(), session), 200) << opening;
  std::string refused;
  EXPECT_EQ(OpenStream(Port(), session, &refused), 429) << refused;
  EXPECT_NE(refused.find("\"code\":\"too_fast\""), std::string::npos) << refused;
  EXPECT_NE(refused.find("\"retry_after\":2"), std::string::npos) << refused;
  EXPECT_NE(refused.find("Retry-After: 2\r\n"), std::string::npos) << refused;
  EXPECT_EQ(OpenStream(Port(), LogOn("ann")), 200) << "another session is not held up";
  std::this_thread::sleep_for(2100ms);
  EXPECT_EQ(OpenStream(Port(), session), 200) << "one every two seconds goes on";
}

}  // namespace
