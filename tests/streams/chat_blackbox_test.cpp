// Chatting through the real server: users, their open message streams, and
// the lines, notices and commands that reach them.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>

#include "html/page.h"
#include "support/chat_client.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/site_files.h"

namespace {
using namespace std::chrono_literals;

// Both rooms are named in Chinese as the server shows them; SetUp makes boss the manager of
// kLobby, and the tests that cross rooms move users between these two.
const std::string kLobby = "大厅";
const std::string kTalk = "谈天说地";

// Builds the exact bytes a public line is expected to arrive as. The leading mark is ▲ for the
// addressee and △ for everyone else, and it stays #ff0000 whatever colour is passed; colour only
// tints the speaker's and addressee's names. For example, PublicLine("△", "tom", "大家", "to all")
// expects tom's name, then 对, then 大家, then 说: to all, ending in </font><BR> and a newline.
std::string PublicLine(const std::string& mark, const std::string& from, const std::string& to,
                       const std::string& text, const std::string& colour = "ff0000") {
  return "\r\n<font color= #ff0000>" + mark + "</font><font color=" + colour +
         "><a href=javascript:parent.choose('" + from + "'); target=form><STRONG><font color=" + colour + ">" + from +
         "</font></STRONG></A><font size=2 color=#000000>对</font><a href=javascript:parent.choose('" + to +
         "'); target=form><STRONG><font color=" + colour + ">" + to +
         "</font></STRONG></A><font color=#000000>说: </font>" + text + "</font><BR>\n";
}

// Each test gets a server process of its own, started in SetUp with the ini text the constructor
// received. A subclass changes settings only by passing another ini to this constructor.
class Chat : public ::testing::Test {
 protected:
  explicit Chat(const std::string& ini = "") : m_server(ini) {}
  void SetUp() override {
    // The manager list is written before Start, so it is in place from the first request. Kick,
    // ban and /mlist depend on boss being the lobby's manager.
    m_server.Dir().Write("managerlist.txt", "boss:" + kLobby + "\n");
    ASSERT_TRUE(m_server.Start());
  }
  // A user in the lobby with his message frame open.
  std::unique_ptr<ChatUser> InLobby(const std::string& name) { return UserInRoom(m_server, name, kLobby); }
  // The whole answer expected for a site page: the standard head followed by the htdocs file after
  // AsTemplate. Tests compare it byte for byte with an answer, so any change to the head or the
  // file shows up.
  std::string Template(const std::string& name) {
    return kStandardHead + AsTemplate(ReadWholeFile(m_server.Dir().File("htdocs/" + name)));
  }

  // Owns the running server and its directory; Dir() is where managerlist.txt and htdocs are read
  // from.
  ServerProcess m_server;
};

// Lines as long as the delivery takes them ([general] max_line_chars off;
// the cap itself is tested with the other limits of a line).
class ChatWithoutLineCap : public Chat {
 protected:
  // The constant is used before its declaration, which is allowed because it is a static member.
  ChatWithoutLineCap() : Chat(kNoLineCapIni) {}
  // A cap of 0 turns the per-line character limit off, so only the delivery's own cut to 1999
  // bytes shortens a line.
  static constexpr const char* kNoLineCapIni = "[general]\nmax_line_chars = 0\n";
};

TEST_F(Chat, FrameHeads) {
  ChatUser tom(m_server, "tom");
  const std::string frameset = tom.Join(kLobby);
  const std::string s = tom.Session();
  const std::string r = kLobby;
  EXPECT_EQ(frameset.rfind(kStandardHead + "<HTML><head>" + std::string(PageHead()) + "<title>" + kLobby +
                               "</title><script",
                           0),
            0u)
      << frameset;
  EXPECT_NE(frameset.find("/advert.html?id=11011110010149\"></frameset>"), std::string::npos) << "node1 as byte values";
  // Every frame URL carries the session and the room name as raw text, not URL-encoded. The
  // message frame ends with an empty at= parameter.
  EXPECT_NE(frameset.find("\n<frame name=\"messages\" marginheight=\"1\" src=\"/messages?session=" + s + "&RoomName=" +
                          r + "&at=\"></frameset>\n<frame src=\"/online?session=" + s + "&RoomName=" + r +
                          "\" name=\"online\" marginwidth=\"0\"  scrolling=\"auto\">\n</frameset>\n<frameset "
                          "border=\"0\" frameborder=\"0\" framespacing=\"0\" cols=\"*,100%\">\n<frame "
                          "src=\"/goto?session=" + s + "&RoomName=" + r +
                          "\" name=\"goto\" marginwidth=\"0\" scrolling=\"no\">\n<frame name=\"form\" "
                          "src=\"/mainform?&session=" + s + "&RoomName=" + r +
                          "\" marginwidth=\"0\" scrolling=\"auto\">\n</frameset><noframes>\n<BODY></BODY>"
                          "</noframes></frameset></html>\n</BODY></HTML>\n\n"),
            std::string::npos)
      << frameset;

  // The message frame opens with kStreamHead rather than kStandardHead, because it is a stream
  // that stays open.
  const std::string head = tom.OpenStream(kLobby);
  EXPECT_EQ(head.rfind(kStreamHead + "<HTML><head>" + std::string(PageHead()) + "<title>look</title>", 0), 0u);
  EXPECT_NE(head.find("<BODY  background='/image/hall.gif' bgproperties=\"fixed\"><!--This is a comment.--><P>"
                      "\r\n<br><font color=#000077>欢迎来到聊天天地！请文明聊天。</font><br>"),
            std::string::npos)
      << head;

  // The online list refreshes every 68 seconds, and its refresh URL names only the session. It
  // counts 在线1人 because tom is the only one in the room.
  const std::string online = tom.Get("/online?session=" + s + "&RoomName=" + UrlEncode(r));
  EXPECT_EQ(online.rfind(kStreamHead + "<html><head>" + std::string(PageHead()) +
                             "</head><META HTTP-EQUIV='refresh' CONTENT='68 URL=\"/online?session=" + s + "\"'>\r\n",
                         0),
            0u);
  EXPECT_NE(online.find("<strong>" + r + "</strong></font><br></center></font><center><font size=2>[<em>在线1人"
                        "</em>]</font>"),
            std::string::npos);
  EXPECT_NE(online.find("&nbsp;[<a href=\"javascript:parent.choose('tom');\" target=form>☆tom</font></a>]<br>\r\n"
                        "<hr><p>&nbsp;</p></body></html>"),
            std::string::npos);
  const std::string form = tom.Get("/mainform?&session=" + s + "&RoomName=" + UrlEncode(r));
  EXPECT_NE(form.find("<option value=\"哈!哈!哈!的笑着说\">大笑叁声</option>"), std::string::npos);
  EXPECT_NE(form.find("<option value=\"316484\" style=\"color:#316484\">灰蓝种族</option>"), std::string::npos);
  EXPECT_NE(form.find("<INPUT TYPE=\"hidden\" name=\"RoomName\" value=\"" + r + "\">"), std::string::npos);
  // An empty post still answers. The goto frame gets a fixed blank page, not an error.
  EXPECT_EQ(BodyOf(tom.Say("")),
            "<HTML><HEAD><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\r\n"
            "<TITLE></TITLE></HEAD><BODY bgcolor=#ffffff></BODY></HTML>\n\n")
      << "posting the form answers a blank page for the goto frame";
}

// Every HTML answer names GB2312 in its head, and every page the server
// builds names it again inside, most with the viewport a phone lays them
// out by. Without the character set a browser read the chat window's title
// "大厅" as "´óÌü".
TEST_F(Chat, EveryPageNamesItsCharacterSet) {
  // Each entry fetches a different kind of answer; the loop then checks the header, the inner meta
  // tag and, where expected, the viewport.
  ChatUser tom(m_server, "tom");
  const int port = m_server.HttpPort();
  const std::string s = tom.Session();
  const std::string r = "&RoomName=" + UrlEncode(kLobby);
  // rob is registered first so that the logon, the recovery form and the user search further down
  // find an existing user.
  HttpPost(port, "/register", "username=rob&password=pw&question=q&answer=a");
  struct Page {
    std::string what;
    std::string answer;
    // Set to false for the two answers that load into hidden or helper frames: the posted-line
    // answer and the space frame.
    bool withViewport;
  } pages[] = {
      {"chat frameset", tom.Join(kLobby), true},
      {"message frame", tom.OpenStream(kLobby), true},
      {"online list", tom.Get("/online?session=" + s + r), true},
      {"input form", tom.Get("/mainform?&session=" + s + r), true},
      {"answer to a posted line", tom.Say("hello"), false},
      {"frameless page", tom.Get("/noframes?session=" + s), true},
      {"keep-alive frame", tom.Get("/space?session=" + s), false},
      {"room list", tom.Get("/roomlist?rn=" + UrlEncode("系统") + "&session=" + s), true},
      {"room created", tom.Get("/newroom?session=" + s + "&rn=" + UrlEncode("书房") + "&tp=" + UrlEncode("技术")), true},
      {"room not created", tom.Get("/newroom?session=" + s + "&rn=" + UrlEncode("书房")), true},
      {"logon page", HttpGet(port, "/logon"), true},
      {"post-logon frameset", HttpPost(port, "/logon", "username=rob&password=pw"), true},
      {"registration result", HttpPost(port, "/register", "username=ann&password=pw"), true},
      {"recovery form", HttpPost(port, "/Modify_Second", "username=rob"), true},
      {"invalid session notice", HttpGet(port, "/Blank?session=nobody"), true},
      {"user search", HttpGet(port, "/find?fun=tom"), true},
      {"site page", HttpGet(port, "/logon.html"), true},
      {"site page without a head of its own", HttpPost(port, "/register", ""), true},
  };
  for (const Page& page : pages) {
    // The head runs up to the blank line, plus 2 bytes to keep the last header's CRLF, so the
    // search for a line framed by CRLF can match the last header too. With no blank line at all,
    // npos + 2 wraps to 1 and the head is a single byte.
    const std::string head = page.answer.substr(0, page.answer.find("\r\n\r\n") + 2);
    EXPECT_NE(head.find("\r\nContent-type: text/html; charset=gb2312\r\n"), std::string::npos) << page.what << head;
    const std::string body = BodyOf(page.answer);
    EXPECT_NE(body.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"),
              std::string::npos)
        << page.what << body.substr(0, 300);
    if (page.withViewport) {
      EXPECT_NE(body.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
                std::string::npos)
          << page.what << body.substr(0, 300);
    }
  }
}

TEST_F(Chat, PublicLineMarksTheAddresseeAndIsCleaned) {
  auto tom = InLobby("tom");
  auto ann = InLobby("ann");
  auto bob = InLobby("bob");
  // Markup characters are rewritten rather than escaped: < and > become ( and ), & becomes -, and
  // % becomes $. That is how "hi <b> & 100%" arrives as "hi (b) - 100$".
  tom->Say("hi <b> & 100%", {{"towho", "ann"}});
  const std::string text = "hi (b) - 100$";
  // The line's own end: the notices of the others' arrival end the same way.
  const std::string lineEnd = text + "</font><BR>\n";
  EXPECT_NE(ann->WaitFor(lineEnd).find(PublicLine("▲", "tom", "ann", text)), std::string::npos);
  EXPECT_NE(bob->WaitFor(lineEnd).find(PublicLine("△", "tom", "ann", text)), std::string::npos);
  EXPECT_NE(tom->WaitFor(lineEnd).find(PublicLine("△", "tom", "ann", text)), std::string::npos);
  // An addressee name that contains blanks is not used; the line goes to 大家, everyone.
  tom->Say("to all", {{"towho", "a name with blanks"}});
  EXPECT_NE(bob->WaitFor("to all").find(PublicLine("△", "tom", "大家", "to all")), std::string::npos);
  // An addwordcolor value that contains a blank is not used as a colour, so the line is written in
  // #000000.
  tom->Say("bold", {{"addwordcolor", "red size=9"}});
  EXPECT_NE(ann->WaitFor("bold").find("<font color=#000000><a href"), std::string::npos);
}

TEST_F(Chat, PrivateLinesReachTheAddresseeAndTheSpeakerOnly) {
  auto tom = InLobby("tom");
  auto ann = InLobby("ann");
  auto bob = InLobby("bob");
  tom->Say("secret", {{"towho", "ann"}, {"towhoway", "private"}});
  // A private line differs from a public one in three ways: the 【密谈】 mark, a space inside the
  // mark's colour attribute, and an ending of CRLF rather than LF.
  const std::string line =
      "<font color= #ff0000 >【密谈】</font><font color=ff0000><a href=javascript:parent.choose('tom'); "
      "target=form><STRONG><font color=ff0000>tom</font></STRONG></A><font size=2 color=#000000>对</font><a "
      "href=javascript:parent.choose('ann'); target=form><STRONG><font color=ff0000>ann</font></STRONG></A><font "
      "color=#000000>说: </font>secret</font><BR>\r\n";
  EXPECT_NE(ann->WaitFor("secret").find(line), std::string::npos);
  EXPECT_NE(tom->WaitFor("secret").find(line), std::string::npos);
  // Drain reads what has arrived so far; bob, who is neither speaker nor addressee, must have none
  // of it.
  EXPECT_EQ(bob->Drain().find("secret"), std::string::npos);

  tom->Say("to myself", {{"towho", "tom"}, {"towhoway", "private"}});
  // Reading on after WaitFor catches a second copy, which would appear if the speaker and
  // addressee copies were both sent.
  const std::string self = tom->WaitFor("to myself") + tom->Drain();
  EXPECT_EQ(self.find("to myself"), self.rfind("to myself")) << "delivered once";
  // A private line to an absent name is still echoed to the speaker, and nobody else gets it.
  tom->Say("to nobody", {{"towho", "ghost"}, {"towhoway", "private"}});
  EXPECT_NE(tom->WaitFor("to nobody").find("【密谈】"), std::string::npos) << "the speaker's copy";
  EXPECT_EQ(ann->Drain().find("to nobody"), std::string::npos);
}

TEST_F(Chat, PagesAndTheNotOnlineReply) {
  auto tom = InLobby("tom");
  // ann joins the other room, so the page has to cross rooms. Its text then names the sender's
  // room and the addressee's room.
  auto ann = std::make_unique<ChatUser>(m_server, "ann");
  ann->Join(kTalk);
  ann->OpenStream(kTalk);
  tom->Say("/message ann come <here>");
  const std::string paged = ann->WaitFor("</font><BR>\n");
  EXPECT_EQ(paged.rfind("<font color= #ff0000 >【传呼】</font>", 0), 0u) << paged;
  EXPECT_NE(paged.find("<font size=2 color=#000000>呼</font>"), std::string::npos);
  // The page text is cleaned like a line, so <here> becomes (here).
  EXPECT_NE(paged.find("内容: come (here)<font size=2 color=Fuchsia>(" + kLobby + ")-->(" + kTalk + ")</font>"),
            std::string::npos);
  EXPECT_NE(tom->WaitFor("【传呼】").find("【传呼】"), std::string::npos) << "the speaker's copy";
  tom->Say("/message ghost hello");
  // Paging an absent name is answered with a system line to the speaker alone.
  EXPECT_NE(tom->WaitFor("不在线").find("<font color= #000077 > 系统: 传呼对象不在线  </font><BR>\n"),
            std::string::npos);
}

TEST_F(Chat, NoticesOfEnteringMovingAndLeaving) {
  auto tom = InLobby("tom");
  auto ann = InLobby("ann");
  // The first line tom reads is the notice that ann has entered; it arrives with the same ending
  // as a line.
  const std::string entered = tom->WaitFor("</font><BR>\n");
  const std::string notice = "<font color= #ff0000 >【公告】: <a href=javascript:parent.choose('ann:node1'); "
                             "target=form><STRONG>ann</STRONG></A> 进入了聊天室 ";
  const size_t at = entered.find(notice);
  ASSERT_NE(at, std::string::npos) << entered;
  EXPECT_TRUE(std::regex_match(entered.substr(at + notice.size()),
                               std::regex("(上午|下午)\\d\\d:\\d\\d:\\d\\d</font><BR>\n")))
      << "the time as a Chinese system shows it: " << entered;
  // ann changes rooms before opening a stream there, and the room she left is told where she went.
  ann->Join(kTalk);
  EXPECT_NE(tom->WaitFor("去了别的聊天室").find("去了别的聊天室(" + kTalk + ")</font><BR>\n"), std::string::npos);
  ann->OpenStream(kTalk);
  auto bob = std::make_unique<ChatUser>(m_server, "bob");
  // bob passes through the lobby into the talk room, so ann, whose stream is now open there, hears
  // which room he came from.
  bob->Join(kLobby);
  bob->Join(kTalk);
  EXPECT_NE(ann->WaitFor("来到本聊天室").find("从(" + kLobby + ")来到本聊天室"), std::string::npos);
  ann->Get("/logout?session=" + ann->Session());
  tom->Join(kTalk);
  tom->OpenStream(kTalk);
  tom->Get("/logout?session=" + tom->Session());
  // A user who moved on no longer gets lines of the room he left.
  auto cat = InLobby("cat");
  bob->OpenStream(kLobby);  // an old frame of the lobby, while bob is in the other room
  cat->Say("lobby only");
  EXPECT_NE(cat->WaitFor("lobby only").find("lobby only"), std::string::npos);
  EXPECT_EQ(bob->Drain().find("lobby only"), std::string::npos);
}

TEST_F(Chat, LeaveNoticeOnLogout) {
  auto tom = InLobby("tom");
  auto ann = InLobby("ann");
  ann->Get("/logout?session=" + ann->Session());
  EXPECT_NE(tom->WaitFor("离开了聊天室").find("<STRONG>ann</STRONG></A> 离开了聊天室"), std::string::npos);
  // Once the session is gone, a post is answered with the invalid-session notice instead of being
  // dropped.
  const std::string said = BodyOf(ann->Say("still here?"));
  EXPECT_NE(said.find("对不起，您的登录已经信息无效"), std::string::npos)
      << "posting to /mainform after leaving: the notice, not a line lost without a word";
  EXPECT_NE(said.find("if(top!=self)top.location.replace('/goto');"), std::string::npos)
      << "shown in the whole window, not in the hidden frame the form posts to";
  // The /Blank route reports the ended session the same way.
  const std::string blank = ann->Get("/Blank?session=" + ann->Session() + "&message=hi");
  EXPECT_NE(blank.find("对不起，您的登录已经信息无效"), std::string::npos);
}

TEST_F(ChatWithoutLineCap, LongLinesAreCutTo1999Bytes) {
  auto tom = InLobby("tom");
  auto ann = InLobby("ann");
  // 3000 bytes is well past the 1999-byte cut.
  tom->Say(std::string(3000, 'x'));
  const std::string line = ann->WaitFor("</font><BR>\n");
  const std::string prefix = "<font color=#000000>说: </font>";
  const size_t start = line.find(prefix);
  ASSERT_NE(start, std::string::npos);
  const size_t end = line.find("</font><BR>\n", start + prefix.size());
  // The 1999 bytes run from the start of the 说: prefix to the start of the line end, so they
  // include the prefix as well as the text.
  EXPECT_EQ(end - start, 1999u);
}

TEST_F(Chat, ManagersKickAndBan) {
  auto boss = InLobby("boss");
  auto ann = InLobby("ann");
  auto bob = InLobby("bob");
  ann->Say("/kick bob");
  // A user who is not the room's manager cannot kick, and is told so.
  EXPECT_NE(ann->WaitFor("管理员").find("系统: 你不是本聊天室的管理员或者踢人方法不对"), std::string::npos);
  boss->Say("/kick ann");
  EXPECT_NE(ann->WaitFor("五分钟").find("<font color=#FF0000>管理员boss: (ann)因为言语不太文明被踢出,五分钟后可以再登录"),
            std::string::npos)
      << "the kicked user still reads it";
  EXPECT_NE(bob->WaitFor("五分钟").find("(ann)因为言语不太文明被踢出"), std::string::npos);
  // The kicked user's later line reaches nobody.
  ann->Say("after the kick");
  EXPECT_EQ(bob->Drain().find("after the kick"), std::string::npos);
  // Every client in these tests connects from the same loopback address. After the ban below,
  // every name is refused with the banned page, which is why cat and ann both get banned.html.
  EXPECT_EQ(HttpPost(m_server.HttpPort(), "/logon", "username=ann&password=pw"), Template("kicked.html"));

  boss->Say("/ban bob");
  EXPECT_NE(bob->WaitFor("十分钟").find("(bob)因为言语不太文明被踢出且IP被绊住,十分钟后可以再登录"), std::string::npos);
  EXPECT_EQ(HttpPost(m_server.HttpPort(), "/logon", "username=cat&password=pw"), Template("banned.html"))
      << "every name from the banned address";
  EXPECT_EQ(HttpPost(m_server.HttpPort(), "/logon", "username=ann&password=pw"), Template("banned.html"))
      << "banned before kicked";
  EXPECT_NE(HttpPost(m_server.HttpPort(), "/logon", "username=a:b&password=pw").find("ACTION=\"logon\""),
            std::string::npos)
      << "a refused name still gets the logon page";
}

TEST_F(ChatWithoutLineCap, CommandsForOneUser) {
  auto tom = InLobby("tom");
  tom->Say("/users");
  // /users lists the users who are online and their total.
  EXPECT_NE(tom->WaitFor("在线总人数").find("[<font color=#ff0000>tom</font>]<br><font color=Fuchsia>在线总人数:1"),
            std::string::npos);
  tom->Say("/mlist");
  EXPECT_NE(tom->WaitFor("管理员列表").find("管理员列表: <font color=#ff0000>boss</font>(" + kLobby + ")"),
            std::string::npos);
  tom->Say("/list 全部");
  EXPECT_NE(tom->WaitFor("其它类聊天室").find("<br>系统聊天室:[<A HREF=\"/Blank?session=" + tom->Session()), std::string::npos);
  tom->Say("/find tom");
  EXPECT_NE(tom->WaitFor("结果").find("查找(tom)结果: tom:" + kLobby + "&nbsp;"), std::string::npos);
  tom->Say("/join Den 情感");
  // The link to enter the new room encodes the space in its message as %20.
  EXPECT_NE(tom->WaitFor("这里</A>]进入").find("创建聊天室成功,请点[<A HREF=\"/Blank?session=" + tom->Session() +
                                            "&message=/join%20Den\" TARGET=\"_top\">这里</A>]进入"),
            std::string::npos);
  tom->Say("/join a;b");
  EXPECT_NE(tom->WaitFor("特殊字符").find("聊天室名字不能包含特殊字符"), std::string::npos);
  // 31 characters is one more than the 30 allowed for a room name.
  tom->Say("/join " + std::string(31, 'x'));
  EXPECT_NE(tom->WaitFor("太长").find("聊天室名字太长(>30)"), std::string::npos);
  // /kick with no name and /RE, which can match more than one command, answer nothing. So after
  // these three posts, Drain holds only the reply to the page.
  tom->Say("/kick");
  tom->Say("/RE");
  // A 10,000-byte page is not capped, because this fixture turns max_line_chars off.
  tom->Say("/message ghost " + std::string(10000, 'y'));
  EXPECT_EQ(tom->Drain(), "<font color= #000077 > 系统: 传呼对象不在线  </font><BR>\n")
      << "the word alone and ambiguous words show nothing; the long page finds nobody";
}

TEST_F(Chat, BrokenStreamsDoNotDisturbOthers) {
  auto tom = InLobby("tom");
  auto ann = InLobby("ann");
  std::vector<std::unique_ptr<ChatUser>> ghosts;
  for (int i = 0; i < 5; ++i) {
    ghosts.push_back(std::make_unique<ChatUser>(m_server, "ghost" + std::to_string(i)));
    ghosts.back()->Join(kLobby);
  }
  // A linger of zero makes close() send a reset, so the server sees each frame fail just after the
  // request arrives.
  for (const auto& ghost : ghosts) {  // frames that are reset as they open
    const int fd = ConnectLoopback(m_server.HttpPort());
    SendAll(fd, "GET /messages?session=" + ghost->Session() + " HTTP/1.0\r\nHost: t\r\n\r\n");
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  // Each temporary ChatUser is destroyed at the end of its statement, and that closes its frame.
  for (int i = 0; i < 5; ++i) InLobby("gone" + std::to_string(i));  // frames that close with their users
  tom->Say("still fine");
  EXPECT_NE(tom->WaitFor("still fine").find("still fine"), std::string::npos);
  EXPECT_NE(ann->WaitFor("still fine").find("still fine"), std::string::npos);
}

// Lines reach every stream in the order they were said, though each
// request may be taken by another event loop than the one before.
TEST_F(Chat, LinesArriveInTheOrderTheyWereSaid) {
  auto tom = InLobby("tom");
  auto ann = InLobby("ann");
  // Every number is wrapped in n marks, so that n1n cannot be found inside n10n.
  for (int i = 0; i < 100; ++i) tom->Say("n" + std::to_string(i) + "n");
  const std::string seen = ann->WaitFor("n99n", 5000);
  size_t at = 0;
  for (int i = 0; i < 100; ++i) {
    // Each search starts where the last match was found. A line that arrives earlier than its turn
    // is therefore missed, and the test fails.
    const size_t next = seen.find("n" + std::to_string(i) + "n", at);
    ASSERT_NE(next, std::string::npos) << "line " << i << " missing or out of order";
    at = next;
  }
}

// One message frame per session: opening it again closes the old one, whose
// last line says why, and the new one gets the lines.
TEST_F(Chat, ASecondStreamOfASessionReplacesTheFirst) {
  auto tom = InLobby("tom");
  const int first = ConnectLoopback(m_server.HttpPort());
  SendAll(first, "GET /messages?session=" + tom->Session() + "&RoomName=" + UrlEncode(kLobby) +
                     " HTTP/1.0\r\nHost: t\r\n\r\n");
  // The first frame has to be serving before the second opens; otherwise there would be nothing
  // for the second to replace.
  ReadUntilContains(first, "<br>", 2s);
  const std::string second = tom->OpenStream(kLobby);
  // Reads until the server closes the first frame, which gives the notice time to arrive.
  const std::string last = ReadUntilClose(first, 3s);
  const std::string notice = "<font color= #000077 > 系统: 本会话已在另一个窗口打开</font><BR>\n";
  ASSERT_GE(last.size(), notice.size()) << "the first frame is closed with a notice: " << last;
  EXPECT_EQ(last.substr(last.size() - notice.size()), notice) << "its last line";
  EXPECT_EQ(last.find(notice), last.size() - notice.size()) << "said once";
  // The notice is followed by a close, not by more lines.
  EXPECT_TRUE(WaitForClose(first, 100ms)) << "then closed";
  EXPECT_EQ(second.find("本会话"), std::string::npos) << "the new frame is not told";
  ::close(first);
  tom->Say("to the new frame");
  const std::string seen = tom->WaitFor("to the new frame");
  EXPECT_NE(seen.find("to the new frame"), std::string::npos);
  EXPECT_EQ(seen.find("本会话"), std::string::npos);
}

// Idle sessions are swept every 20 seconds, whether anybody speaks or not;
// the room hears the idle user leave, and his open frame says why and closes.
TEST(ChatIdle, IdleSessionExpiresWithALeaveNoticeAndItsFrameCloses) {
  // The timeout is 5 seconds, but the sweep runs only every 20 seconds. At the first sweep, ann
  // has been idle for about 20 seconds and is ended. tom has been idle only about 3 seconds after
  // his request at 17 seconds, so he stays.
  ServerProcess server("[network]\nsession_timeout = 5\n");
  ASSERT_TRUE(server.Start());
  ChatUser ann(server, "ann");
  ann.Join(kLobby);
  // An open message frame does not count as activity; ann does nothing else, so she ends.
  ann.OpenStream(kLobby);
  ChatUser tom(server, "tom");
  tom.Join(kLobby);
  tom.OpenStream(kLobby);
  std::this_thread::sleep_for(17s);
  tom.Get("/space?session=" + tom.Session());  // tom stays active, and says nothing
  // Waiting up to 8 seconds from the 17-second mark covers the sweep at 20 seconds.
  EXPECT_NE(tom.WaitFor("离开了聊天室", 8000).find("<STRONG>ann</STRONG></A> 离开了聊天室"), std::string::npos);
  const ChatUser::StreamEnd frame = ann.ReadUntilClose(3000);
  const std::string last = "<font color= #000077 > 系统: 本会话因长时间没有活动已结束,请重新登录</font><BR>\n";
  EXPECT_TRUE(frame.closed) << frame.text;
  // std::min keeps substr in range when the frame's text is shorter than the expected last line.
  EXPECT_EQ(frame.text.substr(frame.text.size() - std::min(frame.text.size(), last.size())), last) << frame.text;
}

}  // namespace

namespace {

// A browser that stops reading its message frame is dropped once a
// megabyte waits for it, and the others go on getting their lines.
TEST(ChatSlowReader, IsClosedWithoutSlowingTheOthers) {
  ServerProcess server("[general]\nmax_line_chars = 0\n");  // lines of 1,900 bytes fill the megabyte
  ASSERT_TRUE(server.Start());
  ChatUser talker(server, "talker");
  talker.Join(kLobby);
  ChatUser watcher(server, "watcher");
  watcher.Join(kLobby);
  ChatUser sleeper(server, "sleeper");
  sleeper.Join(kLobby);
  // A small receive buffer, set before connecting (set later, it leaves the
  // window scaled and makes reading back crawl).
  const int stuck = ::socket(AF_INET, SOCK_STREAM, 0);
  // 4096 bytes keeps the sleeper's window small, so the server's unsent data builds up on its
  // side.
  const int small = 4096;
  ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server.HttpPort()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(stuck, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SendAll(stuck, "GET /messages?session=" + sleeper.Session() + "&RoomName=" + UrlEncode(kLobby) +
                     " HTTP/1.0\r\nHost: t\r\n\r\n");
  // The watcher reads everything as it comes, on a thread of its own.
  const int watching = ConnectLoopback(server.HttpPort());
  SendAll(watching, "GET /messages?session=" + watcher.Session() + "&RoomName=" + UrlEncode(kLobby) +
                        " HTTP/1.0\r\nHost: t\r\n\r\n");
  // Written by the reader thread and read after join, so it is atomic.
  std::atomic<bool> sawLast{false};
  std::thread reader([&] {
    sawLast = ReadUntilContains(watching, "still quick", 60s).find("still quick") != std::string::npos;
  });
  // Gives both streams time to open before the lines start.
  std::this_thread::sleep_for(200ms);
  const std::string line(1900, 'z');
  // 2500 lines of about 1900 bytes come to roughly 4.75 MB. That is far more than the megabyte at
  // which the sleeper is dropped.
  for (int i = 0; i < 2500; ++i) talker.Say(line + std::to_string(i));
  const auto start = std::chrono::steady_clock::now();
  talker.Say("still quick");
  reader.join();
  EXPECT_TRUE(sawLast);
  // The time runs from saying the last line until the watcher has read it, and must stay under 2
  // seconds even though the sleeper is stuck.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The sleeper's stream is reset once its megabyte waits; seen without
  // reading (reading would drain what waits and let the stream go on).
  pollfd entry{stuck, POLLRDHUP, 0};
  // The server closing or resetting the connection wakes poll; the check below requires HUP or
  // ERR, which poll reports whether or not they are asked for.
  EXPECT_EQ(::poll(&entry, 1, 5000), 1);
  EXPECT_NE(entry.revents & (POLLHUP | POLLERR), 0) << "the stuck reader was dropped";
  ::close(stuck);
  ::close(watching);
}

}  // namespace
