// The entry point: "-debug" runs in the console; "-install" and "-remove"
// manage the systemd unit; "-password NAME" sets an account's password;
// "-h" shows the usage. Without an option the program is the service
// systemd starts; started any other way, or with an option it does not
// know, it shows the usage and ends with kUsageExit.
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "foundation/text.h"
#include "platform/console.h"
#include "platform/service_manager.h"
#include "platform/signals.h"
#include "platform/stop_event.h"
#include "service/main_loop.h"
#include "service/password_command.h"
#include "service/service_host.h"
#include "service/service_install.h"
#include "service/service_names.h"

namespace {

void ConsoleCtrlHandler(platform::ConsoleEvent) {
  platform::ConsolePrintf("Stopping %s.\n", kDisplayName);
  SignalStop();
}

int RunDebugConsole(int argc, char** argv) {
  platform::ConsolePrintf("Debugging %s.\n", kDisplayName);
  platform::InstallConsoleControl(ConsoleCtrlHandler);
  return RunMainLoop(argc, argv);
}

// Thousands of browsers hold connections open at once: take every descriptor
// the system allows.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The option word after '-' or '/', or "" when the first argument has none.
std::string OptionWord(int argc, char** argv) {
  if (argc < 2 || (argv[1][0] != '-' && argv[1][0] != '/')) return "";
  return AsciiLower(argv[1] + 1);
}

constexpr int kUsageExit = 2;

void PrintUsage() {
  platform::ConsolePrintf(
      "Usage: %s OPTION, in the directory that holds %s\n"
      "  -debug            serve in this console until Ctrl+C (the way to run it by hand)\n"
      "  -password NAME    set an account's password, above all the super manager's ([general] ManagerName)\n"
      "  -install          install the systemd service for this directory (started at boot)\n"
      "  -remove           stop and remove the systemd service\n"
      "  -h, --help        show this text\n"
      "Without an option it is the service systemd starts; started otherwise, it only shows this text.\n",
      kBinaryName, kIniFileName);
}

bool IsHelp(const std::string& word) { return word == "h" || word == "help" || word == "-help" || word == "?"; }

int RunServicePath(int argc, char** argv) {
  if (!platform::StartedByServiceManager()) {
    PrintUsage();
    return kUsageExit;
  }
  return ServiceMain(argc, argv) == kServerCannotListen ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // "-install", "-remove" and "-password" keep the default signal handling,
  // so Ctrl+C ends them (and the systemctl they run) like any console program.
  const std::string word = OptionWord(argc, argv);
  if (IsHelp(word)) {
    PrintUsage();
    return 0;
  }
  if (argc > 1 && word != "install" && word != "remove" && word != "password" && word != "debug") {
    platform::ConsolePrintf("%s: unknown option \"%s\"\n", kBinaryName, argv[1]);
    PrintUsage();
    return kUsageExit;
  }
  if (word == "install") {
    InstallService();
    return 0;
  }
  if (word == "remove") {
    RemoveService();
    return 0;
  }
  if (word == "password") return RunPasswordCommand(std::vector<std::string>(argv + 2, argv + argc));
  platform::PrepareProcessSignals();
  RaiseOpenFileLimit();
  if (word == "debug") {
    SetDebugMode(true);
    return RunDebugConsole(argc, argv) == kServerCannotListen ? 1 : 0;
  }
  return RunServicePath(argc, argv);
}
