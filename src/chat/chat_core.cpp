/*
 * Keeps the chat's shared in-memory state behind one reader–writer lock, m_lock: rooms, sessions,
 * each room's line history, and the manager, kick and ban lists. Readers take the lock shared and
 * return views (RoomView, SessionView) by value rather than records. Changes take it exclusive,
 * and those to rooms and sessions call NoteChange. Saying a line goes through Publish, which
 * places the line in the room's history under the shared lock and collects the streams that should
 * get it; streams attach under the exclusive lock, so a new stream either finds a line in the
 * history or is among its recipients. TakeState and RestoreState carry the rooms and this node's
 * sessions across a restart.
 */
#include "chat/chat_core.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "chat/cluster_state_changes.h"
#include "foundation/text.h"
#include "platform/clock.h"

// m_nodeLink and m_rooms are built from m_settings after it has been moved in; this is only
// correct if m_settings is declared before them. The state hook is set only when the node link is
// on. It captures this, so the core must outlive any use the link makes of it.
CChatCore::CChatCore(CChatSettings settings, CNodeOutbox& outbox)
    : m_settings(std::move(settings)),
      m_nodeLink(outbox, m_settings.nodeLinkOn, m_settings.nodeId),
      m_rooms(static_cast<size_t>(m_settings.historyLines)) {
  // What each record changes in the state nodes share, once a transport carries them.
  if (m_settings.nodeLinkOn) {
    m_nodeLink.SetStateHook(
        [this](RecordLayout layout, const RecordValues& values) { return ClusterStateOf(*this, layout, values); });
  }
}

CChatCore::~CChatCore() = default;

// ---- Rooms -----------------------------------------------------------------

bool CChatCore::AddSystemRoom(const std::string& name, const std::string& background) {
  // An empty name and a name already taken are both refused. Unlike AddUserRoom, this neither
  // calls NoteChange nor adds a manager.
  std::unique_lock<std::shared_mutex> guard(m_lock);
  if (name.empty() || m_rooms.ByName(name) != nullptr) return false;
  RoomRecord* room = m_rooms.Insert(name, true);
  if (room == nullptr) return false;
  room->category = kSystemCategory;
  room->background = background;
  return true;
}

RoomCreation CChatCore::AddUserRoom(const std::string& name, const std::string& category,
                                    const std::string& creator) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  // An existing name gives kExists before any limit is looked at. After that, the room is refused
  // once the count of user rooms reaches maxRooms, or once the creator has made maxRoomsPerAccount
  // rooms; with a per-account limit of 3, a creator's fourth room is refused.
  if (m_rooms.ByName(name) != nullptr) return RoomCreation::kExists;
  if (m_rooms.UserRooms() >= m_settings.maxRooms || m_rooms.RoomsMadeBy(creator) >= m_settings.maxRoomsPerAccount) {
    return RoomCreation::kRefused;
  }
  RoomRecord* room = m_rooms.Insert(name, false);
  if (room == nullptr) return RoomCreation::kRefused;
  room->creator = creator;
  NoteChange();
  // An empty category files the room under kOtherCategory.
  room->category = category.empty() ? kOtherCategory : category;
  // The creator becomes manager only when the lists hold no manager for this room name yet.
  if (!m_sanctions.FindManagerOfRoom(name)) m_sanctions.AddManager(creator, name);
  return RoomCreation::kCreated;
}

// The view is built under the shared lock and returned by value, so the caller holds nothing that
// points into the core once the lock is released.
std::optional<RoomView> CChatCore::FindRoom(const std::string& name, bool withMembers) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  const RoomRecord* room = m_rooms.ByName(name);
  return room != nullptr ? std::optional<RoomView>(ViewOf(*room, withMembers)) : std::nullopt;
}

std::optional<RoomView> CChatCore::FindRoomById(const std::string& id, bool withMembers) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  const RoomRecord* room = m_rooms.ById(id);
  return room != nullptr ? std::optional<RoomView>(ViewOf(*room, withMembers)) : std::nullopt;
}

std::vector<RoomView> CChatCore::RoomsOfCategory(const std::string& category, bool withMembers) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_rooms.OfCategory(category, withMembers);
}

std::vector<RoomView> CChatCore::OccupiedRooms(bool withMembers) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_rooms.Occupied(withMembers);
}

std::vector<RoomView> CChatCore::Rooms() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_rooms.All();
}

int CChatCore::TotalMembers() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_rooms.TotalMembers();
}

int CChatCore::SessionCount() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_sessions.Count();
}

int CChatCore::RoomCount() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_rooms.Count();
}

bool CChatCore::SetRoomLocked(const std::string& name, bool locked) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  RoomRecord* room = m_rooms.ByName(name);
  if (room == nullptr) return false;
  room->locked = locked;
  NoteChange();
  return true;
}

// Members' sessions are ended, not moved elsewhere, before the room is erased. Their EndedSession
// records go back to the caller.
std::vector<EndedSession> CChatCore::RemoveRoom(const std::string& name) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  m_sanctions.RemoveRoomManagers(name);  // even when the room is already gone
  RoomRecord* room = m_rooms.ByName(name);
  if (room == nullptr) return {};
  std::vector<SessionRecord*> members;
  for (const auto& [order, member] : room->members) members.push_back(member);
  std::vector<EndedSession> ended = m_sessions.RemoveAll(members);
  m_rooms.Erase(room);
  NoteChange();
  return ended;
}

std::vector<std::string> CChatCore::RemoveOldRooms() {
  std::vector<std::string> removed;
  const std::time_t now = platform::Now();
  // SweepDue is asked before the lock is taken, so a call that is not due returns without locking.
  // Each room EmptyTooLong picks loses its managers as it is erased.
  if (!m_rooms.SweepDue(now)) return removed;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  for (RoomRecord* room : m_rooms.EmptyTooLong(now)) {
    removed.push_back(room->name);
    m_sanctions.RemoveRoomManagers(room->name);
    m_rooms.Erase(room);
    NoteChange();
  }
  return removed;
}

// ---- Sessions --------------------------------------------------------------

bool CChatCore::AddLogonSession(const SessionView& view) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  // NoteChange is called whether or not Add accepts the session.
  NoteChange();
  return m_sessions.Add(view) != nullptr;
}

// Callers hold m_lock, often only shared. Writing lastActive there is allowed because it is atomic
// (TakeState reads it with load()). A null session yields none whatever touch says.
std::optional<SessionView> CChatCore::Touch(SessionRecord* session, bool touch) {
  if (session == nullptr) return std::nullopt;
  if (touch) session->lastActive = platform::Now();
  return ViewOf(*session);
}

std::optional<SessionView> CChatCore::FindSession(const std::string& id, const std::string& node, bool touch) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return Touch(m_sessions.Find(id, node), touch);
}

std::optional<SessionView> CChatCore::FindMember(const std::string& roomName, const std::string& id,
                                                 const std::string& node, bool touch) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  // The session counts only when it sits in exactly this room; a missing room or a missing session
  // yields none.
  SessionRecord* session = m_sessions.Find(id, node);
  const RoomRecord* room = m_rooms.ByName(roomName);
  return Touch(session != nullptr && room != nullptr && session->room == room ? session : nullptr, touch);
}

std::optional<SessionView> CChatCore::FindInAnyRoom(const std::string& id, const std::string& node, bool touch) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  // A found session belongs to exactly one of FindInAnyRoom and FindInNoRoom, depending on whether
  // it has a room.
  SessionRecord* session = m_sessions.Find(id, node);
  return Touch(session != nullptr && session->room != nullptr ? session : nullptr, touch);
}

std::optional<SessionView> CChatCore::FindInNoRoom(const std::string& id, const std::string& node, bool touch) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  SessionRecord* session = m_sessions.Find(id, node);
  return Touch(session != nullptr && session->room == nullptr ? session : nullptr, touch);
}

bool CChatCore::TakeLine(const std::string& id, const std::string& node, std::int64_t* waitMs) {
  // With the line rate switched off, every line passes without locking. An unknown session also
  // passes.
  if (!m_settings.lineRate.On()) return true;
  std::shared_lock<std::shared_mutex> guard(m_lock);
  SessionRecord* session = m_sessions.Find(id, node);
  const std::int64_t now = platform::MonotonicMs();
  // The session's bucket is taken under the shared lock. A refusal is counted in m_linesRefused
  // and, when waitMs is given, reports how long until the next line may be said.
  if (session == nullptr || session->lines.Take(m_settings.lineRate, now)) return true;
  m_linesRefused.fetch_add(1, std::memory_order_relaxed);
  if (waitMs != nullptr) *waitMs = session->lines.WaitMs(m_settings.lineRate, now);
  return false;
}

// The same kind of limiter, for opening event streams, with no switch to turn it off. waitMs is
// written only on refusal, so a caller should start it at 0.
bool CChatCore::TakeStreamOpening(const std::string& id, const std::string& node, std::int64_t& waitMs) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  SessionRecord* session = m_sessions.Find(id, node);
  const std::int64_t now = platform::MonotonicMs();
  if (session == nullptr || session->streamOpenings.Take(m_settings.streamOpenings, now)) return true;
  waitMs = session->streamOpenings.WaitMs(m_settings.streamOpenings, now);
  return false;
}

bool CChatCore::SetLevel(const std::string& id, const std::string& node, int level) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  SessionRecord* session = m_sessions.Find(id, node);
  // The level is set only when the session exists, and the return value says whether it did.
  if (session != nullptr) session->level = level;
  NoteChange();
  return session != nullptr;
}

bool CChatCore::SetAdmission(const std::string& id, const std::string& node, bool approved, bool manager) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  SessionRecord* session = m_sessions.Find(id, node);
  if (session == nullptr) return false;
  session->approved = approved;
  session->manager = manager;
  NoteChange();
  return true;
}

// Ends one session. announce only goes into the EndedSession record.
std::optional<EndedSession> CChatCore::RemoveSession(const std::string& id, const std::string& node, bool announce) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  SessionRecord* session = m_sessions.Find(id, node);
  if (session == nullptr) return std::nullopt;
  // EndedOf reads the record before Remove drops it; the two steps must stay in this order.
  EndedSession ended = EndedOf(*session, announce);
  m_sessions.Remove(*session);
  NoteChange();
  return ended;
}

// created starts false, so every path that makes no room reports false. An empty name gives none,
// as does a missing room once maxRooms user rooms exist. Unlike AddUserRoom, this applies no
// per-creator limit, records no creator and adds no manager.
std::optional<RoomView> CChatCore::EnsureRoom(const std::string& name, const std::string& category, bool& created) {
  created = false;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  RoomRecord* room = m_rooms.ByName(name);
  if (room == nullptr && !name.empty() && m_rooms.UserRooms() < m_settings.maxRooms &&
      (room = m_rooms.Insert(name, false)) != nullptr) {
    room->category = category.empty() ? kOtherCategory : category;
    created = true;
    NoteChange();
  }
  return room != nullptr ? std::optional<RoomView>(ViewOf(*room, false)) : std::nullopt;
}

MoveResult CChatCore::MoveSession(const std::string& id, const std::string& node, const std::string& roomName) {
  MoveResult result;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  SessionRecord* session = m_sessions.Find(id, node);
  RoomRecord* room = m_rooms.ByName(roomName);
  // An unknown session or room returns the result at its defaults, with moved unset.
  if (session == nullptr || room == nullptr) return result;
  // kNoRoom stands in as the old room's name when the session had no room.
  result.oldRoomName = session->room != nullptr ? session->room->name : kNoRoom;
  // Moving into the room the session already holds only sets sameRoom; approval and manager status
  // stay as they were.
  if (session->room == room) {
    result.sameRoom = true;
    result.arrived = ViewOf(*session);
    return result;
  }
  m_sessions.MoveTo(*session, room);
  // A real move sets approved to true, clears manager and renews lastActive.
  session->approved = true;
  session->manager = false;
  session->lastActive = platform::Now();
  NoteChange();
  result.moved = true;
  result.arrived = ViewOf(*session);
  return result;
}

std::vector<EndedSession> CChatCore::SweepIdleSessions() {
  const std::time_t now = platform::Now();
  // IdleSweepDue is checked before the lock is taken, so a call that is not due costs no lock.
  if (!m_sessions.IdleSweepDue(now)) return {};
  const std::time_t localLimit = now - m_settings.sessionTimeout;
  // Sessions of other nodes get kOtherNodeTimeoutFactor times the timeout. If the timeout were 600
  // s and the factor 3, a local session idle since before now−600 would end, and another node's
  // session idle since before now−1800.
  const std::time_t otherLimit = now - static_cast<std::time_t>(kOtherNodeTimeoutFactor) * m_settings.sessionTimeout;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  std::vector<EndedSession> ended = m_sessions.RemoveAll(m_sessions.IdleBefore(m_settings.nodeId, localLimit, otherLimit));
  if (!ended.empty()) NoteChange();
  return ended;
}

std::vector<SessionView> CChatCore::SessionsOfNode(const std::string& node) const {
  std::vector<SessionView> found;
  std::shared_lock<std::shared_mutex> guard(m_lock);
  for (const SessionRecord* session : m_sessions.OfNode(node)) found.push_back(ViewOf(*session));
  return found;
}

// Ends every session of the given node. NoteChange is called even when there are none.
std::vector<EndedSession> CChatCore::RemoveNodeSessions(const std::string& node) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  NoteChange();
  return m_sessions.RemoveAll(m_sessions.OfNode(node));
}

// Keeps at most max sessions of this name on this node, keptId included, by ending the oldest of
// the others. OfNameOldestFirst leaves keptId out, and max−1 of the others may stay.
std::vector<EndedSession> CChatCore::RemoveOldestSessionsOfName(const std::string& name, const std::string& node,
                                                                 const std::string& keptId, size_t max) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  std::vector<SessionRecord*> others = m_sessions.OfNameOldestFirst(name, node, keptId);
  const size_t othersKept = max > 0 ? max - 1 : 0;
  if (others.size() <= othersKept) return {};
  // Example: max 3 with four others gives othersKept 2; resize keeps the first 2 entries, which
  // are the oldest, and those are removed. With max 0 or 1, every other session is removed.
  others.resize(others.size() - othersKept);  // the oldest
  NoteChange();
  return m_sessions.RemoveAll(others);
}

// ---- Users by name ---------------------------------------------------------

std::string CChatCore::FindIdByNameAndNode(const std::string& roomName, const std::string& name,
                                           const std::string& node) const {
  // An empty name returns an empty id without locking. Otherwise the id is that of the first
  // member of the room with this name on the given node.
  if (name.empty()) return std::string();
  std::shared_lock<std::shared_mutex> guard(m_lock);
  const RoomRecord* room = m_rooms.ByName(roomName);
  if (room == nullptr) return std::string();
  const SessionRecord* first = m_sessions.FirstMemberNamed(*room, name, node);
  return first != nullptr ? first->id : std::string();
}

std::optional<SessionView> CChatCore::FindMemberByName(const std::string& roomName, const std::string& name) const {
  if (name.empty()) return std::nullopt;
  std::shared_lock<std::shared_mutex> guard(m_lock);
  const RoomRecord* room = m_rooms.ByName(roomName);
  if (room == nullptr) return std::nullopt;
  // Looks across every node (kAllNodes), unlike FindIdByNameAndNode.
  const SessionRecord* first = m_sessions.FirstMemberNamed(*room, name, kAllNodes);
  return first != nullptr ? std::optional<SessionView>(ViewOf(*first)) : std::nullopt;
}

std::string CChatCore::FindSessionIdByName(const std::string& name, const std::string& node) const {
  if (name.empty()) return std::string();
  std::shared_lock<std::shared_mutex> guard(m_lock);
  // Finds the first session of this name that is in a room on the given node; an empty string
  // means none was found.
  const SessionRecord* first = m_sessions.FirstInARoomNamed(name, node);
  return first != nullptr ? first->id : std::string();
}

std::vector<SearchHit> CChatCore::SearchUserByName(const std::string& name) const {
  std::vector<SearchHit> hits;
  std::shared_lock<std::shared_mutex> guard(m_lock);
  // Reports the name, address and room of each session in a room whose name matches exactly.
  for (const SessionRecord* session : m_sessions.InRoomsNamedExactly(name)) {
    hits.push_back(SearchHit{session->name, session->ipAddress, session->room->name});
  }
  return hits;
}

// ---- Ignore lists ----------------------------------------------------------

void CChatCore::Ignore(const std::string& id, const std::string& node, const std::string& name) {
  // An empty name is not added. An unknown session changes nothing, yet NoteChange is still
  // called.
  if (name.empty()) return;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  if (SessionRecord* session = m_sessions.Find(id, node)) session->Ignore(name);
  NoteChange();
}

bool CChatCore::IsIgnoring(const std::string& id, const std::string& node, const std::string& name) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  const SessionRecord* session = m_sessions.Find(id, node);
  // An unknown session is taken as ignoring no one.
  return session != nullptr && !session->MaySee(name);
}

// ---- Message streams: a stream's place and its room's history, under one lock

std::optional<std::uint64_t> CChatCore::AttachStream(const std::string& id, const std::string& node,
                                                     StreamFormat format, std::uint64_t stream, std::int64_t openedAt,
                                                     const StreamStartRequest& request, StreamStart* start) {
  // An unknown session gives none.
  std::unique_lock<std::shared_mutex> guard(m_lock);
  SessionRecord* session = m_sessions.Find(id, node);
  if (session == nullptr) return std::nullopt;
  // When the session already holds a stream of this format opened after openedAt, the older
  // opening does not displace it. This stream's own id comes back, nothing is attached and start
  // is not filled.
  if (CSessionIndex::HoldsNewerStream(*session, format, openedAt)) return stream;
  // start is built under the same exclusive lock as the attach, so no line can be placed between
  // reading the history and attaching.
  if (start != nullptr) *start = StartOf(*session, request);
  return CSessionIndex::AttachStream(*session, format, stream, openedAt);
}

std::uint64_t CChatCore::RestartStream(const std::string& id, const std::string& node, StreamFormat format,
                                       const StreamStartRequest& request, StreamStart& start) const {
  std::unique_lock<std::shared_mutex> guard(m_lock);  // no line is said meanwhile
  const SessionRecord* session = m_sessions.Find(id, node);
  // Returns 0 for an unknown session and for a format with no stream attached; start is filled
  // only when a stream is attached.
  if (session == nullptr) return 0;
  const std::uint64_t stream = session->streams[static_cast<size_t>(format)];
  if (stream != 0) start = StartOf(*session, request);
  return stream;
}

StreamStart CChatCore::StartOf(const SessionRecord& session, const StreamStartRequest& request) const {
  StreamStart start;
  // A session in no room gets the start at its defaults, with no lines.
  if (session.room == nullptr) return start;
  const CRoomHistory& history = *session.room->history;
  start.room = session.room->name;
  start.epoch = history.Epoch();
  start.last = history.Last();
  start.viewerName = session.name;
  LinePlace after;
  size_t wanted = request.latest;
  const std::optional<LinePosition>& from = request.resumeFrom;
  // Resuming needs the same epoch and a history that still holds every line after the position. In
  // that case lines after the position are sent, and wanted is raised to the whole history.
  if (from && from->epoch == start.epoch && history.HoldsAllAfter(from->place)) {
    start.reset = false;
    after = from->place;
    wanted = history.Lines().size();
  } else if (from && from->epoch == start.epoch && from->place.offset <= start.last.offset) {
    start.missed = true;
  }
  // The newest lines he may see, back to the position or as many as wanted.
  const std::deque<HistoryLine>& lines = history.Lines();
  auto line = lines.rbegin();
  // Walks from the newest line back, keeping lines the viewer may see, until wanted is reached or
  // a line at or before the position comes up.
  for (; line != lines.rend() && start.lines.size() < wanted && line->place > after; ++line) {
    if (Sees(session, *line->event, IgnoredSenderName(*line->event))) start.lines.push_back(*line);
  }
  // Runs only when the resume branch has cleared reset. It adds up to request.before visible lines
  // at or before the position. Example: lines at offsets 1 to 10, resuming from 7 with before 2:
  // the first loop takes 10, 9 and 8; this loop takes 7 and 6; after the reverse, the result is 6
  // to 10.
  for (size_t before = 0; !start.reset && line != lines.rend() && before < request.before; ++line) {
    if (line->place > after || !Sees(session, *line->event, IgnoredSenderName(*line->event))) continue;
    start.lines.push_back(*line);
    ++before;
  }
  // The lines were gathered newest first and go out oldest first.
  std::reverse(start.lines.begin(), start.lines.end());
  return start;
}

void CChatCore::DetachStream(const std::string& id, const std::string& node, std::uint64_t stream) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  if (SessionRecord* session = m_sessions.Find(id, node)) CSessionIndex::DetachStream(*session, stream);
}

// ---- Saying a line: its place in the room's history and its recipients ------

bool CChatCore::Sees(const SessionRecord& member, const ChatEvent& event, const std::string& senderName) const {
  // Three audiences. A room line reaches unapproved members only when it is a system line or a
  // refusal. A session line reaches only that session on this node, and only system lines reach it
  // while unapproved. A managers' line reaches managers only.
  switch (event.audience) {
    case Audience::kRoom: {
      // Waiting users see system lines and refusals (theirs among them).
      const bool reachesWaiting = event.kind == MessageKind::kSystemLine || event.kind == MessageKind::kRefusal;
      if (!member.approved && !reachesWaiting) return false;
      break;
    }
    case Audience::kSession:
      if (member.id != event.session || member.nodeId != m_settings.nodeId) return false;
      if (!member.approved && event.kind != MessageKind::kSystemLine) return false;
      break;
    case Audience::kManagers:
      if (!member.manager) return false;
      break;
  }
  // In every case the member's ignore list can still hide the sender.
  return member.MaySee(senderName);
}

// Adds one recipient per attached stream format; a slot holding 0 has no stream. A recipient is
// marked when the member's name equals markedName.
void CChatCore::AddRecipients(SessionRecord& member, const std::string& markedName, std::vector<Recipient>& out) {
  for (size_t slot = 0; slot < kStreamFormats; ++slot) {
    if (member.streams[slot] == 0) continue;
    out.push_back(Recipient{member.streams[slot], static_cast<StreamFormat>(slot), member.name == markedName});
  }
}

AppendedLine CChatCore::TakePlace(CRoomHistory& history, const std::shared_ptr<const ChatEvent>& line) const {
  // A line that arrives with a shared place keeps exactly that epoch and offset. An offset of 0
  // counts as having no place.
  if (line->sharedPlace && line->sharedPlace->offset != 0) {
    return history.AppendAt(line, line->sharedPlace->epoch, line->sharedPlace->offset);
  }
  // In a cluster the room's offsets are the node link's; a line only this
  // node says comes after the last of them, and a line for every node that
  // could not get its place starts this node's own epoch.
  if (m_nodeLink.On() && m_nodeLink.Carried()) {
    if (IsSharedRoomLine(*line)) {
      return history.AppendUnplaced(line, m_settings.nodeId);
    }
    return history.AppendBetween(line);
  }
  // Without a carried node link, the history gives the line its next place.
  return history.Append(line);
}

// Returns none when the room is unknown. Otherwise it returns the line's place even when nobody
// receives the line.
std::optional<AppendedLine> CChatCore::Publish(const std::shared_ptr<const ChatEvent>& line,
                                               const std::string& markedName, std::vector<Recipient>& out) {
  const ChatEvent& event = *line;
  const std::string senderName = IgnoredSenderName(event);
  const std::time_t now = platform::Now();
  std::shared_lock<std::shared_mutex> guard(m_lock);
  const RoomRecord* room = m_rooms.ByName(event.room);
  // A line names its room exactly (a manager's line any way it is written).
  if (room == nullptr || (room->name != event.room && event.audience != Audience::kManagers)) return std::nullopt;
  // Its place in the room, taken under the shared lock (the history has a
  // mutex of its own): a stream attaches under the exclusive lock, so it
  // either finds the line in the history or is among its recipients.
  const AppendedLine position = TakePlace(*room->history, line);
  NoteChange();
  // A line for one session reaches only that session on this node, and only when that session is
  // in this room and may see the line.
  if (event.audience == Audience::kSession) {
    SessionRecord* session = m_sessions.Find(event.session, m_settings.nodeId);
    if (session == nullptr || session->room != room || !Sees(*session, event, senderName)) return position;
    // lastActive is atomic, so it may be renewed under the shared lock.
    session->lastActive = now;
    // Every line to one user is marked for him.
    AddRecipients(*session, session->name, out);
    return position;
  }
  // The listening members are an upper bound on recipients per format; each may add one recipient
  // per attached stream.
  out.reserve(out.size() + room->listening.size());
  for (const auto& [order, member] : room->listening) {
    if (!Sees(*member, event, senderName)) continue;
    member->lastActive = now;
    // A managers' line is marked for each manager who gets it; any other line is marked for
    // markedName.
    AddRecipients(*member, event.audience == Audience::kManagers ? member->name : markedName, out);
  }
  return position;
}

// ---- What outlives a restart ----------------------------------------------

ChatState CChatCore::TakeState() const {
  ChatState state;
  std::shared_lock<std::shared_mutex> guard(m_lock);
  // Every room is stored with its history's state.
  for (RoomRecord* room : m_rooms.InOrder()) {
    state.rooms.push_back(StoredRoom{room->name, room->category, room->background, room->creator, room->system,
                                     room->locked, room->history->State()});
  }
  // Only this node's sessions are stored; a session in no room stores an empty room name.
  for (const SessionRecord* session : m_sessions.OfNode(m_settings.nodeId)) {
    state.sessions.push_back(StoredSession{session->id, session->name, session->nodeId, session->colour,
                                           session->ipAddress, session->room != nullptr ? session->room->name : "",
                                           session->level, session->approved, session->manager,
                                           session->lastActive.load(), session->ignored});
  }
  return state;
}

void CChatCore::RestoreState(const ChatState& state) {
  // In a cluster the rooms' offsets are the node link's, which goes on by itself.
  const std::uint64_t skip = state.clean || m_settings.nodeLinkOn ? 0 : kOffsetsSkippedAfterCrash;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  for (const StoredRoom& stored : state.rooms) {
    RoomRecord* room = m_rooms.ByName(stored.name);
    // System rooms come only from configuration; a stored user room that no longer exists is
    // created again, with its category, background and creator.
    if (room == nullptr && !stored.system && (room = m_rooms.Insert(stored.name, false)) != nullptr) {
      room->category = stored.category;
      room->background = stored.background;
      room->creator = stored.creator;
    }
    if (room == nullptr || room->system != stored.system) continue;  // a system room no longer configured
    room->locked = stored.locked;
    // The skip applies only to a history that had reached an offset above 0.
    room->history->Restore(stored.history, stored.history.last.offset > 0 ? skip : 0);
  }
  for (const StoredSession& stored : state.sessions) {
    // Sessions of other nodes are not restored here.
    if (stored.nodeId != m_settings.nodeId) continue;
    SessionRecord* session = m_sessions.Add(stored.View());
    // A session that Add refuses is skipped.
    if (session == nullptr) continue;
    session->approved = stored.approved;
    session->manager = stored.manager;
    session->ignored = stored.ignored;
    session->lastActive = stored.lastActive;
    // The session goes back into its room when that room exists; otherwise it stays in no room.
    if (RoomRecord* room = m_rooms.ByName(stored.room)) m_sessions.MoveTo(*session, room);
  }
}

// ---- Managers, kicks and bans: the lists, under the core's lock -------------

bool CChatCore::IsManager(const std::string& name, const std::string& room) const {
  // The manager, kick and ban lists live in m_sanctions, which has no lock of its own here, so
  // every reach into it takes m_lock: shared for questions, exclusive for changes.
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_sanctions.IsManager(name, room);
}

void CChatCore::AddManager(const std::string& name, const std::string& room) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  m_sanctions.AddManager(name, room);
}

void CChatCore::RemoveManager(const std::string& name, const std::string& room) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  m_sanctions.RemoveManager(name, room);
}

std::optional<std::string> CChatCore::FindManagerOfRoom(const std::string& room) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_sanctions.FindManagerOfRoom(room);
}

std::vector<ManagerEntry> CChatCore::Managers() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_sanctions.Managers();
}

void CChatCore::PurgeSanctions() {
  // PurgeDue is asked before the lock is taken, so a call that is not due costs no lock.
  if (!m_sanctions.PurgeDue()) return;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  m_sanctions.Purge();
}

bool CChatCore::IsBanned(const std::string& address) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_sanctions.IsBanned(address);
}

bool CChatCore::IsKicked(const std::string& name) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_sanctions.IsKicked(name);
}

void CChatCore::AddKick(const std::string& name) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  m_sanctions.AddKick(name);
}

void CChatCore::AddBan(const std::string& address) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  m_sanctions.AddBan(address);
}
