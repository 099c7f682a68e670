/*
 * Wraps a hiredis context behind blocking calls. Connect reaches a host:port or a unix socket
 * path, first asking the sentinels for the master and afterwards checking its role when sentinels
 * are set, and logs on with AUTH when a password is given. Commands are queued and their replies
 * read one at a time; each reply is copied into a RedisValue tree and the hiredis reply freed at
 * once. Failures set m_error and, through Failed or directly, close the context.
 */
#include "nodelink/redis_connection.h"

#include <hiredis/hiredis.h>
#include <sys/time.h>

namespace {

// For example, 1500 ms gives {1, 500000}.
timeval Duration(int milliseconds) {
  return timeval{milliseconds / 1000, static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
}

// Arrays are copied recursively. Nil and other types leave a default RedisValue.
RedisValue Copy(const redisReply& reply) {
  RedisValue value;
  switch (reply.type) {
    case REDIS_REPLY_STRING:
      value.type = RedisValue::Type::kString;
      value.text.assign(reply.str, reply.len);
      break;
    case REDIS_REPLY_STATUS:
      value.type = RedisValue::Type::kStatus;
      value.text.assign(reply.str, reply.len);
      break;
    case REDIS_REPLY_ERROR:
      value.type = RedisValue::Type::kError;
      value.text.assign(reply.str, reply.len);
      break;
    case REDIS_REPLY_INTEGER:
      value.type = RedisValue::Type::kInteger;
      value.integer = reply.integer;
      break;
    case REDIS_REPLY_ARRAY:
      value.type = RedisValue::Type::kArray;
      value.elements.reserve(reply.elements);
      for (size_t index = 0; index < reply.elements; ++index) value.elements.push_back(Copy(*reply.element[index]));
      break;
    default:
      break;
  }
  return value;
}

struct ReplyDeleter {
  void operator()(void* reply) const { freeReplyObject(reply); }
};

}  // namespace

std::vector<std::pair<std::string, std::string>> RedisValue::AsPairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  // With an odd element count the last element is ignored: [a, b, c] gives one pair (a, b).
  for (size_t index = 0; index + 1 < elements.size(); index += 2) {
    pairs.emplace_back(elements[index].AsText(), elements[index + 1].AsText());
  }
  return pairs;
}

RedisArgs ScriptArgs(std::string_view source, const RedisArgs& args) {
  // EVAL with zero keys, so every argument reaches the script as ARGV.
  RedisArgs eval = {"EVAL", std::string(source), "0"};
  eval.insert(eval.end(), args.begin(), args.end());
  return eval;
}

CRedisConnection::CRedisConnection(std::string address, int timeoutMs)
    : CRedisConnection(RedisTarget{std::move(address), {}, "mymaster", "", ""}, timeoutMs) {}

CRedisConnection::CRedisConnection(RedisTarget target, int timeoutMs)
    : m_target(std::move(target)), m_address(m_target.address), m_timeoutMs(timeoutMs) {}

CRedisConnection::~CRedisConnection() { Close(); }

void CRedisConnection::Close() {
  if (m_context != nullptr) redisFree(m_context);
  m_context = nullptr;
}

bool CRedisConnection::Failed(const char* what) {
  // Prefers hiredis's own error text, when the context has one, over the given text.
  m_error = m_context != nullptr && m_context->err != 0 ? m_context->errstr : what;
  Close();
  return false;
}

bool CRedisConnection::Connect() {
  if (!m_target.sentinels.empty()) {
    // With sentinels, m_address is replaced on every Connect. An empty answer leaves the reason in
    // m_error, set by AskSentinels.
    const std::string master = AskSentinels();
    if (master.empty()) return false;
    m_address = master;
  }
  if (!ConnectTo(m_address) || !LogOn()) return false;
  // The role is checked only when sentinels chose the address.
  return m_target.sentinels.empty() || ReachedMaster();
}

bool CRedisConnection::ConnectTo(const std::string& address) {
  Close();
  const timeval timeout = Duration(m_timeoutMs);
  // Splits at the last colon, so "redis:6379" gives host "redis" and port 6379. A port that is not
  // a number becomes 0 through atoi.
  const size_t colon = address.rfind(':');
  if (!address.empty() && address.front() == '/') {
    m_context = redisConnectUnixWithTimeout(address.c_str(), timeout);
  } else if (colon != std::string::npos) {
    m_context = redisConnectWithTimeout(address.substr(0, colon).c_str(), std::atoi(address.c_str() + colon + 1),
                                        timeout);
  } else {
    m_error = "not an address: " + address;
    return false;
  }
  if (m_context == nullptr || m_context->err != 0) return Failed("cannot connect");
  if (redisSetTimeout(m_context, timeout) != REDIS_OK) return Failed("cannot set the time-out");
  // Keepalive is set only for TCP, not for unix sockets.
  if (address.front() != '/') redisEnableKeepAlive(m_context);
  m_error.clear();
  return true;
}

bool CRedisConnection::LogOn() {
  // An empty password skips AUTH. A user, when given, is sent before the password.
  if (m_target.password.empty()) return true;
  RedisArgs auth = {"AUTH"};
  if (!m_target.user.empty()) auth.push_back(m_target.user);
  auth.push_back(m_target.password);
  const std::optional<RedisValue> reply = Call(auth);
  if (!reply) return false;
  if (reply->IsError()) {
    m_error = "AUTH refused: " + reply->text;
    Close();
    return false;
  }
  return true;
}

std::string CRedisConnection::AskSentinels() {
  std::string why = "no sentinel answers";
  for (const std::string& sentinel : m_target.sentinels) {
    // Sentinels are tried in order, and the first that names a master wins. Its connection is
    // closed before the master is reached.
    if (!ConnectTo(sentinel)) continue;
    const std::optional<RedisValue> master = Call({"SENTINEL", "get-master-addr-by-name", m_target.masterName});
    Close();
    if (master && master->elements.size() == 2) {
      return master->elements[0].AsText() + ":" + master->elements[1].AsText();
    }
    // why keeps the reason from the last sentinel that answered without a master.
    if (master) why = "sentinel " + sentinel + " knows no master " + m_target.masterName;
  }
  m_error = why;
  return "";
}

// Right after a failover a sentinel may still name the old master, which
// comes back as a replica: writing there would fail, so the next try asks again.
bool CRedisConnection::ReachedMaster() {
  const std::optional<RedisValue> role = Call({"ROLE"});
  if (!role) return false;
  // The first element of the ROLE reply names the role; anything other than "master" closes the
  // connection.
  if (role->elements.empty() || role->elements[0].AsText() != "master") {
    m_error = m_address + " is not the master (yet)";
    Close();
    return false;
  }
  return true;
}

bool CRedisConnection::Queue(const RedisArgs& args) {
  if (m_context == nullptr) return false;
  // Passing pointers and lengths lets binary values, zero bytes included, go through unchanged.
  std::vector<const char*> pointers;
  std::vector<size_t> lengths;
  for (const std::string& arg : args) {
    pointers.push_back(arg.data());
    lengths.push_back(arg.size());
  }
  if (redisAppendCommandArgv(m_context, static_cast<int>(args.size()), pointers.data(), lengths.data()) != REDIS_OK) {
    return Failed("cannot queue a command");
  }
  return true;
}

std::optional<RedisValue> CRedisConnection::NextReply() {
  if (m_context == nullptr) return std::nullopt;
  void* raw = nullptr;
  // A failed read closes the context, so later NextReply calls in the same pipeline return null at
  // once.
  if (redisGetReply(m_context, &raw) != REDIS_OK || raw == nullptr) {
    Failed("no reply");
    return std::nullopt;
  }
  // The unique_ptr frees the hiredis reply once Copy has run.
  std::unique_ptr<void, ReplyDeleter> reply(raw);
  return Copy(*static_cast<redisReply*>(raw));
}

std::optional<RedisValue> CRedisConnection::Call(const RedisArgs& args) {
  if (!Queue(args)) return std::nullopt;
  return NextReply();
}

std::optional<RedisValue> CRedisConnection::Script(std::string_view source, const RedisArgs& args) {
  return Call(ScriptArgs(source, args));
}
