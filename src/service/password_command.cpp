#include "service/password_command.h"

#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <optional>

#include "accounts/cluster_accounts.h"
#include "accounts/registration.h"
#include "accounts/super_manager.h"
#include "accounts/user_database.h"
#include "foundation/gbk_utf8.h"
#include "foundation/settings.h"
#include "foundation/utf8.h"
#include "nodelink/cluster_settings.h"
#include "nodelink/redis_connection.h"
#include "platform/console.h"
#include "platform/hidden_input.h"

namespace {

constexpr int kSet = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kRedisTimeoutMs = 5000;

// Redis for the one call the command makes.
class CRedisForCommand : public CRedisCalls {
 public:
  CRedisForCommand(CRedisConnection& redis, std::string prefix) : m_redis(redis), m_prefix(std::move(prefix)) {}
  std::string Key(std::string_view name) const override { return m_prefix + std::string(name); }
  std::optional<RedisValue> Call(const RedisArgs& args) override { return m_redis.Call(args); }
  std::optional<RedisValue> Script(std::string_view source, const RedisArgs& args) override {
    return m_redis.Script(source, args);
  }
  // The operator's command stores a password only; the nodes' copies of it
  // are made when the account is next used.
  bool Announce(const std::string&) override { return true; }

 private:
  CRedisConnection& m_redis;
  const std::string m_prefix;
};

// The chat keeps names and passwords as a GB2312 page's form sends them
// (GBK); a terminal gives UTF-8. Text beyond ASCII is taken as UTF-8 when it
// is UTF-8 and the terminal's locale is no GB encoding of its own.
bool TerminalGivesUtf8(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !IsValidUtf8(text)) return false;
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  return codeset.find("GB") == std::string::npos && codeset.find("gb") == std::string::npos;
}

// The name as the chat keeps it; none when a character has no GBK bytes.
std::optional<std::string> ChatName(const std::string& typed) {
  if (!TerminalGivesUtf8(typed)) return typed;
  return GbkFromUtf8Exactly(typed);
}

// The password as a browser's form sends it.
std::string ChatPassword(const std::string& typed) {
  return TerminalGivesUtf8(typed) ? GbkFromUtf8(typed) : typed;
}

// A name an account may have: one registration takes, or the super manager's.
bool IsAccountName(const std::string& name) {
  const NameRules rules = NodeLinkOn() ? NameRules::kNodeLink : NameRules::kLocal;
  return IsSafeAccountName(name) && name.size() <= kMaxUserNameLength &&
         (IsSuperManagerAccount(name) || !BreaksNameRules(name, rules));
}

// The password, typed twice at a terminal; none when it was not given.
std::optional<std::string> ReadPassword(const std::string& name) {
  const std::string prompt = "Password for " + name + ": ";
  std::optional<std::string> password = platform::ReadHiddenLine(prompt.c_str());
  if (!password) {
    platform::ConsoleWrite("No password was given; nothing was changed.\n");
    return std::nullopt;
  }
  if (!platform::InputIsTerminal()) return password;
  const std::optional<std::string> again = platform::ReadHiddenLine("The same password again: ");
  if (again != password) {
    platform::ConsoleWrite("The two passwords differ; nothing was changed.\n");
    return std::nullopt;
  }
  return password;
}

int StoreInRedis(const std::string& name, const std::string& password) {
  const ClusterSettings cluster = ReadClusterSettings();
  if (!cluster.Configured()) {
    platform::ConsoleWrite("The node link is on ([general] ifconnect) but [cluster] redis names no Redis, "
                           "where the accounts of linked nodes live: nothing was changed.\n");
    return kRefused;
  }
  CRedisConnection connection(cluster.Target(), kRedisTimeoutMs);
  if (!connection.Connect()) {
    platform::ConsolePrintf("Cannot reach Redis at %s: %s\n", connection.Address().c_str(),
                            connection.LastError().c_str());
    return kRefused;
  }
  CRedisForCommand redis(connection, cluster.prefix);
  if (!SetClusterAccountPassword(redis, name, password, ReadHashCost())) {
    platform::ConsolePrintf("Cannot store the account in Redis at %s: %s\n", connection.Address().c_str(),
                            connection.LastError().c_str());
    return kRefused;
  }
  platform::ConsolePrintf("The password of %s is set (Redis at %s).\n", Utf8FromGbk(name).c_str(),
                          connection.Address().c_str());
  return kSet;
}

int StoreInAccountFile(const std::string& name, const std::string& password) {
  const UserDatabase database = ConfiguredUserDatabase();
  const std::string path = AccountPath(database.directory, name);
  if (!SetAccountPassword(database, name, password)) {
    platform::ConsolePrintf("Cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return kRefused;
  }
  platform::ConsolePrintf("The password of %s is set (%s).\n", Utf8FromGbk(name).c_str(), Utf8FromGbk(path).c_str());
  return kSet;
}

}  // namespace

int RunPasswordCommand(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) {
    platform::ConsoleWrite("Usage: tolvanss -password NAME   (in the server's working directory)\n");
    return kUsage;
  }
  const std::string& typed = arguments.front();
  if (FindFileOnPath(kIniFileName).empty()) {
    platform::ConsolePrintf("No %s here: run this in the server's working directory.\n", kIniFileName);
    return kRefused;
  }
  g_settings = LoadSettingsFile(kIniFileName);
  const std::optional<std::string> chatName = ChatName(typed);
  if (!chatName || !IsAccountName(*chatName)) {
    platform::ConsolePrintf("\"%s\" cannot be an account's name.\n", typed.c_str());
    return kRefused;
  }
  const std::string& name = *chatName;
  std::optional<std::string> password = ReadPassword(typed);
  if (!password) return kRefused;
  password = ChatPassword(*password);
  if (password->empty() || !IsStorablePassword(*password)) {
    platform::ConsolePrintf("A password is 1 to %zu bytes on one line; nothing was changed.\n", kMaxPasswordLength);
    return kRefused;
  }
  return NodeLinkOn() ? StoreInRedis(name, *password) : StoreInAccountFile(name, *password);
}
