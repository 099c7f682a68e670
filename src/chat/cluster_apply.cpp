/*
 * Applies what the node link brings from other nodes to this node's chat core. Single records go
 * through ApplyRecord, which dispatches on the record type: line delivery, room creation, moves,
 * departures, sanctions, manager and lock changes, admissions. ApplyNodeLine does the same but
 * gives a room line its place in the cluster's order. A snapshot first adds the shared rooms,
 * locks and managers, then replaces each other node's users with the ones it lists. DropNodeUsers
 * ends every session of one node. Snapshots and DropNodeUsers leave this node's own sessions
 * alone.
 */
#include "chat/cluster_apply.h"

#include <cstdlib>
#include <map>

#include "chat/chat_core.h"
#include "chat/cluster_state_changes.h"
#include "chat/delivery.h"
#include "chat/room_admin.h"
#include "chat/room_events.h"
#include "chat/room_lines.h"
#include "chat/sanctions.h"
#include "chat/session_end.h"

namespace {

// The level comes from MN through atoi, so a missing or non-numeric value gives level 0. The room
// is left empty.
SessionView RemoteUser(const ParsedRecord& record) {
  SessionView user;
  user.id = record.Get("SS");
  user.name = record.Get("UN");
  user.nodeId = record.Get("ND");
  user.colour = kLogonColour;
  user.ipAddress = record.Get("IP");
  user.level = std::atoi(record.Get("MN").c_str());
  return user;
}

// The marks a user gets in the room he came to, as on his own node.
void MarkArrivalOf(CChatCore& core, const std::string& id, const std::string& node, const std::string& previousRoom) {
  // The session is looked up again after the move, so the marks use the room the core now holds it
  // in. Nothing is marked if it is in no room.
  const std::optional<SessionView> user = core.FindSession(id, node, false);
  if (!user || user->InNoRoom()) return;
  const std::optional<RoomView> room = core.FindRoom(user->roomName);
  if (room) MarkArrival(core, *user, *room, previousRoom);
}

// PB: a room line or notice. Its text is the line as the classic frame
// shows it after the sender (a chat line's action and verb included).
void ApplyRoomLine(CChatCore& core, const ParsedRecord& record, std::optional<SharedPlace> place = std::nullopt) {
  ChatEvent line;
  // A line given no place is placed here. Its reach stays kHere, so it goes to this node's streams
  // only.
  line.sharedPlace = std::move(place);
  line.room = record.Get("RM");
  line.colour = record.Get("CO");
  line.sender = record.Get("FR");
  line.text = record.Get("MSG");
  // A record with PA is a user's chat line marked for its addressee. One without PA is a notice
  // carrying only the composed text.
  if (record.values.count("PA") != 0) {
    line.kind = MessageKind::kChatLine;
    line.addressed = true;
    line.addressee = record.Get("PA");
    line.senderNode = record.Get("FND");
    if (record.values.count("TX") != 0) {
      // A chat line with its parts: shown here as on its speaker's node.
      line.spoken = true;
      line.action = record.Get("UA");
      line.says = record.Get("SY");
      line.text = record.Get("TX");
    }
  } else {
    line.kind = MessageKind::kNotice;
  }
  Say(core, line);
}

// PR or PC: a line to one user of this node.
void ApplyPersonalLine(CChatCore& core, const ParsedRecord& record) {
  // A record for a user of another node is ignored here.
  if (record.Get("ND") != core.NodeId()) return;
  ChatEvent line;
  line.isPrivate = record.values.count("FND") != 0;  // a private line or page, not a system line
  // PR gives a private line. PC gives a page when it names the sender's node (FND), and a system
  // line otherwise; a system line's sender node is then the addressee's.
  line.kind = record.type == "PR" ? MessageKind::kPrivateLine
              : line.isPrivate    ? MessageKind::kPage
                                  : MessageKind::kSystemLine;
  line.audience = Audience::kSession;
  line.room = record.Get("RM");
  line.session = record.Get("SS");
  line.colour = record.Get("CO");
  line.sender = record.Get("FR");
  line.senderNode = line.isPrivate ? record.Get("FND") : record.Get("ND");
  line.addressee = record.Get("TO");
  line.addresseeNode = record.Get("ND");
  line.text = record.Get("MSG");
  Say(core, line);
}

// CR: the creator's room hears of it here too.
void ApplyCreateRoom(CChatCore& core, const ParsedRecord& record) {
  const std::string& node = record.Get("ND");
  const std::optional<SessionView> known = core.FindSession(record.Get("SS"), node, false);
  // A creator this node does not hold is built from the record, with his current room set from
  // OLD.
  SessionView creator = known.value_or(RemoteUser(record));
  if (!known) creator.roomName = record.Get("OLD");
  CreateRoom(core, creator, record.Get("RM"), record.Get("TP"), node, false);
}

// JP: a user of another node enters his first room or moves.
void ApplyJump(CChatCore& core, const ParsedRecord& record) {
  const SessionView arriving = RemoteUser(record);
  const std::string& target = record.Get("NEW");
  // Skips records about this node's own users and records with no session id or no target room.
  if (arriving.nodeId == core.NodeId() || arriving.id.empty() || target.empty()) return;
  std::optional<SessionView> user = core.FindSession(arriving.id, arriving.nodeId, false);
  if (!user) {
    // An unknown user is added as a fresh logon, and if that fails the move is dropped. A known
    // user only has his level refreshed from the record.
    if (!core.AddLogonSession(arriving)) return;
    user = arriving;
  } else {
    core.SetLevel(arriving.id, arriving.nodeId, arriving.level);
  }
  // A user in no room enters by the logon path; a user already in a room moves out of it.
  if (user->InNoRoom()) {
    JoinRoomFromLogon(core, *user, user->roomId, target, arriving.nodeId, false);
  } else {
    JoinRoom(core, *user, user->roomId, target, "", arriving.nodeId, false, true);
  }
  // user still holds the room from before the move, so that is the previous room passed for the
  // marks. For a newly added user it is empty.
  MarkArrivalOf(core, arriving.id, arriving.nodeId, user->roomName);
}

// ET: a user of another node left.
void ApplyLeave(CChatCore& core, const ParsedRecord& record) {
  // A departure of one of this node's own users is not taken from the link.
  if (record.Get("ND") == core.NodeId()) return;
  RemoveAndEndSession(core, record.Get("SS"), record.Get("ND"), true);
}

// AUTH or REFU: a manager let a waiting user in, or turned him away.
void ApplyAdmission(CChatCore& core, const ParsedRecord& record, bool approved) {
  const std::optional<SessionView> user = core.FindSession(record.Get("SS"), record.Get("ND"), false);
  if (!user) return;
  // An approval sets the admission and keeps the user's manager mark. A refusal changes nothing
  // here but is still announced.
  if (approved) core.SetAdmission(user->id, user->nodeId, true, user->manager);
  AnnounceAdmission(core, record.Get("RM"), record.Get("MA"), user->name, approved);
}

void ApplyRecord(CChatCore& core, const ParsedRecord& record) {
  // Record types not listed below fall through and are ignored.
  const std::string& type = record.type;
  const std::string& room = record.Get("RM");
  if (type == "PB") {
    ApplyRoomLine(core, record);
  } else if (type == "PR" || type == "PC") {
    ApplyPersonalLine(core, record);
  } else if (type == "CR") {
    ApplyCreateRoom(core, record);
  } else if (type == "JP") {
    ApplyJump(core, record);
  } else if (type == "ET") {
    ApplyLeave(core, record);
  } else if (type == "RR") {
    REmoveRoom(core, room, record.Get("ND"), true);
  } else if (type == "KK" || type == "BN") {
    ApplyRemoteSanction(core, record.Get("UN"), record.Get("PA"), room, type == "BN");
  } else if (type == "SETM") {
    core.AddManager(record.Get("UN"), room);
  } else if (type == "RMA") {
    core.RemoveManager(record.Get("UN"), room);
  } else if (type == "LR" || type == "UNLR") {
    core.SetRoomLocked(room, type == "LR");
  } else if (type == "AUTH" || type == "REFU") {
    ApplyAdmission(core, record, type == "AUTH");
  }
}

// The users of one node as the state names them, replacing what is held.
void ReplaceNodeUsers(CChatCore& core, const std::string& node, const StateHashes& hashes) {
  // The sessions the snapshot lists for that node, keyed by session id. Entries that do not parse
  // are left out, so their sessions are ended below like missing ones.
  std::map<std::string, ParsedRecord> wanted;
  if (const auto members = hashes.find(kMembersHash); members != hashes.end()) {
    for (const auto& [id, entry] : members->second) {
      if (std::optional<ParsedRecord> parsed = ParseNodeRecord(entry)) wanted.emplace(id, std::move(*parsed));
    }
  }
  for (const SessionView& held : core.SessionsOfNode(node)) {
    // Held sessions of that node that the snapshot does not list are removed and ended.
    if (wanted.count(held.id) == 0) RemoveAndEndSession(core, held.id, node, false);
  }
  for (const auto& [id, entry] : wanted) {
    SessionView user = RemoteUser(entry);
    user.id = id;
    user.nodeId = node;
    bool created = false;
    // The listed room is made if this node lacks it; an entry whose room cannot be had is skipped.
    const std::optional<RoomView> room = core.EnsureRoom(entry.Get("RM"), "", created);
    if (!room) continue;
    const std::optional<SessionView> held = core.FindSession(id, node, false);
    // A user not held is added as a logon. One already in the listed room is left as he is, so a
    // repeated snapshot moves nobody again.
    if (!held && !core.AddLogonSession(user)) continue;
    if (held && held->roomName == room->name) continue;
    core.MoveSession(id, node, room->name);
    // Moved users get their arrival marks with no previous room.
    MarkArrivalOf(core, id, node, "");
  }
}

void AddSharedState(CChatCore& core, const StateHashes& shared) {
  // Rooms are added first, so the manager entries that follow find them. A room this node already
  // holds keeps its own settings.
  if (const auto rooms = shared.find(kRoomsHash); rooms != shared.end()) {
    for (const auto& [folded, entry] : rooms->second) {
      const std::optional<ParsedRecord> made = ParseNodeRecord(entry);
      if (made && !core.FindRoom(made->Get("RM"))) core.AddUserRoom(made->Get("RM"), made->Get("TP"), made->Get("UN"));
    }
  }
  if (const auto locks = shared.find(kLocksHash); locks != shared.end()) {
    // Each lock entry's value is the name of a room to lock.
    for (const auto& [folded, room] : locks->second) core.SetRoomLocked(room, true);
  }
  if (const auto managers = shared.find(kManagersHash); managers != shared.end()) {
    for (const auto& [field, one] : managers->second) {
      // A manager entry's field is the name and the room joined by kFieldStart, split at its first
      // occurrence. A manager of a room this node does not have is skipped.
      const size_t split = field.find(kFieldStart);
      if (split != std::string::npos && core.FindRoom(field.substr(split + 1))) {
        core.AddManager(field.substr(0, split), field.substr(split + 1));
      }
    }
  }
}

}  // namespace

void ApplyNodeRecord(CChatCore& core, const ParsedRecord& record) {
  ApplyRecord(core, record);
}

void ApplyNodeLine(CChatCore& core, const ParsedRecord& record, const std::string& clusterEpoch, std::uint64_t offset) {
  // Only room lines take a place from the link; every other record is applied as a plain record.
  if (record.type != "PB") {
    ApplyRecord(core, record);
    return;
  }
  // The place is the room's epoch, derived from the cluster's epoch and the room name, with the
  // offset the link gave this line.
  ApplyRoomLine(core, record, SharedPlace{SharedRoomEpoch(clusterEpoch, record.Get("RM")), offset});
}

void ApplyClusterSnapshot(CChatCore& core, const ClusterSnapshot& snapshot) {
  // The shared rooms, locks and managers are applied before any node's users are placed. This
  // node's own users are never replaced from a snapshot.
  AddSharedState(core, snapshot.shared);
  for (const auto& [node, hashes] : snapshot.nodes) {
    if (node != core.NodeId()) ReplaceNodeUsers(core, node, hashes);
  }
}

void DropNodeUsers(CChatCore& core, const std::string& node) {
  // All sessions of that node are taken out of the core and then ended; for this node's own id it
  // does nothing.
  if (node != core.NodeId()) EndSessions(core, core.RemoveNodeSessions(node));
}
