// A user's words reach the event stream (the API and the phone client) as
// he typed them, while the classic frame shows them cleaned as it always
// did ('%' '$', '&' '-', '<' '(', '>' ')'), byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/gbk_utf8.h"
#include "foundation/json.h"
#include "support/api_client.h"
#include "support/chat_client.h"
#include "support/event_stream_client.h"
#include "support/server_process.h"

namespace {

const std::string kLobby = "大厅";

// The JSON of the stream's line event whose text holds the marker.
CJsonValue LineWith(EventStream& stream, const std::string& marker) {
  stream.WaitFor(marker);
  for (const Event& event : Events(stream.Text())) {
    if (event.type == "line" && event.data.find(marker) != std::string::npos) {
      if (auto json = ParseJson(event.data)) return *json;
    }
  }
  return CJsonValue();
}

std::string Member(const CJsonValue& line, const char* key) {
  const CJsonValue* value = line.Find(key);
  return value != nullptr && value->Is(CJsonValue::Type::kString) ? value->AsString() : "(none)";
}

struct Typed {
  std::string typed;    // GB2312, as the form sends it
  std::string classic;  // what the classic frame shows after "说: </font>"
};

const Typed kLines[] = {
    {"打折50% T1", "打折50$ T1"},
    {"A&B T2", "A-B T2"},
    {"a<3 1>0 T3", "a(3 1)0 T3"},
    {"<b>bold</b> &lt; T4", "(b)bold(/b) -lt; T4"},
};

class TypedText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    m_ann = UserInRoom(m_server, "ann", kLobby);
    m_tom = UserInRoom(m_server, "tom", kLobby);
    m_stream = std::make_unique<EventStream>(m_server, m_ann->Session());
    m_ann->Drain();
  }

  ServerProcess m_server;
  std::unique_ptr<ChatUser> m_ann;
  std::unique_ptr<ChatUser> m_tom;
  std::unique_ptr<EventStream> m_stream;
};

TEST_F(TypedText, TheStreamShowsWhatWasTypedAndTheFrameWhatItAlwaysShowed) {
  for (const Typed& c : kLines) {
    m_tom->Say(c.typed, {{"UserAction", "<i>%"}});
    const std::string marker = c.typed.substr(c.typed.size() - 2);
    EXPECT_NE(m_ann->WaitFor(marker).find("<font color=#000000>(i)$说: </font>" + c.classic + "</font><BR>"),
              std::string::npos)
        << c.classic;
    const CJsonValue line = LineWith(*m_stream, marker);
    EXPECT_EQ(Member(line, "text"), Utf8FromGbk(c.typed)) << c.classic;
    EXPECT_EQ(Member(line, "action"), "<i>%");
  }
  // The room's history keeps the words as typed: a frame opened later shows
  // them cleaned, a stream opened later as typed.
  ChatUser bob(m_server, "bob");
  bob.Join(kLobby);
  std::string history = bob.OpenStream(kLobby);
  if (history.find("T4") == std::string::npos) history += bob.WaitFor("T4");
  for (const Typed& c : kLines) {
    EXPECT_NE(history.find("<font color=#000000>(i)$说: </font>" + c.classic + "</font><BR>"), std::string::npos)
        << c.classic;
  }
  EventStream later(m_server, bob.Session());
  EXPECT_EQ(Member(LineWith(later, "T3"), "text"), "a<3 1>0 T3");
}

TEST_F(TypedText, PrivateLinesAndPagesToo) {
  m_tom->Say("50% & <more> P1", {{"towho", "ann"}, {"towhoway", "private"}});
  EXPECT_NE(m_ann->WaitFor("P1").find("说: </font>50$ - (more) P1</font><BR>"), std::string::npos);
  EXPECT_EQ(Member(LineWith(*m_stream, "P1"), "text"), "50% & <more> P1");

  m_tom->Say("/message ann 50% & <more> P2");
  EXPECT_NE(m_ann->WaitFor("P2").find("内容: 50$ - (more) P2<font size=2 color=Fuchsia>(大厅)-->(大厅)</font>"),
            std::string::npos);
  EXPECT_EQ(Member(LineWith(*m_stream, "P2"), "text"), U8(u8"内容: 50% & <more> P2(大厅)-->(大厅)"));
}

TEST_F(TypedText, ALineFromTheApiIsShownAsTyped) {
  CJsonWriter say;
  say.BeginObject().Key("session").String(m_tom->Session()).Key("text").String(U8(u8"打折50% a<3 1>0 A&B A1"));
  say.EndObject();
  ASSERT_EQ(ApiCall(m_server.HttpPort(), "POST", "/api/say", say.Text()).status, 204);
  EXPECT_NE(m_ann->WaitFor("A1").find("说: </font>打折50$ a(3 1)0 A-B A1</font><BR>"), std::string::npos);
  EXPECT_EQ(Member(LineWith(*m_stream, "A1"), "text"), U8(u8"打折50% a<3 1>0 A&B A1"));
}

}  // namespace
