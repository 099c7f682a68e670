/*
 * Serves one request per connection on the metrics port, answering with a Content-Length and
 * "Connection: close", then closing once the answer drains. Admit keeps the port's connections
 * under the cap by closing the oldest first.
 */
#include "http/metrics_connection.h"

#include <string>

#include "platform/clock.h"

namespace {

std::string Answer(const char* status, const char* contentType, const std::string& body) {
  return std::string("HTTP/1.0 ") + status + "\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

void CMetricsConnection::OnStart(net::CConnection& connection) {
  connection.MarkRequestArrived();  // not one to shed when descriptors run short
  connection.SetDeadline(platform::Now() + kMetricsRequestSeconds);
}

void CMetricsConnection::OnInput(net::CConnection& connection) {
  std::string& input = connection.Input();
  if (m_answered) {
    input.clear();
    return;
  }
  // Only the bytes the parser consumed are erased, so a partial head waits for more input.
  input.erase(0, m_parser.Feed(input));
  if (m_parser.Refused()) {
    connection.Close();
  } else if (m_parser.Complete()) {
    input.clear();
    connection.SetReading(false);
    m_answered = true;
    Answer(connection, m_parser.Request());
  }
}

void CMetricsConnection::Answer(net::CConnection& connection, const ParsedRequest& request) {
  if (request.method == kGet && request.path == kMetricsPath) {
    connection.Send(::Answer("200 OK", kMetricsContentType, m_metrics.Render()));
  } else {
    connection.Send(::Answer("404 Not Found", "text/plain; charset=utf-8", "Only GET /metrics is served here.\n"));
  }
}

void CMetricsConnection::OnDrained(net::CConnection& connection) {
  if (m_answered) connection.Close();
}

void CMetricsPortConnections::Admit(platform::CUniqueFd socket, std::string peerAddress) {
  // Ids the loop no longer finds are dropped first, so closed connections never count against the
  // cap.
  std::erase_if(m_open, [this](net::ConnectionId id) { return m_loop.Find(id) == nullptr; });
  // With a cap of 16 and 16 open, the oldest is closed before the newcomer is adopted.
  while (m_open.size() >= m_cap) {
    m_loop.Find(m_open.front())->Close();
    m_open.pop_front();
  }
  net::CConnection& connection =
      m_loop.Adopt(std::move(socket), std::move(peerAddress), std::make_unique<CMetricsConnection>(m_metrics));
  // A connection that closed during Adopt is not tracked.
  if (!connection.Closed()) m_open.push_back(connection.Id());
}
