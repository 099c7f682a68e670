/*
 * Carries out kicks and bans. FindVictim checks that the room exists, that the manager manages it
 * and that the named user is a member. Then, when the node link is on, the action is sent to other
 * nodes as a record; it is announced in the room, the victim's session is removed and ended, and
 * the name or address is recorded. ApplyRemoteSanction does the same for another node's action,
 * without the rights check. The announcement is said before the session ends, so the victim's
 * stream delivers it before closing.
 */
#include "chat/sanctions.h"

#include <optional>

#include "chat/chat_core.h"
#include "chat/delivery.h"
#include "chat/room_lines.h"
#include "chat/session_end.h"
#include "foundation/text.h"

namespace {

std::string KickText(const std::string& name) { return name + ")因为言语不太文明被踢出,五分钟后可以再登录"; }
std::string BanText(const std::string& name) { return name + ")因为言语不太文明被踢出且IP被绊住,十分钟后可以再登录"; }

// Said in the room before the victim's session ends: his frame shows it
// last, then closes.
void Announce(CChatCore& core, const std::string& manager, const std::string& roomName, const std::string& victim,
              bool ban) {
  ChatEvent line;
  line.room = roomName;
  line.kind = MessageKind::kChatLine;
  line.sender = "管理员" + manager + ": (";
  line.colour = "#FF0000";
  line.text = ban ? BanText(victim) : KickText(victim);
  // The SystemAction carries the same reason that EndVictim gives as the event stream's bye.
  line.happened = SystemAction{ban ? "ban" : "kick", manager, victim, ban ? kBannedReason : kKickedReason};
  Say(core, line);
}

// The victim's session ends without a line (he has just read the kick in
// his room); his event stream's bye says why.
void EndVictim(CChatCore& core, const SessionView& victim, bool ban) {
  // announce is false, so no leave line is said and no leave record is emitted. The empty lastLine
  // means no system line follows the announcement.
  RemoveAndEndSession(core, victim.id, victim.nodeId, false, "", ban ? kBannedReason : kKickedReason);
}


// The user a manager means, in the manager's room.
std::optional<SessionView> FindVictim(CChatCore& core, const std::string& manager, const std::string& target,
                                      const std::string& roomName) {
  const std::string name = TargetName(target);
  if (name.empty() || !core.FindRoom(roomName) || !core.IsManager(manager, roomName)) return std::nullopt;
  return core.FindMemberByName(roomName, name);
}

}  // namespace

std::string TargetName(const std::string& target) {
  const std::string_view copy = CutToCharacters(target, kTargetCopyLimit);
  // When there is no ':', find gives npos and the whole copy is kept. Example: "alice:node2" gives
  // "alice".
  return std::string(CutToCharacters(copy.substr(0, copy.find(':')), kTargetNameLimit));
}

int Kick(CChatCore& core, const std::string& manager, const std::string& target, const std::string& roomName, int) {
  const std::optional<SessionView> victim = FindVictim(core, manager, target, roomName);
  if (!victim) return 0;
  // The record carries the target as given, not the parsed name, along with the manager, the room
  // and the victim's level.
  if (core.NodeLink().On()) {
    core.NodeLink().Emit(RecordLayout::kKick,
                         {{"UN", manager}, {"RM", roomName}, {"PA", target}, {"MN", std::to_string(victim->level)}});
  }
  Announce(core, manager, roomName, victim->name, false);
  EndVictim(core, *victim, false);
  core.AddKick(victim->name);
  return 1;
}

int Ban(CChatCore& core, const std::string& manager, const std::string& target, const std::string& roomName,
        const std::string& requesterAddress, int) {
  const std::optional<SessionView> victim = FindVictim(core, manager, target, roomName);
  if (!victim) return 0;
  if (core.NodeLink().On()) {
    core.NodeLink().Emit(RecordLayout::kBan, {{"UN", manager},
                                              {"RM", roomName},
                                              {"PA", target},
                                              {"IP", requesterAddress},
                                              {"MN", std::to_string(victim->level)}});
    // In Ban, the name is recorded with AddKick only inside this branch, when the node link is on.
    core.AddKick(victim->name);
  }
  Announce(core, manager, roomName, victim->name, true);
  EndVictim(core, *victim, true);
  // The banned address is the victim's own ipAddress, while the record sent above carries
  // requesterAddress.
  core.AddBan(victim->ipAddress);
  return 1;
}

void ApplyRemoteSanction(CChatCore& core, const std::string& manager, const std::string& target,
                         const std::string& roomName, bool ban) {
  const std::string name = TargetName(target);
  if (name.empty()) return;
  // When the user is not a member here, nothing is announced or ended, but the name is still
  // recorded below.
  if (const std::optional<SessionView> victim = core.FindMemberByName(roomName, name)) {
    Announce(core, manager, roomName, victim->name, ban);
    EndVictim(core, *victim, ban);
    if (ban) core.AddBan(victim->ipAddress);
  }
  core.AddKick(name);
}
