// Benchmark of three nodes linked over Redis (127.0.0.1 only). Starts a
// private redis-server and three server binaries, each in a scratch copy of
// the bundled site, then:
//   fan-out: USERS members spread over the three nodes in one room with
//     their message frames open; one member on the first node posts LINES
//     lines at RATE lines a second; for every line, the time from sending
//     its POST to its arrival on the last of the members' streams;
//   logon: LOGONS logons on the second node of users registered before,
//     each answered through the cluster (request stream, one node's
//     answer, the answer back on the event stream): time of the POST.
//
//   tolvan_cluster_bench BINARY SITE_DIR [USERS=1000] [LINES=500] [RATE=50] [LOGONS=300]
//                        [HASH_KIB=8] [HASH_PASSES=1]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {
using Clock = std::chrono::steady_clock;

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string Exchange(int port, const std::string& request) {
  const int fd = Connect(port);
  if (fd < 0) return "";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

// The Content-Length is the body's byte count, e.g. 23 for "username=u1&password=pw".
std::string Post(int port, const std::string& path, const std::string& body) {
  return Exchange(port, "POST " + path + " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                            body);
}

const std::string kLobby = "%B4%F3%CC%FC";  // "大厅" in GB2312, URL-encoded

// The first "session=" followed by lowercase letters and digits; "" when the answer has none,
// which callers read as a refused logon.
std::string SessionOf(const std::string& frameset) {
  std::smatch match;
  return std::regex_search(frameset, match, std::regex("session=([0-9a-z]+)")) ? match[1].str() : "";
}

// The register answer is ignored, so a name registered earlier still logs on; the join is sent as
// a "/join" message through /Blank. Returns the session, "" when the logon gave none.
std::string LogOnAndJoin(int port, const std::string& name) {
  Post(port, "/register", "username=" + name + "&password=pw");
  const std::string session = SessionOf(Post(port, "/logon", "username=" + name + "&password=pw"));
  Exchange(port, "GET /Blank?session=" + session + "&message=/join%20" + kLobby + " HTTP/1.0\r\nHost: bench\r\n\r\n");
  return session;
}

// Reads the stream's head up to the first "<br>", or until the server closes; those bytes are
// dropped, so Arrivals sees only what comes after.
int OpenStream(int port, const std::string& session) {
  const int fd = Connect(port);
  const std::string request =
      "GET /messages?session=" + session + "&RoomName=" + kLobby + " HTTP/1.0\r\nHost: bench\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string head;
  char buffer[4096];
  while (head.find("<br>") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  return fd;
}

// Sorts a copy. The index is p times the count, capped at the last: with 500 values p=0.5 picks
// index 250, p=0.99 index 495, and p=1.0 gives 500, capped to 499, the maximum. Empty input gives
// 0.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Binding to port 0 lets the kernel pick an unused loopback port; getsockname reads it back before
// the socket is closed.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Up to 250 tries 20 ms apart, about 5 s; it returns the same way when the port never opens, so
// callers carry on regardless.
void WaitForPort(int port) {
  for (int i = 0; i < 250; ++i) {
    const int fd = Connect(port);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// In the child: working directory, stdout to the log (created or truncated), stderr onto stdout,
// then execvp searches PATH for command[0]; any failed step ends the child with 127. The parent
// gets the PID, or -1 when fork fails.
pid_t Spawn(const std::string& directory, const std::vector<std::string>& command, const std::string& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    if (std::freopen(log.c_str(), "w", stdout) == nullptr) ::_exit(127);
    ::dup2(1, 2);
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

struct Node {
  int port = 0;
  pid_t pid = -1;
};

// Each node gets its own copy of the site, its own free HTTP and telnet ports and the shared
// Redis; the ini sections are appended to the copied tolvann2.ini. Returns once the HTTP port
// accepts or WaitForPort gives up.
Node StartNode(const std::string& binary, const std::string& site, const std::string& work, const std::string& id,
               int redisPort, int hashKib, int hashPasses) {
  std::filesystem::copy(site, work, std::filesystem::copy_options::recursive);
  Node node;
  node.port = FreePort();
  std::ofstream(work + "/tolvann2.ini", std::ios::app)
      << "\n[network]\nhttp_port = " << node.port << "\ntelnet_port = " << FreePort()
      << "\nmax_connections_per_address = 0\n[general]\nnodeid = " << id
      << "\nifconnect = 1\n[cluster]\nredis = 127.0.0.1:" << redisPort << "\n[user_database]\nhash_memory_kib = "
      << hashKib << "\nhash_passes = " << hashPasses << "\n" << bench::kLimitsOffIni;
  node.pid = Spawn(work, {binary, "-debug"}, "console.txt");
  WaitForPort(node.port);
  return node;
}

// Every stream's text as it comes, and when each marked line arrived.
class Arrivals {
 public:
  // Each stream is registered under its index, which Collect maps back to the socket and its
  // buffer. Only a reference to streams is held, so that vector must outlive this object.
  explicit Arrivals(const std::vector<int>& streams) : m_streams(streams), m_text(streams.size()) {
    m_epoll = ::epoll_create1(0);
    for (size_t i = 0; i < streams.size(); ++i) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u32 = static_cast<uint32_t>(i);
      ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, streams[i], &event);
    }
  }
  ~Arrivals() { ::close(m_epoll); }

  // Reads until every stream has every one of the lines, or nothing comes
  // for 5 s: for each line, when it reached each stream (by stream index).
  std::map<int, std::map<size_t, Clock::time_point>> Collect(int lines) {
    std::map<int, std::map<size_t, Clock::time_point>> seen;
    std::vector<int> nextLine(m_streams.size(), 0);
    size_t complete = 0;
    std::vector<epoll_event> events(4096);
    char buffer[65536];
    while (complete < m_streams.size()) {
      // A 5 s timeout or an error ends the collection with whatever was seen.
      const int ready = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), 5000);
      if (ready <= 0) break;
      // One timestamp serves every stream read in this wakeup.
      const auto now = Clock::now();
      for (int r = 0; r < ready; ++r) {
        const uint32_t index = events[r].data.u32;
        // MSG_DONTWAIT: a ready stream with nothing to read is skipped rather than blocking the
        // loop.
        const ssize_t n = ::recv(m_streams[index], buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) continue;
        std::string& text = m_text[index];
        text.append(buffer, static_cast<size_t>(n));
        size_t at;
        while (nextLine[index] < lines && (at = text.find("mark" + std::to_string(nextLine[index]) + "x")) != std::string::npos) {
          seen[nextLine[index]][index] = now;
          text.erase(0, at);
          // A stream completes once; with lines=0 none ever does, so Collect(0) reads until 5 s
          // pass in silence.
          if (++nextLine[index] == lines) ++complete;
        }
        // Past 64 KiB all but the last 256 bytes go, so a marker split across two reads can still
        // be found.
        if (text.size() > 65536) text.erase(0, text.size() - 256);
      }
    }
    return seen;
  }

 private:
  const std::vector<int>& m_streams;
  // One unconsumed text buffer per stream, indexed like m_streams.
  std::vector<std::string> m_text;
  int m_epoll = -1;
};

}  // namespace

int main(int argc, char** argv) {
  // Line buffering so each result appears as soon as it is printed, even into a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 3) {
    std::fprintf(stderr, "usage: tolvan_cluster_bench BINARY SITE_DIR [USERS] [LINES] [RATE] [LOGONS] [HASH_KIB] [HASH_PASSES]\n");
    return 2;
  }
  // Every member holds an open stream socket, so the soft descriptor limit is raised to the hard
  // one.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  const int users = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int lines = argc > 4 ? std::atoi(argv[4]) : 500;
  const int rate = argc > 5 ? std::atoi(argv[5]) : 50;
  const int logons = argc > 6 ? std::atoi(argv[6]) : 300;
  const int hashKib = argc > 7 ? std::atoi(argv[7]) : 8;
  const int hashPasses = argc > 8 ? std::atoi(argv[8]) : 1;
  // Absolute because each node starts in its own working directory.
  const std::string binary = std::filesystem::absolute(argv[1]);
  char pattern[] = "/tmp/tolvan-cluster-bench-XXXXXX";
  // mkdtemp replaces the X's and creates the directory that holds Redis's files and each node's
  // site copy.
  const std::string work = ::mkdtemp(pattern);

  const int redisPort = FreePort();
  // RDB snapshots off (empty "--save"), an append-only file synced every second, loopback only; it
  // runs in work and logs to redis.log.
  const pid_t redis = Spawn(work, {"redis-server", "--port", std::to_string(redisPort), "--bind", "127.0.0.1", "--save",
                                   "", "--appendonly", "yes", "--appendfsync", "everysec"},
                            "redis.log");
  WaitForPort(redisPort);
  std::vector<Node> nodes;
  // Order matters: the first node carries the poster, the second answers the logon test.
  for (const char* id : {"nodeA", "nodeB", "nodeC"}) {
    nodes.push_back(StartNode(binary, argv[2], work + "/" + id, id, redisPort, hashKib, hashPasses));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<std::string> sessions;
  std::vector<int> streams;
  for (int i = 0; i < users; ++i) {
    // Round-robin: member 4 lands on the second node, and stream index 4 maps back to it the same
    // way later.
    const int port = nodes[static_cast<size_t>(i) % nodes.size()].port;
    sessions.push_back(LogOnAndJoin(port, "u" + std::to_string(i)));
    streams.push_back(OpenStream(port, sessions.back()));
  }
  Arrivals arrivals(streams);
  // Reads what the joins produced until 5 s pass with nothing new, so timing does not start on a
  // backlog.
  arrivals.Collect(0);  // let the enter notices pass
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::printf("setup done: %d members over %zu nodes, hash cost %d KiB x %d passes\n", users, nodes.size(), hashKib,
              hashPasses);

  // The poster: one line every 1/RATE s from the first member (on the first node).
  std::vector<Clock::time_point> sent(static_cast<size_t>(lines));
  // On its own thread so Collect reads the streams while lines are posted; sent is read only after
  // join.
  std::thread poster([&] {
    const auto start = Clock::now();
    for (int line = 0; line < lines; ++line) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * line / rate));
      const std::string body = "session=" + sessions[0] + "&message=mark" + std::to_string(line) +
                               "x&towho=&addsays=s&addwordcolor=ff0000&RoomName=" + kLobby;
      // Stamped before the POST, so latency includes sending it and the node's handling.
      sent[static_cast<size_t>(line)] = Clock::now();
      Post(nodes[0].port, "/Blank", body);
    }
  });
  const auto seen = arrivals.Collect(lines);
  poster.join();
  // The last receiver of each line: of all members, and of each node's members.
  std::vector<double> last;
  std::vector<std::vector<double>> lastOnNode(nodes.size());
  size_t incomplete = 0;
  for (int line = 0; line < lines; ++line) {
    const auto found = seen.find(line);
    // Incomplete when no stream saw the line or any stream missed it; a line no stream saw adds no
    // latency.
    if (found == seen.end() || found->second.size() < streams.size()) ++incomplete;
    if (found == seen.end()) continue;
    // Starting at the send time, a node whose members all missed the line reports 0 ms for it.
    std::vector<Clock::time_point> latest(nodes.size(), sent[static_cast<size_t>(line)]);
    // index % nodes.size() undoes the setup round-robin, charging each arrival to its member's
    // node.
    for (const auto& [index, at] : found->second) latest[index % nodes.size()] = std::max(latest[index % nodes.size()], at);
    const auto ms = [&](Clock::time_point at) {
      return std::chrono::duration<double, std::milli>(at - sent[static_cast<size_t>(line)]).count();
    };
    // A line's latency is its last receiver anywhere; each node's last receiver is kept too.
    last.push_back(ms(*std::max_element(latest.begin(), latest.end())));
    for (size_t node = 0; node < nodes.size(); ++node) lastOnNode[node].push_back(ms(latest[node]));
  }
  std::printf("fan-out: %d lines at %d/s to %d members on 3 nodes: last receiver p50=%.2fms p99=%.2fms max=%.2fms%s\n",
              lines, rate, users, Percentile(last, 0.5), Percentile(last, 0.99), Percentile(last, 1.0),
              incomplete ? " (SOME LINES DID NOT REACH EVERY MEMBER)" : "");
  for (size_t node = 0; node < nodes.size(); ++node) {
    std::printf("  last receiver on node %zu%s: p50=%.2fms p99=%.2fms\n", node + 1, node == 0 ? " (the poster's)" : "",
                Percentile(lastOnNode[node], 0.5), Percentile(lastOnNode[node], 0.99));
  }

  std::vector<double> logonTimes;
  int refused = 0;
  // Names cycle: with LOGONS 300 and USERS 100 each logs on three times. Each is timed from before
  // the POST until the node closes the connection.
  for (int i = 0; i < logons; ++i) {
    const auto start = Clock::now();
    const std::string answer =
        Post(nodes[1].port, "/logon", "username=u" + std::to_string(i % users) + "&password=pw");
    logonTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // An answer without a session counts as refused; its time stays in the figures.
    if (SessionOf(answer).empty()) ++refused;
  }
  std::printf("logon through the cluster: %d logons p50=%.2fms p99=%.2fms%s\n", logons, Percentile(logonTimes, 0.5),
              Percentile(logonTimes, 0.99), refused ? " (SOME WERE REFUSED)" : "");

  // Streams close first, every node gets SIGINT and is reaped before Redis gets SIGTERM, and only
  // then is the directory removed.
  for (int fd : streams) ::close(fd);
  for (const Node& node : nodes) ::kill(node.pid, SIGINT);
  for (const Node& node : nodes) ::waitpid(node.pid, nullptr, 0);
  ::kill(redis, SIGTERM);
  ::waitpid(redis, nullptr, 0);
  std::filesystem::remove_all(work);
  return 0;
}
