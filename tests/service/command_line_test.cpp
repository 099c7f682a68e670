// The program's modes, run as the real binary.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/api_client.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/site_files.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace {
using namespace std::chrono_literals;

TEST(DebugMode, RunsUntilInterruptedThenExitsCleanly) {
  for (int signal : {SIGINT, SIGTERM}) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"-debug"}));
    EXPECT_TRUE(server.WaitForConsole("Start Accept\n", 5s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Stop(signal, 5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    const std::string console = server.Console();
    EXPECT_EQ(console.rfind("Debugging Tolvan Single Seivice 1.1.\nStart main thread\n", 0), 0u) << console;
    EXPECT_NE(console.find("Stopping Tolvan Single Seivice 1.1.\n"), std::string::npos) << console;
    EXPECT_NE(console.find("The end of CServer::run()\nLoop of while\n"), std::string::npos) << console;
  }
}

TEST(DebugMode, OptionWordIgnoresCaseAndFollowingArguments) {
  for (const char* option : {"/DEBUG", "-Debug"}) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({option, "extra", "words"})) << option;
    EXPECT_EQ(server.Stop(SIGINT), 0) << option;
  }
}

TEST(DebugMode, MissingIniRunsWithDefaults) {
  ServerProcess server;
  std::remove(server.Dir().File("tolvann2.ini").c_str());
  ASSERT_TRUE(server.Start({"-debug"}, false));
  EXPECT_TRUE(server.WaitForConsole("Start Accept\n", 5s));
  EXPECT_EQ(server.Stop(SIGINT), 0);
}

// A hang-up (a closed terminal, a "reload") and the two user signals are
// no reason to end: the server goes on serving, in the console and under
// the service manager alike, and still stops cleanly afterwards.
TEST(DebugMode, HangUpAndUserSignalsAreIgnored) {
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{}, std::vector<std::string>{"INVOCATION_ID=0123456789abcdef"}}) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(environment.empty() ? std::vector<std::string>{"-debug"} : std::vector<std::string>{},
                             true, environment));
    for (int signal : {SIGHUP, SIGUSR1, SIGUSR2}) {
      ASSERT_EQ(::kill(server.Pid(), signal), 0);
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(HttpGet(server.HttpPort(), "/nothing.html"), kStandardHead) << strsignal(signal);
    }
    EXPECT_EQ(server.Stop(SIGTERM), 0);
  }
}

// Started by hand without an option (or with one it does not know) it is
// no service: it says how it is run and ends with an error, never doing
// nothing in silence; asked for help it says the same and ends well.
TEST(CommandLine, ShowsItsUsageUnlessItKnowsWhatToDo) {
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
  } cases[] = {
      {{}, 2}, {{"debug"}, 2}, {{"-other"}, 2}, {{"-h"}, 0}, {{"--help"}, 0}, {{"/?"}, 0}, {{"-HELP"}, 0},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const ToolRun run = RunTool(dir.Path(), c.arguments, "");
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(run.exitCode, c.exitCode) << what << ": " << run.output;
    for (const char* option : {"Usage: tolvanss", "-debug ", "-password NAME", "-install ", "-remove ", "-h, --help"}) {
      EXPECT_NE(run.output.find(option), std::string::npos) << what << " shows " << option << ": " << run.output;
    }
    EXPECT_EQ(run.output.find("StartServiceCtrlDispatcher"), std::string::npos) << what;
  }
  EXPECT_NE(RunTool(TempDir().Path(), {"-other"}, "").output.find("unknown option \"-other\""), std::string::npos);
}

// The console says where the pages are served, and, until the operator has
// given the super manager a password, that he has none and how to set one.
TEST(DebugMode, TheConsoleSaysWhereItServesAndWhatTheOperatorMustDo) {
  ServerProcess server("[network]\nbind_address = 127.0.0.1\n");
  ASSERT_TRUE(server.Start({"-debug"}));
  EXPECT_TRUE(server.WaitForConsole("Start Accept\n", 5s));
  const std::string port = std::to_string(server.HttpPort());
  EXPECT_NE(server.Console().find("Serving http://127.0.0.1:" + port + "/\n"), std::string::npos) << server.Console();
  EXPECT_NE(server.Console().find("The super manager admin has no password yet: set it with "
                                  "\"tolvanss -password admin\" in this directory.\n"),
            std::string::npos)
      << server.Console();
  EXPECT_EQ(server.Stop(SIGINT), 0);

  ASSERT_TRUE(SetPasswordWithTool(server, "admin", "pw"));
  ASSERT_TRUE(server.Start({"-debug"}));
  EXPECT_TRUE(server.WaitForConsole("Start Accept\n", 5s));
  EXPECT_EQ(server.Console().find("has no password yet"), std::string::npos) << server.Console();
}

// A Chinese super manager's name typed at a UTF-8 terminal is the name the
// chat keeps in GBK: the logon with it then works.
TEST(PasswordCommand, TakesATerminalsUtf8AsTheChatsName) {
  ServerProcess server("[general]\nManagerName = 站长\n");  // GB2312, as the ini is
  ASSERT_TRUE(server.Start({"-debug"}));
  const std::string utf8Name = U8(u8"站长");
  const ToolRun run = RunTool(server.Dir().Path(), {"-password", utf8Name}, U8(u8"密码") + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("The password of " + utf8Name + " is set"), std::string::npos) << run.output;
  const std::string answer = HttpPost(server.HttpPort(), "/logon",
                                      "username=" + UrlEncode("站长") + "&password=" + UrlEncode("密码"));
  EXPECT_NE(answer.find("session="), std::string::npos) << "the GB2312 form logs on with what was typed";
}

TEST(ServicePath, UnderTheServiceManagerServesUntilSigterm) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({}, true, {"INVOCATION_ID=0123456789abcdef"}));
  EXPECT_TRUE(server.WaitForConsole("Start Accept\n", 5s));
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  EXPECT_NE(server.Console().find("Loop of while\n"), std::string::npos);
}

TEST(ServicePath, ReportsReadyAndStoppingToSystemd) {
  ServerProcess server;
  const std::string socketPath = server.Dir().File("notify.sock");
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(server.Start({}, true, {"NOTIFY_SOCKET=" + socketPath}));
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  std::string notices;
  char message[512];
  pollfd entry{fd, POLLIN, 0};
  while (::poll(&entry, 1, 100) == 1) {
    const ssize_t got = ::recv(fd, message, sizeof message, 0);
    if (got <= 0) break;
    notices.append(message, static_cast<size_t>(got)).append("|");
  }
  ::close(fd);
  EXPECT_NE(notices.find("READY=1"), std::string::npos) << notices;
  EXPECT_LT(notices.find("READY=1"), notices.find("STOPPING=1")) << notices;
  EXPECT_NE(notices.find("STATUS=Stopped"), std::string::npos) << notices;
}

}  // namespace
