#include "http/client_connection.h"

#include <algorithm>

#include "platform/clock.h"
#include "http/client_address.h"
#include "http/request_origin.h"
#include "http/security_headers.h"
#include "http/turned_away.h"
#include "http/typed_answer.h"
#include "platform/console.h"

void CParkedRequest::Resume(Fill fill) const {
  if (!m_loops) return;
  net::CEventLoop& loop = Loop();
  const net::ConnectionId id = m_connection;
  loop.Post([&loop, id, fill = std::move(fill)] {
    net::CConnection* connection = loop.Find(id);
    if (connection == nullptr) return;  // the client went away meanwhile
    if (auto* http = dynamic_cast<CClientConnection*>(connection->Handler())) http->Resume(*connection, fill);
  });
}

int CClientConnection::IdleSeconds() const {
  return std::min(m_services.requestTimeout, m_services.connectionTimeout);
}

void CClientConnection::OnStart(net::CConnection& connection) {
  m_requestStart = platform::Now();
  connection.SetDeadline(m_requestStart + IdleSeconds());
}

void CClientConnection::OnInput(net::CConnection& connection) {
  if (m_phase == Phase::kReading) {
    ReadRequests(connection);
  } else if (connection.Input().size() > kPipelinedInputLimit) {
    connection.SetReading(false);  // far ahead of its answers: the kernel keeps the rest
  }
}

void CClientConnection::ReadRequests(net::CConnection& connection) {
  m_readingRequests = true;
  while (m_phase == Phase::kReading && !connection.Closed() && ReadRequest(connection)) {
  }
  m_readingRequests = false;
}

bool CClientConnection::ReadRequest(net::CConnection& connection) {
  std::string& input = connection.Input();
  input.erase(0, m_parser.Feed(input));
  const CRequestParser::State state = m_parser.GetState();
  if (!m_headRead && (state == CRequestParser::State::kBody || state == CRequestParser::State::kComplete)) {
    OnHeadRead(connection);
  }
  if (m_parser.Refused()) {
    Refuse(connection);
    return false;
  }
  if (!m_parser.Complete()) return false;
  connection.SetReading(false);  // what comes next waits until this answer is out
  if (m_addressFull) {
    TurnAway(connection);
  } else {
    Serve(connection);
  }
  return true;
}

void CClientConnection::OnHeadRead(net::CConnection& connection) {
  m_headRead = true;
  connection.SetDeadline(m_requestStart + m_services.connectionTimeout);
  m_clientAddress = ClientAddress(connection.PeerAddress(), m_parser.Request(), m_services.trustedProxies);
  connection.MarkRequestArrived();
  if (m_answered > 0) return;  // the connection was counted at its first request
  m_addressFull = !connection.Admission().CountClient(m_clientAddress);
}

void CClientConnection::Refuse(net::CConnection& connection) {
  connection.Input().clear();  // nothing after an unreadable request can be read
  connection.SetReading(false);
  m_phase = Phase::kWriting;
  m_keepAlive = false;
  connection.Send(BadRequestAnswer());
}

void CClientConnection::TurnAway(net::CConnection& connection) {
  m_phase = Phase::kWriting;
  connection.Send(TurnedAwayAnswer(kTooManyFromAddressText));
}

void CClientConnection::Serve(net::CConnection& connection) {
  m_request = m_parser.TakeRequest();
  m_page = std::make_unique<CPage>(*m_services.site);
  const bool fromTrustedProxy = m_services.trustedProxies.Contains(connection.PeerAddress());
  CRequest request(m_request, connection, *m_services.loops, *m_page, m_clientAddress,
                   FromForeignOrigin(m_request, fromTrustedProxy));
  try {
    m_services.handler(request);
  } catch (...) {
    if (request.Parked()) request.Gone()->store(true, std::memory_order_release);  // its work need not be done
    AnswerFailure(connection);
    return;
  }
  m_stream = request.Stream();
  if (request.Parked()) {
    m_phase = Phase::kParked;
    m_gone = request.Gone();
    connection.SetReading(true);  // to hear the client leave; what else it sends waits its turn
    return;
  }
  Answer(connection);
}

void CClientConnection::Resume(net::CConnection& connection, const CParkedRequest::Fill& fill) {
  if (m_phase != Phase::kParked) return;
  connection.SetReading(false);
  try {
    fill(*m_page);
  } catch (...) {
    AnswerFailure(connection);
    return;
  }
  Answer(connection);
}

void CClientConnection::AnswerFailure(net::CConnection& connection) {
  std::string request = m_request.method == kPost ? "POST " : "GET ";
  const std::string& path = m_request.path.value_or("");
  request.append(path, 0, path.find('?'));  // whatever a client put after '?' stays off the console
  platform::LogException("request failed", request + ", client " + m_clientAddress + ", connection " +
                                               std::to_string(connection.Id()));
  m_stream.reset();
  m_page.reset();
  m_phase = Phase::kWriting;
  connection.Send(FailedRequestAnswer());
}

void CClientConnection::Answer(net::CConnection& connection) {
  ++m_answered;
  // Taken from the connection before its bytes go: once they are out, a
  // kept connection serves its next request, with a page of its own,
  // before Send returns here.
  const std::unique_ptr<CPage> page = std::move(m_page);
  std::string storage;
  std::string_view bytes;
  const bool typedAnswer = page->Typed() && !m_stream;
  if (const std::optional<TypedAnswer>& typed = page->Typed(); typedAnswer) {
    m_keepAlive = typed->form == AnswerForm::kKeptConnection && m_request.WantsKeepAlive() &&
                  m_answered < kMaxRequestsPerConnection;
    storage = TypedAnswerBytes(*typed, m_keepAlive ? IdleSeconds() : 0);
    bytes = storage;
  } else {
    bytes = AnswerBytes(*page, storage);
  }
  if (m_stream && m_services.adoptStream) {
    // The stream is tied to its session before its head goes out: once the
    // browser has the head it may open another frame, which must come after.
    m_phase = Phase::kStreaming;
    connection.SetDeadline(0);  // a stream lives as long as its user
    m_services.adoptStream(connection, *m_stream, bytes);
    return;
  }
  m_phase = Phase::kWriting;
  if (!bytes.empty()) {
    connection.Send(bytes);  // what the socket does not take at once is copied into the connection
  } else if (typedAnswer) {
    connection.Close();  // the answer that is none (a missing picture)
  } else {
    // A page that came out empty: its template could not be read (at the
    // descriptor limit, say). The client hears that something failed
    // rather than a close it cannot tell from a lost connection.
    m_keepAlive = false;
    connection.Send(FailedRequestAnswer());
  }
}

void CClientConnection::OnClose(net::CConnection&) {
  if (m_phase == Phase::kParked && m_gone) m_gone->store(true, std::memory_order_release);
}

void CClientConnection::OnDrained(net::CConnection& connection) {
  if (m_phase != Phase::kWriting) return;
  if (!m_keepAlive) {
    connection.Close();  // one request per connection: the end of the connection ends the answer
    return;
  }
  BeginNextRequest(connection);
  if (!m_readingRequests) ReadRequests(connection);  // requests that came meanwhile
}

void CClientConnection::BeginNextRequest(net::CConnection& connection) {
  m_phase = Phase::kReading;
  m_parser = CRequestParser();
  m_request = ParsedRequest();
  m_headRead = false;
  m_keepAlive = false;
  m_stream.reset();
  m_gone.reset();
  m_requestStart = platform::Now();
  connection.SetDeadline(m_requestStart + IdleSeconds());
  connection.MarkAwaitingRequest();
  connection.SetReading(true);
}

std::string_view CClientConnection::AnswerBytes(CPage& page, std::string& storage) {
  const std::string_view text = page.Text().View();
  // A text answer ends at its first NUL.
  const std::string_view answer = text.substr(0, text.find('\0'));
  if (answer.empty()) return answer;
  if (answer.substr(0, 5) == "HTTP/") {
    storage = WithSecurityHeaders(answer);
  } else {
    // Current browsers show a blank page for an answer without a status line.
    storage = WithSecurityHeaders(std::string(kHtmlHead) + kNoCache + "\r\n");
    storage += answer;
  }
  return storage;
}
