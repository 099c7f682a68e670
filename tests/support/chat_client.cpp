/*
 * Drives the chat server over HTTP the way a browser would, over real sockets. The constructor
 * registers and logs on, taking the session from the logon frameset. Join stores the room that Say
 * later posts into. OpenStream keeps one socket open to the message frame, and WaitFor, Drain and
 * ReadUntilClose read from that socket. The header lines given to the first constructor go on
 * every request. UserInRoom chains logon, join and stream for tests.
 */
#include "support/chat_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "support/http_client.h"
#include "support/site_files.h"

ChatUser::ChatUser(ServerProcess& server, const std::string& name, const std::string& headers)
    : m_server(server), m_name(name), m_headers(headers) {
  // The answer to /register is not looked at; only the logon that follows decides whether a
  // session is found.
  HttpPost(server.HttpPort(), "/register", "username=" + UrlEncode(name) + "&password=pw", m_headers);
  const std::string frameset =
      HttpPost(server.HttpPort(), "/logon", "username=" + UrlEncode(name) + "&password=pw", m_headers);
  std::smatch match;
  // Takes the first "session=" followed by lowercase letters or digits; when the frameset has
  // none, m_session stays empty and LoggedOn is false.
  if (std::regex_search(frameset, match, std::regex("session=([0-9a-z]+)"))) m_session = match[1].str();
}

ChatUser::ChatUser(ServerProcess& server, const std::string& name, LoggedOnAs logon)
    : m_server(server), m_name(name), m_session(std::move(logon.session)) {}

ChatUser::~ChatUser() {
  if (m_stream >= 0) ::close(m_stream);
}

std::string ChatUser::Join(const std::string& room) {
  // Stored before the request, whatever the answer, so Say's RoomName names this room from now on.
  m_room = room;
  return Get("/Blank?session=" + m_session + "&message=/join%20" + UrlEncode(room));
}

std::string ChatUser::OpenStream(const std::string& room, const std::string& query) {
  // A second OpenStream drops the earlier connection, so the stream always belongs to the latest
  // room.
  if (m_stream >= 0) ::close(m_stream);
  m_stream = ConnectLoopback(m_server.HttpPort());
  // The query is appended right after RoomName, so it must start with "&". Each header line ends
  // in CR LF, and the final CR LF ends the head.
  SendAll(m_stream, "GET /messages?session=" + m_session + "&RoomName=" + UrlEncode(room) + query +
                        " HTTP/1.0\r\nHost: t\r\n" + m_headers + "\r\n");
  // Waits up to 2 s for the first "<br>", then reads 100 ms more to pick up what follows it.
  std::string head = ReadUntilContains(m_stream, "<br>", std::chrono::milliseconds(2000));
  return head + Drain(100);
}

std::string ChatUser::WaitFor(const std::string& text, int milliseconds) {
  return ReadUntilContains(m_stream, text, std::chrono::milliseconds(milliseconds));
}

// Reads until a NUL byte arrives or the time runs out, and returns whatever came.
std::string ChatUser::Drain(int milliseconds) { return WaitFor(std::string(1, '\0'), milliseconds); }

ChatUser::StreamEnd ChatUser::ReadUntilClose(int milliseconds) {
  StreamEnd end;
  end.text = ::ReadUntilClose(m_stream, std::chrono::milliseconds(milliseconds));
  // After the read, checks for 10 ms whether the server has closed the socket.
  end.closed = WaitForClose(m_stream, std::chrono::milliseconds(10));
  return end;
}

std::string ChatUser::Say(const std::string& message, const std::map<std::string, std::string>& fields) {
  std::map<std::string, std::string> form = {{"session", m_session}, {"message", message},   {"towho", "大家"},
                                             {"addsays", "说"},       {"UserAction", ""},     {"addwordcolor", "ff0000"},
                                             {"RoomName", m_room},   {"UserName", m_name}};
  // Caller fields overwrite defaults with the same key and add new ones.
  for (const auto& [key, value] : fields) form[key] = value;
  std::string body;
  // Keys come in std::map order, with each value encoded; {"a":"1","b":"x y"} gives "a=1&b=x%20y".
  for (const auto& [key, value] : form) body += (body.empty() ? "" : "&") + key + "=" + UrlEncode(value);
  return HttpPost(m_server.HttpPort(), "/mainform", body, m_headers);
}

std::string ChatUser::Get(const std::string& target) { return HttpGet(m_server.HttpPort(), target, m_headers); }

std::unique_ptr<ChatUser> UserInRoom(ServerProcess& server, const std::string& name, const std::string& room) {
  auto user = std::make_unique<ChatUser>(server, name);
  // EXPECT rather than ASSERT, so a failed logon is reported but the user is still joined and
  // returned.
  EXPECT_TRUE(user->LoggedOn()) << "no logon for " << name;
  user->Join(room);
  user->OpenStream(room);
  return user;
}
