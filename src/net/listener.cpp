/*
 * Accepts connections on a nonblocking listening socket for an event loop, at most 64 per
 * readiness event. Each socket goes to the accept handler with its dotted address. Start, Close
 * and Pause keep m_watching in step with the loop's watch, so Close and the destructor unwatch
 * only what is watched.
 */
#include "net/listener.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

#include "foundation/sockets.h"

namespace net {
namespace {
constexpr int kAcceptBatch = 64;
constexpr int kPauseWhenOutOfDescriptorsMs = 100;
}  // namespace

CListener::CListener(CEventLoop& loop, platform::CUniqueFd socket, AcceptHandler onAccept, RoomMaker makeRoom)
    : m_loop(loop), m_socket(std::move(socket)), m_onAccept(std::move(onAccept)), m_makeRoom(std::move(makeRoom)) {}

CListener::~CListener() {
  if (m_watching) m_loop.Unwatch(m_socket.Get());
}

void CListener::Start() {
  if (m_closed) return;
  m_loop.Watch(m_socket.Get(), EPOLLIN, this);
  m_watching = true;
}

void CListener::Close() {
  if (m_watching) m_loop.Unwatch(m_socket.Get());
  m_watching = false;
  m_closed = true;
  m_socket.Reset();
}

void CListener::OnEvents(std::uint32_t) {
  for (int i = 0; i < kAcceptBatch; ++i) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    const int fd = ::accept4(m_socket.Get(), reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      const bool outOfDescriptors = error == EMFILE || error == ENFILE;
      // Out of descriptors, a room maker that freed one lets the same turn try again.
      if (outOfDescriptors && m_makeRoom && m_makeRoom()) continue;
      if (outOfDescriptors || error == ENOBUFS || error == ENOMEM) Pause();
      return;  // EAGAIN: nothing more waits; other errors concern that one client
    }
    m_onAccept(platform::CUniqueFd(fd), DottedAddress(address));
  }
}

void CListener::Pause() {
  m_loop.Unwatch(m_socket.Get());
  m_watching = false;
  // After 100 ms watching resumes unless it already has; Start does nothing once Close ran.
  m_loop.RunAfter(kPauseWhenOutOfDescriptorsMs, [this] {
    if (!m_watching) Start();
  });
}

}  // namespace net
