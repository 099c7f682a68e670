// The event stream (GET /events) through the real server: what it starts
// with, how a client that comes back with its Last-Event-ID resumes, and
// how it lives beside the message frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <vector>

#include "support/api_client.h"
#include "support/chat_client.h"
#include "support/event_stream_client.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/site_files.h"

namespace {

const std::string kLobby = "大厅";
const std::string kTalk = "谈天说地";

// Each line is "L<n>E" for n from first to last inclusive, so SayLines(*tom, 4, 5) says L4E then
// L5E. The closing E keeps a wait for "L1E" from being met by "L10E" or "L11E".
void SayLines(ChatUser& user, int first, int last) {
  for (int n = first; n <= last; ++n) user.Say("L" + std::to_string(n) + "E");
}

TEST(EventStream, ResumesWithExactlyTheMissedLines) {
  ServerProcess server;
  ASSERT_TRUE(server.Start());
  auto tom = UserInRoom(server, "tom", kLobby);
  auto bob = UserInRoom(server, "bob", kLobby);
  // Unlike UserInRoom, which opens a message frame, ann only joins, so here her lines reach her
  // through the event streams alone.
  ChatUser ann(server, "ann");
  ann.Join(kLobby);
  SayLines(*tom, 1, 3);
  std::string lastId;
  {
    EventStream stream(server, ann.Session());
    const std::string text = stream.WaitFor("L3E");
    EXPECT_NE(text.find("\r\nContent-Type: text/event-stream; charset=utf-8\r\n"), std::string::npos) << text;
    const std::vector<Event> events = Events(text);
    ASSERT_FALSE(events.empty()) << text;
    EXPECT_EQ(events[0].type, "reset") << "a stream without a position starts with one";
    EXPECT_EQ(Numbers(events), "1,2,3,") << "then the room's latest lines";
    SayLines(*tom, 4, 5);
    EXPECT_EQ(Numbers(Events(stream.WaitFor("L5E"))), "1,2,3,4,5,") << "then live ones";
    // The id of the last event she received; it is sent back as the Last-Event-ID of the stream
    // opened below.
    lastId = stream.LastId();
  }
  // Gone for a while: lines are said, one of them to bob alone.
  SayLines(*tom, 6, 7);
  // L8E goes to bob alone, so ann's resumed stream must skip it, which leaves "6,7,9,10,".
  tom->Say("L8E", {{"towho", "bob"}, {"towhoway", "private"}});
  SayLines(*tom, 9, 10);
  // Waiting until tom hears L10E makes sure all the lines are said before ann comes back.
  tom->WaitFor("L10E");
  EventStream back(server, ann.Session(), lastId);
  const std::vector<Event> missed = Events(back.WaitFor("L10E"));
  ASSERT_FALSE(missed.empty());
  EXPECT_EQ(missed[0].type, "line") << "no reset when the position is resumed";
  EXPECT_EQ(Numbers(missed), "6,7,9,10,") << "exactly the missed lines she may see";
  SayLines(*tom, 11, 11);
  EXPECT_EQ(Numbers(Events(back.WaitFor("L11E"))), "6,7,9,10,11,");
  EXPECT_NE(back.Text().find(U8(u8"\"room\":\"大厅\"")), std::string::npos) << "UTF-8 JSON";
}

TEST(EventStream, ResetsWhenThePositionCannotBeResumed) {
  // The room keeps only 5 lines, so after L1E to L10E only 6 to 10 are left to send.
  ServerProcess server("[general]\nhistory_lines = 5\n");
  ASSERT_TRUE(server.Start());
  auto tom = UserInRoom(server, "tom", kLobby);
  ChatUser ann(server, "ann");
  ann.Join(kLobby);
  SayLines(*tom, 1, 2);
  std::string epoch;
  std::string firstId;
  {
    EventStream stream(server, ann.Session());
    stream.WaitFor("L2E");
    firstId = stream.LastId();
    // An id is read as "<epoch>-<offset>". Cutting at the last hyphen keeps the epoch, so an id
    // "abc-2" gives "abc".
    epoch = firstId.substr(0, firstId.rfind('-'));
  }
  SayLines(*tom, 3, 10);  // more than the room keeps
  tom->WaitFor("L10E");
  const struct {
    const char* why;
    std::string lastEventId;
  } cases[] = {
      {"the gap is older than the history", firstId},
      {"another life of the room", "0123456789ab-3"},
      {"an offset the room has not reached", epoch + "-999"},
      {"no id of ours", "what?"},
  };
  // Every case opens a fresh stream with a position the server cannot resume, and each must get a
  // reset carrying the room's current epoch.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EventStream stream(server, ann.Session(), c.lastEventId);
    const std::vector<Event> events = Events(stream.WaitFor("L10E"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].type, "reset");
    EXPECT_NE(events[0].data.find("\"epoch\":\"" + epoch + "\""), std::string::npos) << events[0].data;
    EXPECT_EQ(Numbers(events), "6,7,8,9,10,") << "then the latest lines";
  }
}

TEST(EventStream, LivesBesideTheFrameAndFollowsItsUser) {
  ServerProcess server;
  ASSERT_TRUE(server.Start());
  auto tom = UserInRoom(server, "tom", kLobby);
  auto ann = UserInRoom(server, "ann", kLobby);  // her frame is open
  EventStream first(server, ann->Session());
  // Reads the stream's start so that it is open before L1E is said.
  first.Drain(200);
  SayLines(*tom, 1, 1);
  EXPECT_NE(ann->WaitFor("L1E").find("L1E"), std::string::npos) << "the frame hears the line";
  EXPECT_EQ(Numbers(Events(first.WaitFor("L1E"))), "1,") << "and so does the stream";

  // A second event stream replaces the first; the frame stays.
  EventStream second(server, ann->Session());
  second.Drain(200);
  // The server ends the first stream once a second one opens for the same session, and its last
  // event is a bye.
  EXPECT_TRUE(first.Closed(3000));
  const std::vector<Event> ended = Events(first.Text());
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.back().type, "bye") << first.Text();
  SayLines(*tom, 2, 2);
  EXPECT_NE(ann->WaitFor("L2E").find("L2E"), std::string::npos);
  // WaitFor returns all the text so far. The second stream opened after L1E was said, so it got
  // L1E from the room's history.
  EXPECT_EQ(Numbers(Events(second.WaitFor("L2E"))), "1,2,");

  // She changes rooms: the stream resets to the new room.
  ann->Join(kTalk);
  // This is the wire form of a reset event whose data names the new room.
  const std::string resetThere = "event: reset\ndata: {\"room\":\"" + U8(u8"谈天说地") + "\"";
  EXPECT_NE(second.WaitFor(resetThere).find(resetThere), std::string::npos) << second.Text();
  SayLines(*tom, 3, 3);
  // L3E is said in the lobby after ann left it, so her stream's text still holds only 1 and 2.
  EXPECT_EQ(Numbers(Events(second.Drain(300))), "1,2,") << "the lobby's lines no longer reach her";
}

TEST(EventStream, KeepAliveAndByeWhenTheSessionEnds) {
  ServerProcess server("[network]\nkeepalive_seconds = 1\n");
  ASSERT_TRUE(server.Start());
  ChatUser ann(server, "ann");
  ann.Join(kLobby);
  EventStream stream(server, ann.Session());
  const std::string ping = "event: ping\ndata: {\"every\":1}\n\n";
  // With keepalive_seconds = 1, a wait of 3.5 seconds leaves room for more than one interval. The
  // ping's "every" repeats that setting.
  EXPECT_NE(stream.WaitFor(ping, 3500).find(ping), std::string::npos)
      << "a quiet stream gets a ping its page sees, with its interval";
  // Logging out ends the session, which must close its stream with a bye that gives a reason.
  ann.Get("/logout?session=" + ann.Session());
  EXPECT_TRUE(stream.Closed(3000)) << "the stream closes with its session";
  const std::vector<Event> events = Events(stream.Text());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().type, "bye");
  EXPECT_NE(events.back().data.find("\"reason\":\""), std::string::npos) << events.back().data;

  EventStream unknown(server, "nosuchsession");
  const std::string refused = unknown.WaitFor("}");
  // rfind at position 0 is a prefix test: the reply's status line must be a 4xx.
  EXPECT_EQ(refused.rfind("HTTP/1.1 4", 0), 0u) << "no stream for an unknown session: " << refused;
  EXPECT_EQ(refused.find("text/event-stream"), std::string::npos) << refused;
}

// What managers do is said as typed events: who did what to whom, and why.
// A kicked user's stream says why it ends; a refused command's reply is its
// text, not its sender. The classic frame shows the lines as before.
TEST(EventStream, KicksLocksAndRefusalsAreTypedEvents) {
  ServerProcess server;
  // Only boss manages the lobby, so ann's /kick and /lockroom below are refused.
  server.Dir().Write("managerlist.txt", "boss:" + kLobby + "\n");
  ASSERT_TRUE(server.Start());
  auto boss = UserInRoom(server, "boss", kLobby);
  ChatUser ann(server, "ann");
  ann.Join(kLobby);
  ChatUser bob(server, "bob");
  bob.Join(kLobby);
  EventStream annStream(server, ann.Session());
  EventStream bobStream(server, bob.Session());
  // Waiting for each reset ensures both streams are open before any command is sent.
  annStream.WaitFor("event: reset");
  bobStream.WaitFor("event: reset");

  ann.Say("/kick bob");
  // The refusal comes from no sender, and its text is the system line. The expected string stops
  // partway through the reason, so only the reason's start must match.
  const std::string refusedKick = U8(u8"\"from\":\"\",\"fromNode\":\"node1\",\"to\":\"ann\",\"private\":false,\"action\":\"\",\"says\":\"\","
                                     u8"\"colour\":\"#FF0000\",\"text\":\"系统: 你不是本聊天室的管理员或者踢人方法不对,"
                                     u8"命令与用户名之间应用英文空格。\",\"event\":{\"kind\":\"refused\",\"actor\":\"ann\","
                                     u8"\"target\":\"bob\",\"reason\":\"你不是本聊天室的管理员");
  EXPECT_NE(annStream.WaitFor(refusedKick).find(refusedKick), std::string::npos) << annStream.Text();
  ann.Say("/lockroom " + kLobby);
  const std::string refusedLock = U8(u8"\"event\":{\"kind\":\"refused\",\"actor\":\"ann\",\"target\":\"大厅\","
                                     u8"\"reason\":\"对不起,你不是(大厅)的管理员,锁定失败。\"}");
  EXPECT_NE(annStream.WaitFor(refusedLock).find(refusedLock), std::string::npos) << annStream.Text();

  boss->Say("/kick bob");
  const std::string kickEvent = U8(u8"\"text\":\"管理员boss: (bob)因为言语不太文明被踢出,五分钟后可以再登录\","
                                   u8"\"event\":{\"kind\":\"kick\",\"actor\":\"boss\",\"target\":\"bob\","
                                   u8"\"reason\":\"您因为言语不太文明被管理员踢出，五分钟后可以再登录。\"}");
  const std::string seen = annStream.WaitFor(kickEvent);
  EXPECT_NE(seen.find(kickEvent), std::string::npos) << seen;
  // The kick is an event of kind system, not a chat line spoken by "管理员boss".
  EXPECT_NE(seen.find(U8(u8"\"kind\":\"system\",\"time\"")), std::string::npos) << "not a chat line from \"管理员boss: (\"";
  // The kicked user's stream closes, and its final bye carries the same reason as the kick event.
  EXPECT_TRUE(bobStream.Closed(3000));
  const std::vector<Event> bobEvents = Events(bobStream.Text());
  ASSERT_FALSE(bobEvents.empty());
  EXPECT_EQ(bobEvents.back().type, "bye");
  EXPECT_EQ(bobEvents.back().data, U8(u8"{\"reason\":\"您因为言语不太文明被管理员踢出，五分钟后可以再登录。\"}"));
  // Boss's classic frame still gets the kick as a red HTML line.
  EXPECT_NE(boss->WaitFor("五分钟").find("<font color=#FF0000>管理员boss: (bob)因为言语不太文明被踢出,五分钟后可以再登录"),
            std::string::npos)
      << "the classic frame's line as it was";
}

}  // namespace
