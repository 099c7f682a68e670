// CMetricsConnection: a connection to the metrics port. It reads one
// request, answers "GET /metrics" with the registry's figures (404 for any
// other path), and closes. The port listens on 127.0.0.1 alone, so its
// clients are the machine's own (a scraper, an operator's curl): they are
// never shed to make room, and a request head must come within a few seconds.
// They are capped apart ([network] metrics_max_connections): past the cap
// the oldest is closed for the newcomer, so an idle crowd on the port can
// neither take the descriptors the chat needs nor keep a scraper out.
#pragma once

#include <deque>
#include <string>

#include "foundation/metrics.h"
#include "http/request_parser.h"
#include "net/connection.h"
#include "net/event_loop.h"

inline constexpr const char* kMetricsPath = "/metrics";
inline constexpr int kMetricsRequestSeconds = 5;  // for the request and its answer

class CMetricsConnection final : public net::CConnectionHandler {
 public:
  explicit CMetricsConnection(const CMetricRegistry& metrics) : m_metrics(metrics) {}

  void OnStart(net::CConnection& connection) override;
  void OnInput(net::CConnection& connection) override;
  void OnDrained(net::CConnection& connection) override;

 private:
  void Answer(net::CConnection& connection, const ParsedRequest& request);

  const CMetricRegistry& m_metrics;
  CRequestParser m_parser;
  bool m_answered = false;
};

inline constexpr int kDefaultMetricsConnections = 16;

// The metrics port's open connections, oldest first; used on the loop that
// serves the port only.
class CMetricsPortConnections {
 public:
  CMetricsPortConnections(net::CEventLoop& loop, const CMetricRegistry& metrics, int cap)
      : m_loop(loop), m_metrics(metrics), m_cap(cap > 0 ? static_cast<size_t>(cap) : 1) {}

  // Takes the new connection in, the oldest ones closed first as long as
  // the cap is full.
  void Admit(platform::CUniqueFd socket, std::string peerAddress);

 private:
  net::CEventLoop& m_loop;
  const CMetricRegistry& m_metrics;
  const size_t m_cap;
  std::deque<net::ConnectionId> m_open;  // may name some closed since: they are dropped at the next Admit
};
