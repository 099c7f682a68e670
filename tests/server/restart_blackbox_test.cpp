// A restart of the real server: the sessions, the rooms users made and the
// rooms' histories are kept in the state file, so users go on without a
// new logon and an event stream resumes from its Last-Event-ID.
#include <gtest/gtest.h>

#include <signal.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "streams/message_stream.h"
#include "support/api_client.h"
#include "support/chat_client.h"
#include "support/event_stream_client.h"
#include "support/server_process.h"

namespace {

const std::string kLobby = "大厅";
const std::string kInvalidSession = "对不起，您的登录已经信息无效";

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Waits until the state file holds the text (it is written at most once a second).
bool StateFileHolds(ServerProcess& server, const std::string& text) {
  for (int wait = 0; wait < 50; ++wait) {
    if (FileText(server.Dir().Path() + "/chatstate.txt").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string ApiLogon(int port, const std::string& name) {
  ApiCall(port, "POST", "/api/register", "{\"name\":\"" + name + "\",\"password\":\"pw\"}");
  return ApiCall(port, "POST", "/api/logon", "{\"name\":\"" + name + "\",\"password\":\"pw\"}").Field("session");
}

int ApiSay(int port, const std::string& session, const std::string& text) {
  return ApiCall(port, "POST", "/api/say", "{\"session\":\"" + session + "\",\"text\":\"" + text + "\"}").status;
}

TEST(Restart, SessionsAndHistoriesOutliveTheProcess) {
  const struct {
    const char* how;
    int signal;
  } cases[] = {{"stopped", SIGTERM}, {"killed once the file was written", SIGKILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    auto tom = UserInRoom(server, "tom", kLobby);
    const std::string amy = ApiLogon(server.HttpPort(), "amy");
    ASSERT_FALSE(amy.empty());
    ASSERT_EQ(ApiCall(server.HttpPort(), "POST", "/api/enter",
                      "{\"session\":\"" + amy + "\",\"room\":\"" + U8(u8"大厅") + "\"}").status, 200);
    std::string lastId;
    {
      EventStream stream(server, amy);
      tom->Say("L1E");
      EXPECT_EQ(ApiSay(server.HttpPort(), amy, "L2E"), 204);
      tom->Say("L3E");
      stream.WaitFor("L3E");
      lastId = stream.LastId();
    }
    ASSERT_TRUE(StateFileHolds(server, "L3E"));
    server.Stop(c.signal);
    ASSERT_TRUE(server.Start());

    // The same sessions go on: the classic form and the API.
    EventStream back(server, amy, lastId);
    const std::string said = tom->Say("L4E");
    EXPECT_EQ(said.find(kInvalidSession), std::string::npos) << said;
    EXPECT_EQ(ApiSay(server.HttpPort(), amy, "L5E"), 204);
    const std::vector<Event> resumed = Events(back.WaitFor("L5E"));
    ASSERT_FALSE(resumed.empty()) << back.Text();
    EXPECT_EQ(resumed[0].type, "line") << "resumed from its Last-Event-ID, no reset";
    EXPECT_EQ(Numbers(resumed), "4,5,") << "nothing lost, nothing twice";
    // The room's history is back for a stream that starts afresh.
    EventStream fresh(server, amy);
    EXPECT_EQ(Numbers(Events(fresh.WaitFor("L5E"))), "1,2,3,4,5,");
    EXPECT_EQ(ApiCall(server.HttpPort(), "GET", "/api/online?session=" + amy).status, 200);
  }
}

TEST(Restart, TheIdleTimeOutStillEndsKeptSessions) {
  ServerProcess server("[network]\nsession_timeout = 2\n");
  ASSERT_TRUE(server.Start());
  const std::string amy = ApiLogon(server.HttpPort(), "amy");
  ASSERT_FALSE(amy.empty());
  ASSERT_TRUE(StateFileHolds(server, amy));
  server.Stop(SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // idle longer than the time-out, while down
  ASSERT_TRUE(server.Start());
  // The idle sweep runs at most every 20 seconds, the first one 20 s after
  // the start; every call that names the session renews it, so ask once.
  std::this_thread::sleep_for(std::chrono::seconds(22));
  const bool ended = ApiCall(server.HttpPort(), "GET", "/api/online?session=" + amy).status == 401;
  EXPECT_TRUE(ended) << "a kept session still ends when it was idle too long";
}

// SIGTERM drains: every event stream is told to come back ("restart"),
// every classic frame gets the line that brings it back, and the process
// ends within [network] drain_seconds.
TEST(Restart, AStopTellsEveryStreamToComeBack) {
  ServerProcess server("[network]\ndrain_seconds = 2\n");
  ASSERT_TRUE(server.Start());
  auto tom = UserInRoom(server, "tom", kLobby);
  const std::string amy = ApiLogon(server.HttpPort(), "amy");
  ASSERT_EQ(ApiCall(server.HttpPort(), "POST", "/api/enter",
                    "{\"session\":\"" + amy + "\",\"room\":\"" + U8(u8"大厅") + "\"}").status, 200);
  EventStream stream(server, amy);
  stream.WaitFor("event: reset");
  const auto before = std::chrono::steady_clock::now();
  ::kill(server.Pid(), SIGTERM);
  EXPECT_TRUE(stream.Closed(3000));
  const ChatUser::StreamEnd frame = tom->ReadUntilClose(3000);
  EXPECT_GE(server.WaitForExit(std::chrono::seconds(3)), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  EXPECT_LT(took.count(), 2000) << "within drain_seconds";

  const std::vector<Event> events = Events(stream.Text());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().type, "bye");
  EXPECT_EQ(events.back().data, "{\"reason\":\"restart\"}");
  EXPECT_TRUE(frame.closed);
  EXPECT_NE(frame.text.find(kClassicRestartScript), std::string::npos) << frame.text;
}

}  // namespace
