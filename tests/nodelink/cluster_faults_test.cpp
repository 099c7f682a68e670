// Three real nodes over one Redis, with the faults an operator meets: Redis
// restarted without its data or from an older snapshot, a node's link to
// Redis slow or cut while a batch is in flight, a Redis that keeps nothing
// on disk. A checker reads every user's event stream: every line answered
// as said is shown once to everyone in the room, with one id on every node.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "support/api_client.h"
#include "support/chat_client.h"
#include "support/event_stream_client.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/redis_process.h"
#include "support/server_process.h"
#include "support/site_files.h"
#include "support/tcp_proxy.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kLobby = "大厅";

// A user in the lobby with his event stream open: what he was shown.
struct Member {
  std::string node;
  std::unique_ptr<ChatUser> user;
  std::unique_ptr<EventStream> stream;
};

// The lines "L<n>E" one stream showed: each number with the ids it came with, in order.
struct Shown {
  std::vector<int> order;
  std::map<int, std::vector<std::string>> ids;
};

Shown LinesShown(const std::string& text) {
  Shown shown;
  const std::regex numbered("L([0-9]+)E");
  for (const Event& event : Events(text)) {
    std::smatch match;
    if (event.type != "line" || !std::regex_search(event.data, match, numbered)) continue;
    const int n = std::stoi(match[1].str());
    shown.order.push_back(n);
    shown.ids[n].push_back(event.id);
  }
  return shown;
}

// What the checker finds wrong, one line per fault, naming the user and the lines.
std::string Faults(const std::vector<Member>& members, const std::set<int>& said,
                   const std::set<int>& ownPlaces = {}) {
  std::string faults;
  std::map<int, std::string> idOf;  // the first id each line was seen with
  std::vector<std::vector<int>> orders;
  for (const Member& member : members) {
    const std::string who = member.user->Name() + "@" + member.node;
    const Shown shown = LinesShown(member.stream->Text());
    for (const int n : said) {
      const auto found = shown.ids.find(n);
      if (found == shown.ids.end()) {
        faults += who + " never shown L" + std::to_string(n) + "E\n";
        continue;
      }
      if (found->second.size() > 1) faults += who + " shown L" + std::to_string(n) + "E " +
                                              std::to_string(found->second.size()) + " times\n";
      const auto [first, fresh] = idOf.emplace(n, found->second.front());
      if (!fresh && first->second != found->second.front() && ownPlaces.count(n) == 0) {
        faults += who + " has L" + std::to_string(n) + "E as " + found->second.front() + ", another as " +
                  first->second + "\n";
      }
    }
    std::map<std::string, int> lineOfId;
    for (const auto& [n, ids] : shown.ids) {
      for (const std::string& id : ids) {
        const auto [held, fresh] = lineOfId.emplace(id, n);
        if (!fresh && held->second != n) {
          faults += who + " has id " + id + " for L" + std::to_string(held->second) + "E and L" + std::to_string(n) +
                    "E\n";
        }
      }
    }
    orders.push_back(shown.order);
  }
  // One order: any two lines two members both saw come in the same order.
  for (size_t other = 1; other < orders.size(); ++other) {
    std::map<int, size_t> at;
    for (size_t index = 0; index < orders[0].size(); ++index) at.emplace(orders[0][index], index);
    size_t last = 0;
    bool first = true;
    for (const int n : orders[other]) {
      const auto found = at.find(n);
      if (found == at.end() || ownPlaces.count(n) != 0) continue;
      if (!first && found->second < last) {
        faults += members[other].user->Name() + " shows L" + std::to_string(n) + "E out of " +
                  members[0].user->Name() + "'s order\n";
        break;
      }
      last = found->second;
      first = false;
    }
  }
  return faults;
}

class FaultyCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_redis.Start());
    // Node A reaches Redis through the proxy, the others directly.
    for (const char* id : {"nodeA", "nodeB", "nodeC"}) ASSERT_TRUE(StartNode(id));
  }

  std::string NodeIni(const std::string& id) const {
    const std::string redis = id == "nodeA" ? m_proxy.Address() : m_redis.Address();
    return "[general]\nnodeid = " + id + "\nifconnect = 1\nhistory_lines = 200\n[cluster]\nredis = " + redis +
           "\nblock_ms = 200\nheartbeat_ms = 500\nnode_timeout_ms = 3000\nreconnect_max_ms = 500\n"
           "[user_database]\nhash_memory_kib = 8\nhash_passes = 1\n";
  }
  bool StartNode(const std::string& id) {
    m_nodes.push_back(std::make_unique<ServerProcess>(NodeIni(id)));
    ServerProcess& node = *m_nodes.back();
    return node.Start() && node.WaitForConsole("node link: connected to Redis", 5s);
  }
  ServerProcess& Node(size_t index) { return *m_nodes[index]; }
  ServerProcess& A() { return Node(0); }
  ServerProcess& B() { return Node(1); }
  ServerProcess& C() { return Node(2); }

  // Two members on each node, in the lobby, their event streams open.
  void Gather() {
    const char* names[] = {"tom", "amy", "ann", "bob", "cat", "dan"};
    for (size_t index = 0; index < 6; ++index) {
      ServerProcess& node = Node(index / 2);
      Member member{"node" + std::string(1, static_cast<char>('A' + index / 2)),
                    std::make_unique<ChatUser>(node, names[index]), nullptr};
      ASSERT_TRUE(member.user->LoggedOn()) << names[index];
      member.user->Join(kLobby);
      member.stream = std::make_unique<EventStream>(node, member.user->Session());
      ASSERT_NE(member.stream->WaitFor("event: reset").find("event: reset"), std::string::npos);
      m_members.push_back(std::move(member));
    }
    // Everyone is listed everywhere before the first line.
    std::this_thread::sleep_for(500ms);
  }
  // Lines first..last, said in turn by the members of every node.
  void SayInTurn(int first, int last) {
    for (int n = first; n <= last; ++n) {
      const std::string answer = m_members[static_cast<size_t>(n) % m_members.size()].user->Say(
          "L" + std::to_string(n) + "E");
      if (!answer.empty()) m_said.insert(n);
    }
  }
  // Every member's faults; lines in ownPlaces were said while their node
  // could not reach Redis: their ids may differ between nodes.
  std::string Check(std::chrono::milliseconds settle = 3s, const std::set<int>& ownPlaces = {}) {
    const auto end = Clock::now() + settle;
    for (Member& member : m_members) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      member.stream->Drain(static_cast<int>(std::max<long>(left.count(), 200)));
    }
    return Faults(m_members, m_said, ownPlaces);
  }
  ::testing::AssertionResult AllReconnected(size_t times) {
    for (auto& node : m_nodes) {
      if (!Eventually([&] { return Count(node->Console(), "node link: connected to Redis") >= times; }, 15s)) {
        return ::testing::AssertionFailure() << node->Console();
      }
    }
    return ::testing::AssertionSuccess();
  }

  RedisProcess m_redis;
  TcpProxy m_proxy{m_redis.Port()};
  std::vector<std::unique_ptr<ServerProcess>> m_nodes;
  std::vector<Member> m_members;
  std::set<int> m_said;
};

TEST_F(FaultyCluster, AccountsOutliveARedisThatComesBackEmpty) {
  { ChatUser tom(A(), "tom"); ASSERT_TRUE(tom.LoggedOn()); }
  m_redis.Kill();
  m_redis.Wipe();
  ASSERT_TRUE(m_redis.Start());
  ASSERT_TRUE(AllReconnected(2));
  // A stranger tries the name with his own password: it stays tom's.
  HttpPost(B().HttpPort(), "/register", "username=tom&password=stranger");
  const std::string strangers = HttpPost(B().HttpPort(), "/logon", "username=tom&password=stranger");
  EXPECT_EQ(strangers.find("session="), std::string::npos) << "the stranger logged on as tom";
  for (size_t node = 0; node < 3; ++node) {
    const std::string page = HttpPost(Node(node).HttpPort(), "/logon", "username=tom&password=pw");
    EXPECT_NE(page.find("session="), std::string::npos) << "tom cannot log on at node " << node;
  }
}

TEST_F(FaultyCluster, ANameThatLooksLikeAnAccountOfAnotherNodeIsRefused) {
  { ChatUser tom(A(), "tom"); ASSERT_TRUE(tom.LoggedOn()); }
  std::this_thread::sleep_for(500ms);  // every node has heard of the account
  for (const std::string lookalike : {"ｔｏｍ", "ＴＯＭ"}) {
    HttpPost(B().HttpPort(), "/register", "username=" + UrlEncode(lookalike) + "&password=pw");
    const std::string page = HttpPost(C().HttpPort(), "/logon", "username=" + UrlEncode(lookalike) + "&password=pw");
    EXPECT_EQ(page.find("session="), std::string::npos) << "registered beside tom";
  }
}

TEST_F(FaultyCluster, LinesAfterRedisWentBackToAnOlderSnapshotAreAllShownOnceWithTheirOwnIds) {
  Gather();
  SayInTurn(1, 10);
  ASSERT_TRUE(m_redis.KeepSnapshot());
  SayInTurn(11, 30);
  EXPECT_EQ(Check(), "");
  ASSERT_TRUE(m_redis.RollBack());
  ASSERT_TRUE(AllReconnected(2));
  SayInTurn(31, 60);
  EXPECT_EQ(Check(4s), "");
}

TEST_F(FaultyCluster, ABatchSentAgainAfterItsReplyWasLostIsNotDoubled) {
  Gather();
  SayInTurn(1, 6);
  EXPECT_EQ(Check(), "");
  // Redis takes node A's lines, but their replies never reach it; then the
  // link is cut and A sends them again.
  m_proxy.SwallowReplies(true);
  for (int n = 7; n <= 9; ++n) {
    m_members[0].user->Say("L" + std::to_string(n) + "E");
    m_said.insert(n);
  }
  std::this_thread::sleep_for(600ms);
  m_proxy.Refuse(true);  // no connection made again before the replies flow
  m_proxy.Cut();
  m_proxy.SwallowReplies(false);
  m_proxy.Refuse(false);
  ASSERT_TRUE(Eventually([&] { return Count(A().Console(), "node link: connected to Redis") >= 2; }, 10s));
  SayInTurn(10, 15);
  EXPECT_EQ(Check(4s), "");
}

TEST_F(FaultyCluster, ANodeWithASlowLinkToRedisIsNotBuriedWhileItTalks) {
  Gather();
  m_proxy.SetDelay(100);
  m_proxy.Cut();  // its connections open again through the delay
  // A first line finds the cut; the link is made again, slowly.
  m_members[0].user->Say("warming up");
  ASSERT_TRUE(Eventually([&] { return Count(A().Console(), "node link: connected to Redis") >= 2; }, 10s));
  // About 40 lines a second from node A for 8 seconds.
  const auto end = Clock::now() + 8s;
  for (int n = 1; Clock::now() < end; ++n) {
    m_members[n % 2].user->Say("L" + std::to_string(n) + "E");
    m_said.insert(n);
    std::this_thread::sleep_for(25ms);
  }
  EXPECT_EQ(B().Console().find("node nodeA stopped answering"), std::string::npos) << B().Console();
  EXPECT_EQ(Check(5s), "");
}

TEST_F(FaultyCluster, LinesSaidWhileANodeIsCutFromRedisFor20SecondsAreShownOnceEverywhere) {
  Gather();
  SayInTurn(1, 6);
  EXPECT_EQ(Check(), "") << "before the cut";  // and every line has its place
  m_proxy.Refuse(true);
  m_proxy.Cut();
  std::set<int> cutOff;
  const auto end = Clock::now() + 20s;
  for (int n = 7; Clock::now() < end; ++n) {
    SayInTurn(n, n);
    if (n % 6 < 2) cutOff.insert(n);  // node A's speakers
    std::this_thread::sleep_for(200ms);
  }
  const int last = *m_said.rbegin();
  m_proxy.Refuse(false);
  ASSERT_TRUE(Eventually([&] { return Count(A().Console(), "node link: connected to Redis") >= 2; }, 10s));
  SayInTurn(last + 1, last + 12);
  // Node A's members saw the others' lines of the cut only when it was
  // back; nothing is lost, nothing doubled.
  EXPECT_EQ(Check(6s, cutOff), "");
}

TEST_F(FaultyCluster, ALossyLinkThatDropsNodeAsConnectionsLosesAndDoublesNothing) {
  Gather();
  m_proxy.SetDelay(20);
  // Every 1.5 s node A's connections to Redis break, some with replies in
  // flight; everybody talks on.
  const auto end = Clock::now() + 12s;
  auto nextCut = Clock::now() + 1500ms;
  std::set<int> aroundCuts;
  for (int n = 1; Clock::now() < end; ++n) {
    if (Clock::now() >= nextCut) {
      m_proxy.Cut();
      nextCut += 1500ms;
      for (int near = n - 8; near <= n + 12; ++near) {
        if (near % 6 < 2) aroundCuts.insert(near);  // node A's lines near a cut may miss their place
      }
    }
    SayInTurn(n, n);
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(2s);
  const int last = *m_said.rbegin();
  SayInTurn(last + 1, last + 12);
  EXPECT_EQ(Check(6s, aroundCuts), "");
}

TEST_F(FaultyCluster, APausedNodeComesBackAndNothingSaidMeanwhileIsLost) {
  Gather();
  SayInTurn(1, 6);
  ::kill(Node(2).Pid(), SIGSTOP);
  std::this_thread::sleep_for(1s);
  // Its members are frozen with it: the others talk on.
  std::vector<Member> frozen;
  for (size_t index = 4; index < 6; ++index) frozen.push_back(std::move(m_members[index]));
  m_members.resize(4);
  SayInTurn(7, 30);
  ::kill(Node(2).Pid(), SIGCONT);
  EXPECT_EQ(Check(), "");
  std::this_thread::sleep_for(3s);  // it beats, finds itself buried and says hello again
  SayInTurn(31, 42);
  EXPECT_EQ(Check(), "");
  EXPECT_EQ(Node(2).Console().find("stopped answering"), std::string::npos)
      << "the paused node buried nobody when it woke: " << Node(2).Console();
}

TEST_F(FaultyCluster, AnApiLineIsAnswered204OnlyOnceRedisHoldsItElse202KeptHere) {
  ChatUser tom(A(), "tom");
  ASSERT_TRUE(tom.LoggedOn());
  tom.Join(kLobby);
  auto say = [&](const std::string& text) {
    return ApiCall(A().HttpPort(), "POST", "/api/say", "{\"session\":\"" + tom.Session() + "\",\"text\":\"" + text + "\"}");
  };
  auto inRedis = [&](const std::string& text) {
    const std::optional<RedisValue> entries = m_redis.Command({"XRANGE", "tolvan:events", "-", "+"});
    if (!entries) return false;
    for (const RedisValue& entry : entries->elements) {
      for (const RedisValue& field : entry.elements.size() > 1 ? entry.elements[1].elements : std::vector<RedisValue>()) {
        if (field.AsText().find(text) != std::string::npos) return true;
      }
    }
    return false;
  };
  const ApiAnswer shared = say("L1E");
  EXPECT_EQ(shared.status, 204) << shared.body;
  EXPECT_TRUE(inRedis("L1E")) << "answered before Redis held it";

  m_proxy.Refuse(true);
  m_proxy.Cut();
  const ApiAnswer kept = say("L2E");
  EXPECT_EQ(kept.status, 202) << kept.body;
  EXPECT_EQ(kept.Field("kept"), "here") << kept.body;
}

TEST_F(FaultyCluster, ALineIsTheSameEventOnEveryNode) {
  Gather();
  m_members[1].user->Say("L1E 50% A&B a<3", {{"UserAction", "笑着"}, {"addsays", "说"}});
  m_said.insert(1);
  EXPECT_EQ(Check(), "");
  auto dataOf = [](const Member& member) {
    for (const Event& event : Events(member.stream->Text())) {
      if (event.type == "line" && event.data.find("L1E") != std::string::npos) {
        return std::regex_replace(event.data, std::regex("\"time\":[0-9]+"), "");
      }
    }
    return std::string();
  };
  const std::string own = dataOf(m_members[0]);
  EXPECT_NE(own.find(U8(u8"\"says\":\"说\"")), std::string::npos) << own;
  for (const Member& member : m_members) EXPECT_EQ(dataOf(member), own) << member.user->Name() << "@" << member.node;
}

TEST(VolatileRedis, TheLinkWaitsForARedisThatKeepsItsDataUnlessTheOperatorAllowsIt) {
  RedisProcess redis(RedisProcess::Keeps::kNothing);
  ASSERT_TRUE(redis.Start());
  const std::string ini = "[general]\nnodeid = nodeA\nifconnect = 1\n" + redis.IniLines() + "block_ms = 200\n";
  ServerProcess refusing(ini);
  ASSERT_TRUE(refusing.Start());
  EXPECT_TRUE(refusing.WaitForConsole("keeps nothing on disk", 5s)) << refusing.Console();
  EXPECT_EQ(refusing.Console().find("node link: connected to Redis"), std::string::npos);
  ServerProcess allowed(ini + "allow_volatile_redis = 1\n");
  ASSERT_TRUE(allowed.Start());
  EXPECT_TRUE(allowed.WaitForConsole("node link: connected to Redis", 5s)) << allowed.Console();
}

// A user's classic logon; true when it gave a session.
bool LogsOn(ServerProcess& node, const std::string& name) {
  return HttpPost(node.HttpPort(), "/logon", "username=" + name + "&password=pw").find("session=") != std::string::npos;
}

TEST(SentinelCluster, NodesFollowAFailoverToTheReplicaAndKeepTheirAccounts) {
  RedisProcess master;
  ASSERT_TRUE(master.Start());
  RedisProcess replica;
  ASSERT_TRUE(replica.Start({"--replicaof", "127.0.0.1", std::to_string(master.Port())}));
  SentinelGroup sentinels(master.Port());
  ASSERT_TRUE(sentinels.Start());
  auto ini = [&](const std::string& id) {
    return "[general]\nnodeid = " + id + "\nifconnect = 1\n[cluster]\nsentinels = " + sentinels.Addresses() +
           "\nmaster_name = mymaster\nblock_ms = 200\nreconnect_max_ms = 500\n"
           "[user_database]\nhash_memory_kib = 8\nhash_passes = 1\n";
  };
  ServerProcess a(ini("nodeA"));
  ServerProcess b(ini("nodeB"));
  ASSERT_TRUE(a.Start() && a.WaitForConsole("node link: connected to Redis " + master.Address(), 5s)) << a.Console();
  ASSERT_TRUE(b.Start() && b.WaitForConsole("node link: connected to Redis", 5s)) << b.Console();
  ChatUser tom(a, "tom");
  ASSERT_TRUE(tom.LoggedOn());
  tom.Join(kLobby);
  ChatUser ann(b, "ann");
  ann.Join(kLobby);
  EventStream anns(b, ann.Session());
  tom.Say("before the failover");
  ASSERT_NE(anns.WaitFor("before the failover").find("before the failover"), std::string::npos);
  ASSERT_TRUE(Eventually([&] {
    const std::optional<RedisValue> copied = master.Command({"WAIT", "1", "200"});
    return copied && copied->integer == 1;
  }, 10s)) << "the replica has everything";

  master.Kill();
  ASSERT_TRUE(Eventually([&] { return sentinels.Master() == replica.Address(); }, 20s)) << sentinels.Master();
  for (ServerProcess* node : {&a, &b}) {
    EXPECT_TRUE(node->WaitForConsole("node link: connected to Redis " + replica.Address(), 15s)) << node->Console();
  }
  tom.Say("after the failover");
  EXPECT_NE(anns.WaitFor("after the failover", 10000).find("after the failover"), std::string::npos) << anns.Text();
  EXPECT_TRUE(LogsOn(b, "tom")) << "his account came over with the replica";
}

TEST(RedisAuth, NodesLogOnWithTheirAclUser) {
  RedisProcess redis;
  redis.LogOnAs("chat", "s3cret");
  ASSERT_TRUE(redis.Start({"--user", "default", "off", "--user", "chat", "on", ">s3cret", "~*", "&*", "+@all"}));
  const std::string ini = "[general]\nnodeid = nodeA\nifconnect = 1\n" + redis.IniLines() + "block_ms = 200\n";
  ServerProcess wrong(ini + "redis_user = chat\nredis_password = guess\n");
  ASSERT_TRUE(wrong.Start());
  EXPECT_TRUE(wrong.WaitForConsole("AUTH refused", 5s)) << wrong.Console();
  ServerProcess right(ini + "redis_user = chat\nredis_password = s3cret\n");
  ASSERT_TRUE(right.Start());
  EXPECT_TRUE(right.WaitForConsole("node link: connected to Redis", 5s)) << right.Console();
}

}  // namespace
