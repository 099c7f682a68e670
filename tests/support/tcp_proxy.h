// A TCP proxy on loopback that stands between a node and Redis and plays
// the network's faults: it delays every byte by a given time each way,
// swallows the answers (a request reaches Redis, its reply never comes
// back), cuts every connection, and refuses new ones for a while.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TcpProxy {
 public:
  explicit TcpProxy(int targetPort);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int Port() const { return m_port; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

  // Every byte waits this long in each direction.
  void SetDelay(int milliseconds) { m_delayMs.store(milliseconds); }
  // Bytes from Redis to the node are dropped while this is on.
  void SwallowReplies(bool on) { m_swallow.store(on); }
  // New connections are closed at once while this is on.
  void Refuse(bool on) { m_refuse.store(on); }
  // Closes every connection open now.
  void Cut();

  struct Link;

 private:
  void Accept();

  int m_targetPort;
  int m_port = 0;
  int m_listener = -1;
  std::atomic<int> m_delayMs{0};
  std::atomic<bool> m_swallow{false};
  std::atomic<bool> m_refuse{false};
  std::atomic<bool> m_stopping{false};
  std::mutex m_lock;
  std::vector<std::shared_ptr<Link>> m_links;  // guarded by m_lock
  std::thread m_acceptor;
};
