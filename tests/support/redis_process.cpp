/*
 * Runs a redis-server child and a group of three sentinels for tests. Start forks and execs Redis
 * on a free loopback port with its files in a temporary directory, then polls PING. Kill, Wipe,
 * KeepSnapshot and RollBack act on that process and its files. RollBack needs the kept.rdb that
 * KeepSnapshot wrote. Command opens a new connection per call, using the user and password from
 * LogOnAs. SentinelGroup writes one config per sentinel, starts each, and waits until one of them
 * names a master.
 */
#include "support/redis_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/http_client.h"

RedisProcess::RedisProcess(Keeps keeps) : m_keeps(keeps), m_port(FreePort()) {}

RedisProcess::~RedisProcess() { Kill(); }

bool RedisProcess::Start(const std::vector<std::string>& extra) {
  // An empty "--save" turns off timed snapshots.
  std::vector<std::string> arguments = {"redis-server", "--port", std::to_string(m_port), "--bind", "127.0.0.1",
                                        "--dir", m_dir.Path(), "--save", ""};
  if (m_keeps == Keeps::kAppendOnlyFile) {
    arguments.insert(arguments.end(), {"--appendonly", "yes", "--appendfsync", "always"});
  } else {
    arguments.insert(arguments.end(), {"--appendonly", "no"});
  }
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  m_pid = ::fork();
  if (m_pid == 0) {
    // In the child, stdout and stderr go to redis.log; exit status 127 marks a failed exec.
    const int out = ::open(m_dir.File("redis.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execvp("redis-server", argv.data());
    ::_exit(127);
  }
  // Polls every 20 ms for up to 250 tries, about 5 s; it never polls when fork failed and m_pid is
  // -1.
  for (int attempt = 0; attempt < 250 && m_pid > 0; ++attempt) {
    const std::optional<RedisValue> pong = Command({"PING"});
    if (pong && pong->text == "PONG") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void RedisProcess::Kill() {
  // Does nothing when never started or already killed.
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGCONT);
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
  // Marked as stopped, so a second Kill or the destructor does nothing more.
  m_pid = -1;
}

void RedisProcess::Signal(int signal) const {
  if (m_pid > 0) ::kill(m_pid, signal);
}

void RedisProcess::Wipe() const {
  // Errors are ignored, so files that are already missing are no failure.
  std::error_code ignored;
  std::filesystem::remove_all(m_dir.File("appendonlydir"), ignored);
  std::filesystem::remove(m_dir.File("dump.rdb"), ignored);
}

bool RedisProcess::KeepSnapshot() const {
  // SAVE writes dump.rdb before it answers, so the copy below sees the current data.
  const std::optional<RedisValue> saved = Command({"SAVE"});
  if (!saved || saved->IsError()) return false;
  std::error_code error;
  std::filesystem::copy_file(m_dir.File("dump.rdb"), m_dir.File("kept.rdb"),
                             std::filesystem::copy_options::overwrite_existing, error);
  return !error;
}

bool RedisProcess::RollBack() {
  // Kill then Wipe, so the restart can load nothing but the kept snapshot.
  Kill();
  Wipe();
  std::error_code error;
  // No overwrite flag is needed, since Wipe just removed dump.rdb; this fails when KeepSnapshot
  // never ran.
  std::filesystem::copy_file(m_dir.File("kept.rdb"), m_dir.File("dump.rdb"), error);
  if (error) return false;
  // Started from the snapshot (an append-only file would be made empty
  // first), then keeping an append-only file again.
  if (!Start({"--appendonly", "no", "--save", "3600 1"})) return false;
  // Turning append-only on while running makes Redis write a new append-only file from the data it
  // loaded.
  const std::optional<RedisValue> on = Command({"CONFIG", "SET", "appendonly", "yes"});
  return on && !on->IsError();
}

std::optional<RedisValue> RedisProcess::Command(const RedisArgs& args) const {
  // Each call gets its own connection; none when it cannot connect.
  CRedisConnection connection(RedisTarget{Address(), {}, "mymaster", m_user, m_password}, 1000);
  if (!connection.Connect()) return std::nullopt;
  return connection.Call(args);
}

namespace {

// Same fork and exec as Start, with the program taken from the first argument; the strings are
// copied because argv needs non-const char pointers.
pid_t StartProcess(const std::vector<std::string>& arguments, const std::string& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

SentinelGroup::SentinelGroup(int masterPort) : m_masterPort(masterPort) {
  // The three ports are chosen at construction, so Addresses is valid before Start.
  for (int index = 0; index < 3; ++index) m_ports.push_back(FreePort());
}

SentinelGroup::~SentinelGroup() {
  for (const pid_t pid : m_pids) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

bool SentinelGroup::Start() {
  for (size_t index = 0; index < m_ports.size(); ++index) {
    const std::string name = "sentinel" + std::to_string(index) + ".conf";
    // A quorum of 2 means two of the three sentinels must agree that the master is down.
    m_dir.Write(name, "port " + std::to_string(m_ports[index]) + "\nbind 127.0.0.1\ndir " + m_dir.Path() +
                          "\nsentinel monitor mymaster 127.0.0.1 " + std::to_string(m_masterPort) +
                          " 2\nsentinel down-after-milliseconds mymaster 1000\n"
                          "sentinel failover-timeout mymaster 3000\nsentinel parallel-syncs mymaster 1\n");
    m_pids.push_back(StartProcess({"redis-server", m_dir.File(name), "--sentinel"},
                                  m_dir.File("sentinel" + std::to_string(index) + ".log")));
  }
  // Waits about 5 s, at 20 ms steps, until some sentinel reports a master address.
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (!Master().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string SentinelGroup::Addresses() const {
  std::string addresses;
  for (const int port : m_ports) addresses += (addresses.empty() ? "" : ", ") + std::string("127.0.0.1:") + std::to_string(port);
  return addresses;
}

std::string SentinelGroup::Master() const {
  for (const int port : m_ports) {
    // Asks the sentinels in order; the first that returns a two-element host and port answer wins.
    CRedisConnection connection("127.0.0.1:" + std::to_string(port), 1000);
    if (!connection.Connect()) continue;
    const std::optional<RedisValue> master = connection.Call({"SENTINEL", "get-master-addr-by-name", "mymaster"});
    if (master && master->elements.size() == 2) {
      return master->elements[0].AsText() + ":" + master->elements[1].AsText();
    }
  }
  return "";
}
