// A private redis-server for black-box tests of linked nodes: on a free
// loopback port, its files in a temporary directory. By default it keeps an
// append-only file, as the nodes ask of a Redis they link over, so a
// restart after Kill comes back with its data; Wipe, RollBack and a
// volatile Redis give the faults an operator meets. Stopped by PID.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "nodelink/redis_connection.h"
#include "support/temp_dir.h"

class RedisProcess {
 public:
  enum class Keeps { kAppendOnlyFile, kNothing };
  explicit RedisProcess(Keeps keeps = Keeps::kAppendOnlyFile);
  ~RedisProcess();
  RedisProcess(const RedisProcess&) = delete;
  RedisProcess& operator=(const RedisProcess&) = delete;

  int Port() const { return m_port; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
  // The [cluster] lines that point a node at this Redis.
  std::string IniLines() const { return "[cluster]\nredis = " + Address() + "\n"; }

  // Starts it and waits until it answers; false if it never does. Extra
  // arguments go to redis-server after the usual ones.
  bool Start(const std::vector<std::string>& extra = {});
  // Kills it at once (SIGKILL); what its files hold survives.
  void Kill();
  // Sends a signal (SIGSTOP, SIGCONT).
  void Signal(int signal) const;
  // Removes its files: the next Start comes back empty.
  void Wipe() const;
  // Writes a snapshot now and keeps it aside, for RollBack.
  bool KeepSnapshot() const;
  // Killed, then started from the snapshot kept aside: what was written
  // since is gone, as after restoring a backup or promoting a lagging replica.
  bool RollBack();

  // One command on a fresh connection; none when Redis does not answer.
  std::optional<RedisValue> Command(const RedisArgs& args) const;
  // The ACL user and password Command logs on with (set before Start when
  // the default user is off).
  void LogOnAs(std::string user, std::string password) {
    m_user = std::move(user);
    m_password = std::move(password);
  }

 private:
  TempDir m_dir;
  std::string m_user;
  std::string m_password;
  const Keeps m_keeps;
  int m_port;
  pid_t m_pid = -1;
};

// Three sentinels watching one master ("mymaster") on loopback, quick to
// call it down (1 s) and to fail over. Stopped by PID.
class SentinelGroup {
 public:
  explicit SentinelGroup(int masterPort);
  ~SentinelGroup();
  SentinelGroup(const SentinelGroup&) = delete;
  SentinelGroup& operator=(const SentinelGroup&) = delete;

  bool Start();
  // "host:port, host:port, host:port": [cluster] sentinels.
  std::string Addresses() const;
  // The master they name now ("" when none answers).
  std::string Master() const;

 private:
  TempDir m_dir;
  int m_masterPort;
  std::vector<int> m_ports;
  std::vector<pid_t> m_pids;
};
