// The state kept across a restart as text: a session and a room with its
// lines read back as they were written, whatever bytes their fields hold.
#include <gtest/gtest.h>

#include "chat/chat_state.h"

namespace {

TEST(ChatStateText, ReadsBackWhatItWrote) {
  ChatState state;
  state.clean = true;
  // The room's name holds a tab and Chinese bytes, so a round trip shows that a tab inside a field
  // survives a text form whose fields are themselves split by tabs, as the records read at 57
  // show.
  StoredRoom room{"小屋\ttab", "技术", "bg.gif", "tom", false, true, {}};
  room.history.epoch = "0123456789ab";
  room.history.last = {7, 0};
  room.history.forgotten = {5, 0};
  auto line = std::make_shared<ChatEvent>();
  line->room = room.name;
  line->sender = "tom";
  line->says = "说";
  // A backslash, a newline and a carriage return in one field: each must come back as itself and
  // not end the record or split it.
  line->text = "a\\b\nc\rd";
  line->time = 1765400000;
  line->spoken = true;
  line->actions = {{"批准", "/authorize ann:n1 小屋"}};
  line->happened = SystemAction{"kick", "tom", "ann", "why"};
  // Both history lines point at one event, and both must still be there when read back, as the
  // size check at 38 requires.
  room.history.lines.push_back(HistoryLine{{6, 0}, line});
  room.history.lines.push_back(HistoryLine{{7, 0}, line});
  state.rooms.push_back(room);
  // One ignored name holds a tab, so a list inside a field has to keep its entries apart.
  state.sessions.push_back(StoredSession{"s1", "ann", "n1", "red", "::1", room.name, 3, false, true, 1765400001,
                                         {"bob", "x\ty"}});

  const ChatState back = ParseChatState(ChatStateText(state));
  EXPECT_TRUE(back.clean);
  ASSERT_EQ(back.rooms.size(), 1u);
  EXPECT_EQ(back.rooms[0].name, room.name);
  EXPECT_TRUE(back.rooms[0].locked);
  EXPECT_EQ(back.rooms[0].history.epoch, "0123456789ab");
  ASSERT_EQ(back.rooms[0].history.lines.size(), 2u);
  const ChatEvent& read = *back.rooms[0].history.lines[1].event;
  EXPECT_EQ(read.text, line->text);
  EXPECT_EQ(read.time, line->time);
  ASSERT_EQ(read.actions.size(), 1u);
  EXPECT_EQ(read.actions[0].command, "/authorize ann:n1 小屋");
  ASSERT_TRUE(read.happened.has_value());
  EXPECT_EQ(read.happened->target, "ann");
  ASSERT_EQ(back.sessions.size(), 1u);
  const StoredSession& session = back.sessions[0];
  // Comparing the text of the read session with the text of the written one checks every field the
  // text holds at once.
  EXPECT_EQ(StoredSessionText(session), StoredSessionText(state.sessions[0]));
  EXPECT_EQ(session.room, room.name);
  EXPECT_FALSE(session.approved);
  EXPECT_EQ(session.lastActive, 1765400001);
  EXPECT_EQ(session.ignored, (std::vector<std::string>{"bob", "x\ty"}));
}

TEST(ChatStateText, LeavesOutWhatItCannotRead) {
  // Without the "chatstate1" header nothing is read, even lines that look like sessions.
  EXPECT_TRUE(ParseChatState("something else\nsession1\ts1\n").sessions.empty()) << "not a state file";
  // "running" in place of a clean mark leaves clean false; the first session line stops after its
  // second field, so only s2 is kept.
  const ChatState state = ParseChatState("chatstate1\trunning\nsession1\ts1\tann\nsession1\ts2\tbob\tn1\tred\t::1\t\t0\t1\t0\t5\n");
  EXPECT_FALSE(state.clean);
  ASSERT_EQ(state.sessions.size(), 1u) << "a torn session is left out";
  EXPECT_EQ(state.sessions[0].id, "s2");
  // The same fields as s2, but with "level" where a number is due, so the whole session is
  // refused.
  EXPECT_TRUE(ParseStoredSession("session1\ts3\tbob\tn1\tred\t::1\t\tlevel\t1\t0\t5").has_value() == false);
}

}  // namespace
