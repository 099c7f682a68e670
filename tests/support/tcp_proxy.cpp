/*
 * A loopback TCP proxy that sits between a node and Redis for fault tests. The constructor binds
 * an ephemeral port and starts an acceptor thread. Each accepted client gets a new connection to
 * the target port and a Link that runs four threads: one reader and one writer per direction,
 * joined by a Pipe queue. Each chunk is stamped at read time with a due time from the current
 * delay, and the writer sleeps until then. Refusing and swallowing act through atomics. Cut and
 * the destructor tear links down.
 */
#include "support/tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>

#include "support/http_client.h"

using Clock = std::chrono::steady_clock;

namespace {

// Small writes (Redis commands and replies) go at once.
void NoDelay(int fd) {
  // Turns off Nagle's algorithm on the socket.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

// One direction of a connection: bytes read, held until their time, written.
struct Pipe {
  std::mutex lock;
  std::condition_variable ready;
  // FIFO queue of chunks, each paired with the time it may be written.
  std::deque<std::pair<Clock::time_point, std::string>> chunks;
  // Set by the reader when its socket ends; the writer stops once the queue is empty too.
  bool ended = false;
};

struct TcpProxy::Link {
  int client = -1;
  int server = -1;
  Pipe up;    // node -> Redis
  Pipe down;  // Redis -> node
  std::vector<std::thread> threads;
  // Shutting down both sockets wakes any thread blocked in read or send, so the joins can finish.
  void Shut() {
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
  }
  ~Link() {
    Shut();
    // Joined before the sockets are closed, so no thread uses a descriptor after it is closed.
    for (std::thread& thread : threads) thread.join();
    ::close(client);
    ::close(server);
  }
};

namespace {

void Read(int from, Pipe& pipe, const std::atomic<int>& delayMs, const std::atomic<bool>* swallow) {
  for (;;) {
    std::string chunk(16384, '\0');
    const ssize_t got = ::read(from, chunk.data(), chunk.size());
    // End of file or an error ends this direction.
    if (got <= 0) break;
    // Bytes are still read, so the sender never blocks, but they are dropped; only the
    // Redis-to-node reader is given a swallow flag.
    if (swallow != nullptr && swallow->load()) continue;
    chunk.resize(static_cast<size_t>(got));
    const std::lock_guard<std::mutex> guard(pipe.lock);
    // The delay is read per chunk, so a change only affects later chunks; the FIFO still keeps the
    // bytes in order.
    pipe.chunks.emplace_back(Clock::now() + std::chrono::milliseconds(delayMs.load()), std::move(chunk));
    pipe.ready.notify_one();
  }
  const std::lock_guard<std::mutex> guard(pipe.lock);
  // Set after the last chunk, so the writer sends everything queued before it stops.
  pipe.ended = true;
  pipe.ready.notify_one();
}

void Write(int to, int other, Pipe& pipe) {
  for (;;) {
    std::unique_lock<std::mutex> lock(pipe.lock);
    pipe.ready.wait(lock, [&] { return pipe.ended || !pipe.chunks.empty(); });
    // Only reached when ended and empty: the queue is drained, so the write half is shut below.
    if (pipe.chunks.empty()) break;
    auto [due, bytes] = std::move(pipe.chunks.front());
    pipe.chunks.pop_front();
    // Unlocked before sleeping, so the reader keeps queuing during the delay.
    lock.unlock();
    std::this_thread::sleep_until(due);
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t wrote = ::send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) {
        ::shutdown(other, SHUT_RDWR);
        return;
      }
      sent += static_cast<size_t>(wrote);
    }
  }
  ::shutdown(to, SHUT_WR);
}

}  // namespace

TcpProxy::TcpProxy(int targetPort) : m_targetPort(targetPort) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  // Binding to port 0 lets the kernel choose; getsockname reports which port it chose.
  m_port = ntohs(address.sin_port);
  ::listen(m_listener, 64);
  m_acceptor = std::thread([this] { Accept(); });
}

TcpProxy::~TcpProxy() {
  // Set before the shutdown, so Accept's loop sees it and returns.
  m_stopping.store(true);
  ::shutdown(m_listener, SHUT_RDWR);
  m_acceptor.join();
  ::close(m_listener);
  // Links are cut only after the acceptor has joined, so no new link appears afterwards.
  Cut();
}

void TcpProxy::Accept() {
  while (!m_stopping.load()) {
    pollfd waiting{m_listener, POLLIN, 0};
    // A 100 ms poll bounds how long the acceptor takes to notice m_stopping.
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // When refusing, the client is accepted and then closed at once.
    const int server = m_refuse.load() ? -1 : ConnectLoopback(m_targetPort);
    if (server < 0) {
      ::close(client);
      continue;
    }
    NoDelay(server);
    NoDelay(client);
    auto link = std::make_shared<Link>();
    link->client = client;
    link->server = server;
    // The threads hold a reference to the Link; its shared_ptr in m_links keeps it alive, and its
    // destructor joins them first.
    Link& made = *link;
    // up carries client to server, and down carries server to client; only down can be swallowed.
    made.threads.emplace_back([&made, this] { Read(made.client, made.up, m_delayMs, nullptr); });
    made.threads.emplace_back([&made] { Write(made.server, made.client, made.up); });
    made.threads.emplace_back([&made, this] { Read(made.server, made.down, m_delayMs, &m_swallow); });
    made.threads.emplace_back([&made] { Write(made.client, made.server, made.down); });
    // Under the lock, because Cut swaps the list from another thread.
    const std::lock_guard<std::mutex> guard(m_lock);
    m_links.push_back(std::move(link));
  }
}

void TcpProxy::Cut() {
  std::vector<std::shared_ptr<Link>> links;
  {
    const std::lock_guard<std::mutex> guard(m_lock);
    // Swapped out under the lock and destroyed outside it, so the joins do not hold m_lock while
    // Accept waits.
    links.swap(m_links);
  }
  links.clear();  // each shuts its sockets and joins its threads
}
