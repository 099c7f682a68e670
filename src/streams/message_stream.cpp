/*
 * Implements what every message stream shares, plus the classic frame's side. Construction counts
 * a stream open and destruction uncounts it. A close removes the stream from its loop's list and
 * detaches it from its session. End and Restart send the format's last bytes once, then close when
 * the output drains or the deadline passes. Send appends coalesced bytes and aborts a connection
 * whose waiting output passes the cap.
 */
#include "streams/message_stream.h"

#include <vector>

#include "chat/chat_core.h"
#include "foundation/settings.h"
#include "platform/clock.h"

CMessageStream::CMessageStream(CChatCore& core, std::string session, StreamFigures& figures, CLoopStreams& streams)
    : m_core(core), m_session(std::move(session)), m_figures(figures), m_streams(streams) {
  m_figures.open.Add();
}

CMessageStream::~CMessageStream() { m_figures.open.Subtract(); }

void CMessageStream::OnClose(net::CConnection& connection) {
  m_streams.Remove(connection.Id());
  m_core.DetachStream(m_session, m_core.NodeId(), connection.Id());
}

void CMessageStream::OnDrained(net::CConnection& connection) {
  // Only an ending stream closes on drain; before that, an empty output just waits for more lines.
  if (m_ending) connection.Close();
}

void CMessageStream::End(net::CConnection& connection, const std::string& lastLine, const std::string& byeReason) {
  // m_ending makes End and Restart take effect once: a later call sends nothing.
  if (!m_ending) EndWith(connection, LastWords(lastLine, byeReason));
}

void CMessageStream::Restart(net::CConnection& connection) {
  if (!m_ending) EndWith(connection, RestartWords());
}

void CMessageStream::EndWith(net::CConnection& connection, std::string_view lastBytes) {
  m_ending = true;
  // Closed as soon as everything is sent (a close lets the kernel deliver
  // what it holds); a client that reads nothing gets a little while.
  connection.SetDeadline(platform::Now() + kEndingFrameDrainSeconds);
  Send(connection, lastBytes);
  // When everything already went out, no drain may follow, so it closes here; a Send that aborted
  // at the cap leaves it Closed.
  if (!connection.Closed() && connection.PendingOutput() == 0) connection.Close();
}

void CMessageStream::Send(net::CConnection& connection, std::string_view bytes) {
  connection.SendCoalesced(bytes);
  // Checked after the append, so a single large send can pass the cap before the abort.
  if (!connection.Closed() && connection.PendingOutput() > kStreamOutputCap) {
    m_figures.closedAtCap.Add();
    connection.Abort();
  }
}

void CLoopStreams::ForEach(const std::function<void(net::CConnection&, CMessageStream&)>& visit) const {
  // A visit may close its stream, which leaves this list.
  std::vector<net::ConnectionId> ids;
  ids.reserve(m_streams.size());
  for (const auto& [id, open] : m_streams) ids.push_back(id);
  for (const net::ConnectionId id : ids) {
    if (const Open* open = Find(id)) visit(*open->connection, *open->stream);
  }
}

std::string CJavaClientConnection::SystemLine(const std::string& text) {
  return RenderMessage2(RenderedLine{"", GetSetting("text", "MSG_SYSTEM"), "", text, "", MessageKind::kSystemLine},
                        Core().NodeLink().On());
}

std::string CJavaClientConnection::LastWords(const std::string& lastLine, const std::string&) {
  // The session is over: the frameset does not open the frame again.
  return (lastLine.empty() ? std::string() : SystemLine(lastLine)) + (m_placeMarks ? kClassicEndMarker : "");
}

std::string CJavaClientConnection::RestartWords() { return kClassicRestartScript; }

void CJavaClientConnection::Start(net::CConnection& connection, const StreamStart& start) {
  const bool nodeLink = Core().NodeLink().On();
  if (start.missed) Send(connection, SystemLine(kMissedLinesText));
  for (const HistoryLine& line : start.lines) {
    if (connection.Closed()) return;
    // A line is shown as addressed when the viewer's name equals its marked addressee.
    const bool addressed = start.viewerName == MarkedAddresseeName(*line.event);
    Send(connection, RenderClassic(*line.event, nodeLink).For(addressed));
    if (m_placeMarks) Send(connection, ClassicPlaceMarker(start.epoch, line.place.offset, line.place.sub));
  }
  // The room's own place ends the start, so a reopened frame resumes there even when no lines were
  // sent.
  if (m_placeMarks && !start.room.empty()) {
    Send(connection, ClassicPlaceMarker(start.epoch, start.last.offset, start.last.sub));
  }
}
