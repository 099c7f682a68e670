// Three real nodes linked over a private redis-server: lines, rooms,
// sanctions, room locks, accounts and their passwords cross nodes; nodes
// that die or stop, and Redis going away, are survived.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include "html/page.h"
#include "nodelink/node_record.h"
#include "support/chat_client.h"
#include "support/event_stream_client.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/redis_process.h"
#include "support/server_process.h"
#include "support/site_files.h"
#include "support/tool_process.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Default room for InRoom, Online and Lists when none is given, and the room most tests speak in.
const std::string kLobby = "大厅";

// The whole rendered line of a stream's text that holds the words.
std::string LineWith(const std::string& stream, const std::string& words) {
  // Only the first occurrence of the words counts, so text that appears twice in a stream yields
  // the line of the earliest one.
  const size_t at = stream.find(words);
  if (at == std::string::npos) return "";
  // rfind from `at` looks for a marker starting at or before the words, so the line holding them
  // is taken, not a later one.
  const size_t start = stream.rfind("<font color= #ff0000", at);  // every marked line starts so
  const size_t end = stream.find("<BR>", at);
  if (start == std::string::npos || end == std::string::npos) return "";
  // The slice runs from the marker through the newline after "<BR>". If no newline follows, npos +
  // 1 wraps to 0, the unsigned count becomes huge, and substr returns the rest of the stream from
  // the marker.
  return stream.substr(start, stream.find('\n', end) + 1 - start);
}

// Each test gets its own Redis process and three nodes started in SetUp. A, B and C are the first
// three entries of m_nodes, in start order.
class Cluster : public ::testing::Test {
 protected:
  void SetUp() override {
    // Redis must be up first because StartNode waits for each node's console to report its Redis
    // connection; an ASSERT failing here stops the test before any node starts.
    ASSERT_TRUE(m_redis.Start());
    for (const char* id : {"nodeA", "nodeB", "nodeC"}) ASSERT_TRUE(StartNode(id));
  }

  std::string NodeIni(const std::string& id) const {
    // m_redis.IniLines() is spliced in after history_lines, so whatever it yields comes before
    // block_ms and the [user_database] header.
    return "[general]\nnodeid = " + id + "\nifconnect = 1\nhistory_lines = 50\n" + m_redis.IniLines() +
           "block_ms = 200\n[user_database]\nhash_memory_kib = 8\nhash_passes = 1\n";
  }
  bool StartNode(const std::string& id) {
    // The node goes into m_nodes before it starts, so a failed start is still held there, and a
    // node started later, such as nodeD, lands at back().
    m_nodes.push_back(std::make_unique<ServerProcess>(NodeIni(id)));
    ServerProcess& node = *m_nodes.back();
    // Fails when the process does not start or the connection line does not show within five
    // seconds.
    return node.Start() && node.WaitForConsole("node link: connected to Redis", 5s);
  }
  // Valid only after SetUp has started all three; the index order is the order of the ids in
  // SetUp.
  ServerProcess& A() { return *m_nodes[0]; }
  ServerProcess& B() { return *m_nodes[1]; }
  ServerProcess& C() { return *m_nodes[2]; }

  // A user of that node in the room, with his message frame open.
  std::unique_ptr<ChatUser> InRoom(ServerProcess& node, const std::string& name, const std::string& room = kLobby) {
    auto user = std::make_unique<ChatUser>(node, name);
    // EXPECT rather than ASSERT: a failed logon is recorded with the name, and the user is still
    // returned and driven through the join.
    EXPECT_TRUE(user->LoggedOn()) << name;
    user->Join(room);
    // The message frame is opened after the join, so it is the stream of the room just joined.
    user->OpenStream(room);
    return user;
  }
  // Whom the viewer's online list offers ("name:node"), on his node.
  static std::string Online(const ChatUser& viewer, ServerProcess& node, const std::string& room = kLobby) {
    // The room is URL-encoded because room names here are not ASCII; the viewer's session decides
    // whose view of the list is fetched.
    const std::string page = HttpGet(node.HttpPort(), "/online?session=" + viewer.Session() + "&RoomName=" + UrlEncode(room));
    std::string names;
    const std::regex chosen("choose\\('([^']*)'\\)");
    for (auto match = std::sregex_iterator(page.begin(), page.end(), chosen); match != std::sregex_iterator(); ++match) {
      // Each name gets a trailing space, e.g. choose('tom:nodeA') and choose('ann:nodeB') give
      // "tom:nodeA ann:nodeB ", so Lists matches an entry's end and "ann:nodeB" does not match
      // "ann:nodeBx ".
      names += (*match)[1].str() + " ";
    }
    return names;
  }
  static bool Lists(const ChatUser& viewer, ServerProcess& node, const std::string& who,
                    const std::string& room = kLobby) {
    return Online(viewer, node, room).find(who + " ") != std::string::npos;
  }
  std::string Template(ServerProcess& node, const std::string& name) {
    // A node's whole answer is expected to equal the standard head followed by its htdocs file in
    // template form; tests compare entire responses against this.
    return kStandardHead + AsTemplate(ReadWholeFile(node.Dir().File("htdocs/" + name)));
  }

  // Members are destroyed in reverse order, so the nodes in m_nodes go down while the Redis
  // process declared before them still exists.
  RedisProcess m_redis;
  std::vector<std::unique_ptr<ServerProcess>> m_nodes;
};

TEST_F(Cluster, PublicLineReachesEveryNodeAsALocalLineRenders) {
  // amy, on the sender's node, gives the local rendering. bob on C must get it byte for byte, and
  // ann, the line's towho, gets it with the first △ turned into ▲.
  auto tom = InRoom(A(), "tom");
  auto amy = InRoom(A(), "amy");
  auto ann = InRoom(B(), "ann");
  auto bob = InRoom(C(), "bob");
  tom->Say("hi <b> & 100%", {{"towho", "ann:nodeB"}});
  const std::string local = LineWith(amy->WaitFor("100$"), "100$");
  ASSERT_NE(local.find("△"), std::string::npos) << local;
  EXPECT_NE(local.find("choose('tom:nodeA')"), std::string::npos) << local;
  EXPECT_EQ(LineWith(bob->WaitFor("100$"), "100$"), local);
  std::string marked = local;
  // replace changes only the first △ in the line.
  marked.replace(marked.find("△"), std::string("△").size(), "▲");
  EXPECT_EQ(LineWith(ann->WaitFor("100$"), "100$"), marked);
  // Draining bob's stream for half a second after the line arrived catches a copy delivered twice
  // by the link.
  EXPECT_EQ(Count(bob->Drain(500), "100$"), 0u) << "each line arrives once";
}

TEST_F(Cluster, PrivateLinesAndPagesReachOnlyTheirAddresseeOnAnotherNode) {
  auto tom = InRoom(A(), "tom");
  auto ann = InRoom(B(), "ann");
  auto bob = InRoom(C(), "bob");
  // Speaking starts only after A's online list shows both remote users as name:node, the same form
  // the towho field uses.
  ASSERT_TRUE(Eventually([&] { return Lists(*tom, A(), "ann:nodeB") && Lists(*tom, A(), "bob:nodeC"); }, 3s))
      << Online(*tom, A());
  tom->Say("just for you", {{"towho", "ann:nodeB"}, {"towhoway", "private"}});
  const std::string own = LineWith(tom->WaitFor("just for you"), "just for you");
  ASSERT_NE(own.find("【密谈】"), std::string::npos) << own;
  EXPECT_EQ(LineWith(ann->WaitFor("just for you"), "just for you"), own);

  // The page names bob alone, without his node, and still has to reach him on C.
  tom->Say("/message bob come here");
  const std::string paged = LineWith(tom->WaitFor("come here"), "come here");
  ASSERT_NE(paged.find("【传呼】"), std::string::npos) << paged;
  EXPECT_EQ(LineWith(bob->WaitFor("come here"), "come here"), paged);
  // Each addressee is checked for the other's message, so a private line or page sent to every
  // node would fail here.
  EXPECT_EQ(bob->Drain(300).find("just for you"), std::string::npos);
  EXPECT_EQ(ann->Drain(300).find("come here"), std::string::npos);
}

TEST_F(Cluster, RoomsMadeOnOneNodeAreListedAndHeardOnTheOthers) {
  auto tom = InRoom(A(), "tom");
  auto ann = InRoom(B(), "ann");
  ASSERT_TRUE(Eventually([&] { return Lists(*tom, A(), "ann:nodeB"); }, 3s));
  // The second word is what the room list's rn parameter selects on: A's list for it must show the
  // new room.
  ann->Say("/join 茶馆 情感");
  EXPECT_NE(tom->WaitFor("创建聊天室(茶馆)").find("ann:nodeB"), std::string::npos)
      << "the creator's room hears it on every node";
  // Polls A's room list for that category, for up to three seconds, until the room made on B
  // shows.
  EXPECT_TRUE(Eventually(
      [&] { return HttpGet(A().HttpPort(), "/roomlist?session=" + tom->Session() + "&rn=" + UrlEncode("情感")).find("茶馆") !=
                   std::string::npos; },
      3s));
  ann->Join("茶馆");
  EXPECT_NE(tom->WaitFor("跳转到聊天室(茶馆)", 1000).find("【公告】"), std::string::npos)
      << "a move is announced on every node";
  // Once ann moves into the new room, A's list for the lobby must drop her.
  EXPECT_TRUE(Eventually([&] { return !Lists(*tom, A(), "ann:nodeB"); }, 3s));
}

TEST_F(Cluster, KicksAndBansMadeOnOneNodeHoldOnTheOthers) {
  // boss makes the hall on A and then joins it, so kicks and bans there are his.
  const std::string hall = "议事厅";
  auto boss = InRoom(A(), "boss");
  boss->Say("/join " + hall);
  boss->Join(hall);
  boss->OpenStream(hall);
  auto vic = std::make_unique<ChatUser>(C(), "vic");
  // vic on C can join only once C's room list shows the hall made on A.
  ASSERT_TRUE(Eventually([&] { return HttpGet(C().HttpPort(), "/roomlist?session=" + vic->Session() + "&rn=" +
                                                                  UrlEncode("其它")).find(hall) != std::string::npos; },
                         3s));
  vic->Join(hall);
  vic->OpenStream(hall);
  // The kick names vic alone, so boss waits until his list on A holds vic's entry for the hall.
  ASSERT_TRUE(Eventually([&] { return Lists(*boss, A(), "vic:nodeC", hall); }, 3s));

  boss->Say("/kick vic");
  EXPECT_NE(vic->WaitFor("被踢出").find("vic)因为言语不太文明被踢出,五分钟后可以再登录"), std::string::npos)
      << "the kicked user reads it on his own node";
  auto eve = InRoom(C(), "eve", hall);
  EXPECT_TRUE(Eventually([&] { return !Lists(*eve, C(), "vic:nodeC", hall); }, 3s)) << Online(*eve, C(), hall);
  // After the kick, vic's own logon at C is turned away with the kicked page, not merely dropped
  // from the list.
  EXPECT_EQ(HttpPost(C().HttpPort(), "/logon", "username=vic&password=pw"), Template(C(), "kicked.html"));

  ASSERT_TRUE(Eventually([&] { return Lists(*boss, A(), "eve:nodeC", hall); }, 3s));
  boss->Say("/ban eve");
  // A different name from the same address is refused on C, so the ban made on A holds by address
  // there.
  EXPECT_TRUE(Eventually(
      [&] { return HttpPost(C().HttpPort(), "/logon", "username=zed&password=pw") == Template(C(), "banned.html"); },
      3s))
      << "eve's address (every test client's) is banned on her node too";
}

// Adds helpers that speak to the nodes' request and answer streams in Redis directly, plus form
// posts that drive the account pages.
class ClusterAccounts : public Cluster {
 protected:
  // A request written as a node would write it; the answer record's fields.
  ParsedRecord Ask(const std::string& record) {
    // The request is written with n = asker and i = run1, as a node named asker would write it, so
    // its answer can be found by that name.
    const std::optional<RedisValue> added =
        m_redis.Command({"XADD", "tolvan:requests", "*", "n", "asker", "i", "run1", "r", record});
    EXPECT_TRUE(added && !added->IsError());
    return AnswerTo(record, 5s);
  }
  ParsedRecord AnswerTo(const std::string& record, std::chrono::milliseconds limit) {
    ParsedRecord answer;
    // The record must parse: its SN field is read without a check, and it is what ties an answer
    // to this request.
    const std::string serial = ParseNodeRecord(record)->Get("SN");
    Eventually(
        [&] {
          const std::optional<RedisValue> events = m_redis.Command({"XRANGE", "tolvan:events", "-", "+"});
          // The whole events stream is read on each poll; a failed command counts as an empty
          // stream.
          for (const RedisValue& entry : events ? events->elements : std::vector<RedisValue>()) {
            const auto fields = entry.elements[1].AsPairs();
            // Entries with fewer than five fields, or whose third field's value is not asker,
            // belong to someone else and are skipped.
            if (fields.size() < 5 || fields[2].second != "asker") continue;
            const std::optional<ParsedRecord> parsed = ParseNodeRecord(fields.back().second);
            // The answer record is the last field's value; when several carry the same serial, the
            // later one wins.
            if (parsed && parsed->Get("SN") == serial) answer = *parsed;
          }
          return !answer.type.empty();
        },
        limit);
    return answer;
  }
  // Name and password go into the body as given; callers URL-encode names that are not ASCII.
  std::string LogOn(ServerProcess& node, const std::string& name, const std::string& password) {
    return HttpPost(node.HttpPort(), "/logon", "username=" + name + "&password=" + password);
  }
  // A successful logon is recognised by the room-list link in the answer; failure pages are
  // compared whole elsewhere.
  static bool LoggedOn(const std::string& answer) { return answer.find("/roomlist?rn=") != std::string::npos; }
  // Always changes tom's password, repeating the new one in both confirmation fields.
  std::string ChangePassword(ServerProcess& node, const std::string& old, const std::string& fresh) {
    return HttpPost(node.HttpPort(), "/changepassword",
                    "username=tom&password=" + old + "&password2=" + fresh + "&password3=" + fresh);
  }
  std::string AskQuestion(ServerProcess& node, const std::string& name) {
    return HttpPost(node.HttpPort(), "/Modify_Second", "username=" + UrlEncode(name));
  }
  // Email and birthday are fixed to t@x (sent as t%40x) and 1990-01-02, so they match only the
  // security data the recovery tests store.
  std::string Recover(ServerProcess& node, const std::string& answer, const std::string& fresh) {
    return HttpPost(node.HttpPort(), "/changepass2",
                    "username=tom&email=t%40x&birthday=1990-01-02&answer=" + UrlEncode(answer) + "&password=" + fresh);
  }
  // Each test builds its own fixture, so serials start at 1000 per test. Each call returns the
  // current value and then increments, so records built in one test never share an SN.
  int m_serial = 1000;
  std::string Serial() { return std::to_string(m_serial++); }
};

TEST_F(ClusterAccounts, AnAccountMadeOnOneNodeServesEveryNode) {
  EXPECT_NE(HttpPost(A().HttpPort(), "/register", "username=tom&password=pw").find("注册成功"), std::string::npos);
  // The refusal comes from a different node than the one where "tom" registered.
  EXPECT_NE(HttpPost(B().HttpPort(), "/register", "username=Tom&password=xx").find("名字已经被用"), std::string::npos)
      << "names are one account whatever their letter case";
  EXPECT_TRUE(LoggedOn(LogOn(C(), "tom", "pw")));
  // A wrong password and an unknown name get the same page.
  EXPECT_EQ(LogOn(B(), "tom", "wrong"), Template(B(), "nameerror.html"));
  EXPECT_EQ(LogOn(B(), "nobody", "pw"), Template(B(), "nameerror.html"));
  const std::optional<RedisValue> stored = m_redis.Command({"HGET", "tolvan:account:tom", "pw"});
  ASSERT_TRUE(stored);
  // rfind at position 0 checks only a prefix: the stored value must begin with $argon2id$.
  EXPECT_EQ(stored->text.rfind("$argon2id$", 0), 0u) << "the password is kept as a hash";
}

// Characters whose trail bytes are 'A' and 'a' (81 41 and 81 61) are two
// accounts. An account the older folding kept under another character's
// key (C8 41 under C8 61) moves to its own key when either name asks.
TEST_F(ClusterAccounts, TrailBytesAreNeverFoldedAndOlderKeysMoveToTheirName) {
  // register and logsOn URL-encode the raw name bytes. name reads a key's stored name field, or ""
  // when the command gives nothing back.
  const auto registers = [&](ServerProcess& node, const std::string& name, const std::string& password) {
    const std::string body = "username=" + UrlEncode(name) + "&password=" + password;
    return HttpPost(node.HttpPort(), "/register", body).find("注册成功") != std::string::npos;
  };
  const auto logsOn = [&](ServerProcess& node, const std::string& name, const std::string& password) {
    return LoggedOn(LogOn(node, UrlEncode(name), password));
  };
  const auto name = [&](const std::string& key) {
    const std::optional<RedisValue> stored = m_redis.Command({"HGET", "tolvan:account:" + key, "name"});
    return stored ? stored->text : std::string();
  };
  // RENAME moves the whole account hash, name field included, under the older key, as that folding
  // would have stored it.
  const auto fileUnderOlderKey = [&](const std::string& account, const std::string& olderKey) {
    m_redis.Command({"RENAME", "tolvan:account:" + account, "tolvan:account:" + olderKey});
  };
  EXPECT_TRUE(registers(A(), "\x81\x41", "first"));
  EXPECT_TRUE(registers(B(), "\x81\x61", "second"));
  // Logging on at a third node with each password checks that the second registration did not
  // overwrite the first.
  EXPECT_TRUE(logsOn(C(), "\x81\x61", "second"));
  EXPECT_FALSE(logsOn(C(), "\x81\x61", "first"));

  ASSERT_TRUE(registers(A(), "\xC8\x41", "pw"));
  fileUnderOlderKey("\xC8\x41", "\xC8\x61");
  // The hash under the older key holds the name C8 41, so a C8 61 logon with its password fails,
  // and the lookup moves the account back to its own key.
  EXPECT_FALSE(logsOn(B(), "\xC8\x61", "pw")) << "the account is another name's";
  EXPECT_EQ(name("\xC8\x41"), "\xC8\x41") << "and it went to its own key";
  // With the older key freed, C8 61 registers as a new account, and both then log on at C.
  EXPECT_TRUE(registers(B(), "\xC8\x61", "pw2"));
  EXPECT_TRUE(logsOn(C(), "\xC8\x41", "pw"));
  EXPECT_TRUE(logsOn(C(), "\xC8\x61", "pw2"));

  ASSERT_TRUE(registers(A(), "\x81\x42", "pw"));
  fileUnderOlderKey("\x81\x42", "\x81\x62");
  // Here the account's own name asks: the logon succeeds through the older key, the hash moves
  // back to its own key, and the older key is left empty.
  EXPECT_TRUE(logsOn(C(), "\x81\x42", "pw")) << "its own name finds it under the older key";
  EXPECT_EQ(name("\x81\x42"), "\x81\x42");
  EXPECT_EQ(name("\x81\x62"), "");
}

TEST_F(ClusterAccounts, PasswordRequestsAreAnsweredFromTheAccounts) {
  ASSERT_NE(HttpPost(A().HttpPort(), "/register", "username=tom&password=pw").find("注册成功"), std::string::npos);
  const auto change = [&](const std::string& old, const std::string& fresh) {
    return BuildNodeRecord(RecordLayout::kPasswordChange, {{"UN", "tom"}, {"PWO", old}, {"PWN", fresh}},
                           std::stoi(Serial()));
  };
  const auto question = [&] {
    return BuildNodeRecord(RecordLayout::kPasswordStep1, {{"UN", "tom"}}, std::stoi(Serial()));
  };
  const auto recover = [&](const std::string& answer, const std::string& fresh) {
    return BuildNodeRecord(RecordLayout::kPasswordStep2,
                           {{"UN", "tom"}, {"EM", "t@x"}, {"BD", "1990"}, {"AN", answer}, {"PW", fresh}},
                           std::stoi(Serial()));
  };
  // ST -2 answers a wrong old password; ST 1 a success.
  EXPECT_EQ(Ask(change("bad", "pw2")).Get("ST"), "-2");
  EXPECT_EQ(Ask(question()).Get("RP"), "htdataerror") << "no security data yet";
  const ParsedRecord changed = Ask(change("pw", "pw2"));
  EXPECT_EQ(changed.Get("ST"), "1");
  // ND in the answer is the asking node's name, the n field that Ask wrote.
  EXPECT_EQ(changed.Get("ND"), "asker");
  EXPECT_TRUE(LoggedOn(LogOn(C(), "tom", "pw2")));
  EXPECT_FALSE(LoggedOn(LogOn(C(), "tom", "pw")));

  // The security data is written into the hash directly, with the answer as plain text; the
  // recovery at 414 accepts it.
  m_redis.Command({"HSET", "tolvan:account:tom", "email", "t@x", "birthday", "1990", "question", "pet?", "answer",
                   "cat"});
  EXPECT_EQ(Ask(question()).Get("RP"), "pet?");
  // A wrong answer gives ST -2 and the right one ST 1; the new password then logs on at B.
  EXPECT_EQ(Ask(recover("dog", "pw3")).Get("ST"), "-2");
  EXPECT_EQ(Ask(recover("cat", "pw3")).Get("ST"), "1");
  EXPECT_TRUE(LoggedOn(LogOn(B(), "tom", "pw3")));
}

// The part of the success page that both page-driven changes and recoveries must contain.
const std::string kPasswordChanged = "修改口令成功，请[<A HREF=\"/logon.html\" TARGET=\"_top\">返回</A>]登录</p>";

TEST_F(ClusterAccounts, APasswordChangedOnOneNodeLogsOnAtAnother) {
  ASSERT_NE(HttpPost(A().HttpPort(), "/register", "username=tom&password=pw").find("注册成功"), std::string::npos);
  // A wrong old password gets the whole passwrong page.
  EXPECT_EQ(ChangePassword(B(), "wrong", "pw2"), Template(B(), "passwrong.html"));
  const std::string changed = ChangePassword(B(), "pw", "pw2");
  EXPECT_NE(changed.find(kPasswordChanged), std::string::npos) << changed;
  // The success page also carries the site title.
  EXPECT_NE(changed.find("<title>聊天天地</title>"), std::string::npos);
  EXPECT_TRUE(LoggedOn(LogOn(C(), "tom", "pw2")));
  EXPECT_FALSE(LoggedOn(LogOn(C(), "tom", "pw")));
}

TEST_F(ClusterAccounts, RecoveryThroughThePagesWithTheSecurityDataInRedis) {
  ASSERT_NE(HttpPost(A().HttpPort(), "/register", "username=tom&password=pw").find("注册成功"), std::string::npos);
  // An unknown name and a known one without security data get the same nouser page.
  EXPECT_EQ(AskQuestion(B(), "nobody"), Template(B(), "nouser.html"));
  EXPECT_EQ(AskQuestion(B(), "tom"), Template(B(), "nouser.html")) << "no security data yet";

  // Fifty bytes of question: the form shows the 48 that end on a whole character.
  const std::string pet = "\"<宠物>\"";
  std::string cat;
  for (int i = 0; i < 21; ++i) cat += "猫";
  // The security data is placed straight into Redis, and the form must show the question escaped
  // and cut.
  m_redis.Command({"HSET", "tolvan:account:tom", "email", "t@x", "birthday", "1990-01-02", "question", pet + cat,
                   "answer", "咪咪"});
  // Asked as "Tom", the form finds tom's account and echoes the name as given in its hidden field.
  const std::string form = AskQuestion(B(), "Tom");
  EXPECT_EQ(form.rfind(kStandardHead + "<html><head>" + std::string(PageHead()) + "<title>修改口令之二</title>", 0), 0u)
      << form;
  EXPECT_NE(form.find("<form name=\"modify\" method=\"POST\" action=\"/changepass2\">"
                      "<input TYPE=\"hidden\" name=\"username\" value=\"Tom\">"),
            std::string::npos)
      << form;
  // Quotes and angle brackets come back as &quot;, &lt; and &gt;. The expected value is the
  // escaped pet followed by cat without its first two bytes.
  EXPECT_NE(form.find("name size=\"12\" value=\"&quot;&lt;宠物&gt;&quot;" + cat.substr(2) + "\">"), std::string::npos)
      << form;

  // Recovery runs on C, a third node.
  EXPECT_EQ(Recover(C(), "狗狗", "pw3"), Template(C(), "wronganswer.html"));
  const std::string recovered = Recover(C(), "咪咪", "pw3");
  EXPECT_NE(recovered.find("<BODY bgcolor=\"#E8E8E8\" background='/image/01.gif' bgproperties=\"fixed\">"),
            std::string::npos);
  EXPECT_NE(recovered.find(kPasswordChanged), std::string::npos) << recovered;
  // The new password is checked at A, the node where tom registered.
  EXPECT_TRUE(LoggedOn(LogOn(A(), "tom", "pw3")));
  EXPECT_FALSE(LoggedOn(LogOn(A(), "tom", "pw")));
}

// Registration through the page keeps the security data in Redis, the
// answer as its hash; another node recovers the account from it.
TEST_F(ClusterAccounts, SecurityDataGivenAtRegistrationRecoversAtAnotherNode) {
  // Email, birthday, question and answer are posted with the registration; the @ and the non-ASCII
  // text are URL-encoded.
  const std::string security = "&email=t%40x&birthday=1990-01-02&question=" + UrlEncode("猫的名字?") +
                               "&answer=" + UrlEncode("咪咪");
  ASSERT_NE(HttpPost(A().HttpPort(), "/register", "username=tom&password=pw" + security).find("注册成功"),
            std::string::npos);
  const std::optional<RedisValue> answer = m_redis.Command({"HGET", "tolvan:account:tom", "answer"});
  ASSERT_TRUE(answer);
  // Unlike the answer written straight into the hash earlier, this one is stored as a hash; the
  // question itself is shown on B as given.
  EXPECT_EQ(answer->text.rfind("$argon2id$", 0), 0u) << "the answer is kept as a hash";
  EXPECT_NE(AskQuestion(B(), "tom").find("value=\"猫的名字?\">"), std::string::npos);
  EXPECT_EQ(Recover(C(), "狗狗", "pw3"), Template(C(), "wronganswer.html"));
  EXPECT_NE(Recover(C(), "咪咪", "pw3").find(kPasswordChanged), std::string::npos);
  EXPECT_TRUE(LoggedOn(LogOn(A(), "tom", "pw3")));
  EXPECT_FALSE(LoggedOn(LogOn(A(), "tom", "pw")));

  // ann registers with an email address only.
  ASSERT_NE(HttpPost(A().HttpPort(), "/register", "username=ann&password=pw&email=a%40x").find("注册成功"),
            std::string::npos);
  EXPECT_EQ(AskQuestion(B(), "ann"), Template(B(), "nouser.html")) << "an e-mail address alone cannot recover";
}

// With the link on, accounts live in Redis alone: the operator's command
// puts the super manager's password there, and no node registers or
// recovers that name.
TEST_F(ClusterAccounts, TheSuperManagersPasswordIsSetInRedisByTheOperator) {
  // Registering the super manager's name in capitals is refused with the include page.
  EXPECT_EQ(HttpPost(B().HttpPort(), "/register", "username=ADMIN&password=pw"), Template(B(), "include.html"));
  EXPECT_FALSE(LoggedOn(LogOn(C(), "admin", "pw")));
  // The tool runs in A's directory with the password on standard input. Its output must mention
  // Redis, and the hash lands under the lowercase key admin although "Admin" was given.
  const ToolRun run = RunTool(A().Dir().Path(), {"-password", "Admin"}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Redis"), std::string::npos) << run.output;
  const std::optional<RedisValue> stored = m_redis.Command({"HGET", "tolvan:account:admin", "pw"});
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->text.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(LoggedOn(LogOn(C(), "admin", "pw")));
  // Even full recovery data in the hash does not make B offer the question for admin.
  m_redis.Command({"HSET", "tolvan:account:admin", "email", "t@x", "birthday", "1990", "question", "pet?", "answer",
                   "cat"});
  EXPECT_EQ(AskQuestion(B(), "admin"), Template(B(), "nouser.html")) << "not even with recovery data";
}

TEST_F(ClusterAccounts, ARequestReadTwiceGetsItsFirstAnswer) {
  // A fixed serial, 77 here and 78 below: these records are built without Serial.
  const std::string record = BuildNodeRecord(RecordLayout::kRegister, {{"UN", "ann"}, {"PW", "pw"}}, 77);
  EXPECT_EQ(Ask(record).Get("ST"), "1");
  // Trimming the events stream to nothing removes the first answer, so the second Ask can only
  // find a new answer to the resent record.
  m_redis.Command({"XTRIM", "tolvan:events", "MAXLEN", "0"});
  EXPECT_EQ(Ask(record).Get("ST"), "1") << "the resent registration is not told the name is taken";
}

TEST_F(ClusterAccounts, ARequestTakenByANodeThatDiedIsAnsweredByAnother) {
  const std::string record = BuildNodeRecord(RecordLayout::kRegister, {{"UN", "ann"}, {"PW", "pw"}}, 78);
  // A node that never comes back takes the request before any other can
  // (one script: the waiting answerers are served after it): it stays pending.
  const std::optional<RedisValue> taken = m_redis.Command(
      {"EVAL",
       "redis.call('XADD', 'tolvan:requests', '*', 'n', 'asker', 'i', 'run1', 'r', ARGV[1]) "
       "return redis.call('XREADGROUP', 'GROUP', 'answerers', 'ghost', 'COUNT', 1, 'STREAMS', 'tolvan:requests', '>')",
       "0", record});
  // A nil reply would mean ghost took nothing, and nothing would be pending for another answerer.
  ASSERT_TRUE(taken && !taken->IsNil() && !taken->IsError()) << (taken ? taken->text : "no reply");
  // Ten seconds rather than Ask's five, because another answerer must pick up the pending entry.
  EXPECT_EQ(AnswerTo(record, 10s).Get("ST"), "1");
}

// With the link on, rooms and managers are given by a manager of
// "pRoomName" (not by [general] ManagerName); a manager's lock holds on
// every node.
TEST_F(Cluster, ALockMadeOnOneNodeMakesANewcomerOnAnotherWait) {
  // admin logs on with the password the tool puts in Redis.
  ASSERT_TRUE(SetPasswordWithTool(A(), "admin", "pw"));
  auto admin = InRoom(A(), "admin");  // the ini's ManagerName
  auto chief = InRoom(A(), "chief");
  auto boss = InRoom(A(), "boss");
  auto bob = InRoom(C(), "bob");
  admin->Say("/setmanager boss " + kLobby);
  // Drain runs with its default wait; no success text may appear for the ini's manager.
  EXPECT_EQ(admin->Drain().find("管理员成功"), std::string::npos) << "the ini's chief rules only a node without the link";

  // chief is appointed for the whole network as another node's SETMANAGER would.
  const std::string appoint = BuildNodeRecord(RecordLayout::kSetManager, {{"RM", "pRoomName"}, {"UN", "chief"}}, 1);
  ASSERT_TRUE(m_redis.Command({"XADD", "tolvan:events", "*", "n", "nodeZ", "i", "run1", "r", appoint}));
  // The event may not be applied yet, so chief repeats the appointment until an answer within 200
  // ms reports success, for up to three seconds.
  ASSERT_TRUE(Eventually(
      [&] {
        chief->Say("/setmanager boss " + kLobby);
        return chief->WaitFor("成功", 200).find("设置管理员成功") != std::string::npos;
      },
      3s));
  boss->Say("/lockroom " + kLobby);
  // boss, now a manager, makes the lock on A.
  EXPECT_NE(boss->WaitFor("成功").find("锁定聊天室(" + kLobby + ")成功"), std::string::npos);
  // C applies the records in the order A wrote them: the lock came before this line.
  boss->Say("locked now");
  ASSERT_NE(bob->WaitFor("locked now").find("locked now"), std::string::npos);

  // vic is a new user on C after the lock; his stream shows the wait message instead of the room.
  auto vic = std::make_unique<ChatUser>(C(), "vic");
  ASSERT_TRUE(vic->LoggedOn());
  vic->Join(kLobby);
  EXPECT_NE(vic->OpenStream(kLobby).find("您还没有获准在此聊天室聊天,请等待室主批准"), std::string::npos);
  vic->Say("let me in");
  // Half a second of bob's stream without vic's line shows that a waiting user's speech goes
  // nowhere.
  EXPECT_EQ(bob->Drain(500).find("let me in"), std::string::npos) << "nobody hears a user who waits";

  ASSERT_TRUE(Eventually([&] { return Lists(*boss, A(), "vic:nodeC"); }, 3s));
  // The authorisation is sent as a message in the query, with the space encoded as %20, naming vic
  // with his node.
  boss->Get("/Blank?session=" + boss->Session() + "&message=/authorize%20vic:nodeC");
  EXPECT_NE(vic->WaitFor("进入本聊天室").find("说:允许(vic)进入本聊天室"), std::string::npos);
  vic->Say("thank you");
  EXPECT_NE(bob->WaitFor("thank you").find("thank you"), std::string::npos);
}

// The id of the event that holds the line "L<n>E" ("" when none does).
std::string IdOfLine(const std::string& text, int n) {
  // The closing quote requires the said text to end at E inside the event's data, so a search for
  // L1E cannot match within a longer text such as L1E2.
  const std::string words = "L" + std::to_string(n) + "E\"";
  for (const Event& event : Events(text)) {
    // The first line event holding the words gives the id; other event types are ignored.
    if (event.type == "line" && event.data.find(words) != std::string::npos) return event.id;
  }
  return "";
}

// The line numbers of a stream in its order, from the first to the last
// given (each once, or the test fails on the text).
std::string LinesOf(EventStream& stream, int first, int last) {
  // Waits up to five seconds for each line not yet in the stream's text, so the whole range is
  // present before it is read.
  for (int n = first; n <= last; ++n) {
    const std::string words = "L" + std::to_string(n) + "E\"";
    if (stream.Text().find(words) == std::string::npos) stream.WaitFor(words, 5000);
  }
  const std::string& text = stream.Text();
  // Numbers yields the line numbers as "n,n,...," with a comma after each, which the loop below
  // splits.
  std::string all = Numbers(Events(text));
  // Keep the numbers in [first, last], in the stream's order.
  std::string kept;
  // Example: all = "3,1,2,4,5," with first 1 and last 4 gives "3,1,2,4,": the range is filtered
  // and the stream's order is kept.
  for (size_t at = 0; at < all.size();) {
    const size_t comma = all.find(',', at);
    const int n = std::stoi(all.substr(at, comma - at));
    if (n >= first && n <= last) kept += std::to_string(n) + ",";
    at = comma + 1;
  }
  return kept;
}

TEST_F(Cluster, AnEventStreamResumesOnAnotherNodeAfterItsNodeDied) {
  auto tom = InRoom(A(), "tom");
  auto bob = InRoom(B(), "bob");
  // amy and ann join without a message frame; their lines are read through event streams instead.
  ChatUser amy(A(), "amy");
  amy.Join(kLobby);
  ChatUser ann(C(), "ann");
  ann.Join(kLobby);
  EventStream amys(A(), amy.Session());
  // A new stream begins with a reset event.
  ASSERT_NE(amys.WaitFor("event: reset").find("event: reset"), std::string::npos);
  auto sayInTurn = [&](int first, int last) {
    // Two nodes speak at once: the room's order is the one the link gives.
    for (int n = first; n <= last; ++n) (n % 2 == 1 ? *tom : *bob).Say("L" + std::to_string(n) + "E");
  };
  std::string lastId;
  {
    // anns lives in this block, so ann's stream is closed before C is killed.
    EventStream anns(C(), ann.Session());
    ASSERT_NE(anns.WaitFor("event: reset").find("event: reset"), std::string::npos) << "her stream is open";
    sayInTurn(1, 4);
    const std::string order = LinesOf(amys, 1, 4);
    // The length of "1,2,3,4," holds only for four one-digit numbers, each appearing once.
    ASSERT_EQ(order.size(), std::string("1,2,3,4,").size()) << amys.Text();
    EXPECT_EQ(LinesOf(anns, 1, 4), order) << "every node shows the room's lines in one order";
    for (int n = 1; n <= 4; ++n) {
      EXPECT_EQ(IdOfLine(anns.Text(), n), IdOfLine(amys.Text(), n)) << "a line has one place on every node: L" << n;
    }
    EXPECT_NE(anns.Text().find("\"continues\":true"), std::string::npos)
        << "the room's first line in the link's order renames its life; what is shown stays";
    // The last id ann's stream received is where the resumed stream must continue.
    lastId = anns.LastId();
  }
  // SIGKILL gives C no chance to say goodbye, unlike SIGINT in a later test.
  C().Stop(SIGKILL);
  sayInTurn(5, 8);
  const std::string order = LinesOf(amys, 5, 8);
  // Waiting for bob to see L8E means B has the last line before ann's stream resumes there.
  bob->WaitFor("L8E", 5000);

  // Her browser comes back through another node, where she logs on again.
  ChatUser back(B(), "ann2");
  back.Join(kLobby);
  // The stream opens with the id C gave, which B must accept as a position.
  EventStream resumed(B(), back.Session(), lastId);
  EXPECT_EQ(LinesOf(resumed, 5, 8), order) << "nothing missing, nothing twice: " << resumed.Text();
  const std::vector<Event> events = Events(resumed.Text());
  ASSERT_FALSE(events.empty());
  // Without a reset, the first event is a line, which shows B took C's id as a position.
  EXPECT_EQ(events[0].type, "line") << "no reset: the position holds on this node too";
  // The first numbers of the resumed stream must be exactly 5 to 8, in amy's order.
  EXPECT_EQ(Numbers(events).substr(0, order.size()), order) << "and nothing before them";
  for (int n = 5; n <= 8; ++n) EXPECT_EQ(IdOfLine(resumed.Text(), n), IdOfLine(amys.Text(), n)) << "L" << n;
}

TEST_F(Cluster, TheUsersOfAKilledNodeLeaveWithinTenSeconds) {
  auto tom = InRoom(A(), "tom");
  auto ann = InRoom(B(), "ann");
  ASSERT_TRUE(Eventually([&] { return Lists(*tom, A(), "ann:nodeB"); }, 3s));
  // B is killed without a goodbye, so the others must drop its users within ten seconds.
  B().Stop(SIGKILL);
  EXPECT_TRUE(Eventually([&] { return !Lists(*tom, A(), "ann:nodeB"); }, 10s)) << Online(*tom, A());
  EXPECT_NE(tom->WaitFor("离开了聊天室").find("ann:nodeB"), std::string::npos) << "the room hears her leave";
}

TEST_F(Cluster, ANodeThatStopsSaysGoodbyeAtOnce) {
  auto tom = InRoom(A(), "tom");
  auto bob = InRoom(C(), "bob");
  ASSERT_TRUE(Eventually([&] { return Lists(*tom, A(), "bob:nodeC"); }, 3s));
  // SIGINT stops C. A's console must report that nodeC left within two seconds, and the list is
  // then checked once, with no waiting.
  C().Stop(SIGINT);
  EXPECT_TRUE(A().WaitForConsole("node link: node nodeC left", 2s));
  EXPECT_FALSE(Lists(*tom, A(), "bob:nodeC"));
}

TEST_F(Cluster, ANodeThatStartsLateSeesTheRoomsAndUsersAlreadyThere) {
  auto tom = InRoom(A(), "tom");
  auto ann = InRoom(B(), "ann");
  ann->Say("/join 书房 技术");
  ASSERT_TRUE(Eventually([&] { return Lists(*tom, A(), "ann:nodeB"); }, 3s));
  // nodeD starts after rooms and users exist; it becomes the fourth entry of m_nodes.
  ASSERT_TRUE(StartNode("nodeD"));
  ServerProcess& late = *m_nodes.back();
  auto dan = InRoom(late, "dan");
  // The late node gets two seconds to learn both existing users, and the room ann made under 技术
  // must also be listed.
  EXPECT_TRUE(Eventually([&] { return Lists(*dan, late, "tom:nodeA") && Lists(*dan, late, "ann:nodeB"); }, 2s))
      << Online(*dan, late);
  EXPECT_NE(HttpGet(late.HttpPort(), "/roomlist?session=" + dan->Session() + "&rn=" + UrlEncode("技术")).find("书房"),
            std::string::npos);
}

TEST_F(Cluster, NodesGoOnWhileRedisIsAwayAndResumeWhenItIsBack) {
  auto tom = InRoom(A(), "tom");
  auto amy = InRoom(A(), "amy");
  auto ann = InRoom(B(), "ann");
  auto bob = InRoom(C(), "bob");
  // With Redis gone, a line still reaches its own node: amy on A hears tom, and A reports Redis
  // unreachable.
  m_redis.Kill();
  tom->Say("said while Redis was away");
  EXPECT_NE(amy->WaitFor("said while Redis was away").find("said while"), std::string::npos);
  EXPECT_TRUE(A().WaitForConsole("unreachable", 5s));

  // The same RedisProcess restarts. Each node's console must show the connection line a second
  // time, the first being from startup.
  ASSERT_TRUE(m_redis.Start());
  for (ServerProcess* node : {&A(), &B(), &C()}) {
    EXPECT_TRUE(Eventually([&] { return Count(node->Console(), "node link: connected to Redis") >= 2; }, 10s));
  }
  tom->Say("said after the restart");
  EXPECT_NE(ann->WaitFor("said after the restart", 10000).find("said after"), std::string::npos);
  EXPECT_NE(bob->WaitFor("said after the restart", 10000).find("said after"), std::string::npos);
  // ann's list on B shows users from A and C again, so each node wrote its users anew after
  // reconnecting.
  EXPECT_TRUE(Eventually([&] { return Lists(*ann, B(), "bob:nodeC") && Lists(*ann, B(), "tom:nodeA"); }, 5s))
      << "each node wrote its users again: " << Online(*ann, B());
}

TEST_F(Cluster, ARequestMadeWhileRedisIsAwayFailsAsOneWithoutAnAnswer) {
  m_redis.Kill();
  // Waits until A has noticed Redis is gone before sending the request.
  ASSERT_TRUE(A().WaitForConsole("unreachable", 5s));
  const auto start = Clock::now();
  // Content-Length 24 is the length of "username=tom&password=pw" (12 + 1 + 11 bytes); Exchange
  // waits up to thirty seconds for the whole answer.
  EXPECT_EQ(Exchange(A().HttpPort(), "POST /register HTTP/1.0\r\nContent-Length: 24\r\n\r\nusername=tom&password=pw", 30s),
            Template(A(), "errorr.html"));
  // At least nine seconds pass before the error page arrives.
  EXPECT_GE(Clock::now() - start, 9s) << "three sends, ten seconds, as without a transport";
  // Afterwards the node still answers / with a 200 status line.
  EXPECT_EQ(HttpGet(A().HttpPort(), "/").find("HTTP/1.0 200 OK"), 0u) << "the node goes on serving";
}

}  // namespace
