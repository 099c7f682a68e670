/*
 * Owns the shared LinkContext and the four workers built on it, starting each on its own named
 * thread and joining them all on Stop.
 */
#include "nodelink/node_transport.h"

#include "platform/thread.h"

CNodeTransport::CNodeTransport(CNodeLink& link, ClusterSettings settings, NodeTransportHooks hooks)
    : m_context(link, std::move(settings), std::move(hooks)),
      m_writer(m_context),
      m_reader(m_context),
      m_answerer(m_context),
      m_pulse(m_context) {}

CNodeTransport::~CNodeTransport() { Stop(); }

void CNodeTransport::Start() {
  // The outbox cap is set before any thread starts, so the writer works under it from its first
  // round.
  m_context.link.SetCarried(true);
  m_context.link.Outbox().SetLimit(m_context.settings.outboxLimit);
  m_writerThread = platform::StartThread("NodeLinkOut", [this] { m_writer.Run(); });
  m_readerThread = platform::StartThread("NodeLinkIn", [this] { m_reader.Run(); });
  m_answererThread = platform::StartThread("NodeLinkAnswer", [this] { m_answerer.Run(); });
  m_pulseThread = platform::StartThread("NodeLinkPulse", [this] { m_pulse.Run(); });
}

void CNodeTransport::Stop() {
  m_context.stopped.Set();
  // Wakes the writer out of WaitForRecords so that it notices the stop at once.
  m_context.link.Outbox().Wake();
  // The writer is joined last, so it can publish what remains and call BuryNode after the other
  // threads have ended.
  for (std::thread* thread : {&m_readerThread, &m_answererThread, &m_pulseThread, &m_writerThread}) {
    if (thread->joinable()) thread->join();
  }
}
