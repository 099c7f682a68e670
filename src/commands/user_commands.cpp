/*
 * Carries out the commands a speaker types besides plain lines: room and manager lists, pages,
 * user search, the user list, kick and ban, the chief's check and ignore. Each answer is a
 * ChatEvent handed to Say, most of them to the speaker's own session. A page goes to each user a
 * name search finds, possibly on another node, and echoes to the speaker once per hit.
 */
#include "commands/user_commands.h"

#include <vector>

#include "chat/chat_core.h"
#include "chat/delivery.h"
#include "chat/room_lines.h"
#include "chat/sanctions.h"
#include "commands/command_parser.h"
#include "commands/speaker.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "html/escape.h"
#include "html/room_list_page.h"
#include "html/room_tables.h"
#include "http/request.h"
#include "http/request_form.h"
#include "platform/console.h"

namespace {

void SendToViewer(CChatCore& core, const std::string& sessionId, const std::string& colour, const std::string& from,
                  const std::string& text) {
  // The viewer is looked up in any room on this node; one in no room gets nothing.
  const std::optional<SessionView> viewer = core.FindInAnyRoom(sessionId, core.NodeId(), true);
  if (viewer) Say(core, LineToSession(*viewer, colour, from, text));
}

// The users a page goes to: the first hits of a search for the name.
std::vector<SearchHit> PageHits(CChatCore& core, const std::string& name) {
  std::vector<SearchHit> hits = core.SearchUserByName(name);
  // Only the first kMaxPageHits hits are paged; the rest are dropped.
  if (hits.size() > kMaxPageHits) hits.resize(kMaxPageHits);
  return hits;
}

}  // namespace

void ShowRoom(CChatCore& core, const std::string& sessionId, const std::string& category) {
  if (sessionId.empty() || category.empty()) return;
  CTextBuffer listing;
  // "全部" lists every room; any other category lists only its own rooms.
  if (category == "全部") {
    CRoomListToBuffer(listing, core, sessionId);
  } else {
    CRoomListToBuffer0(listing, sessionId, core.RoomsOfCategory(category, false));
  }
  SendToViewer(core, sessionId, "#ff0000", EscapeText(category) + GetSetting("text", "MSG_ROOM_LIST"), listing.Str());
}

void ShowManager(CChatCore& core, const std::string& sessionId) {
  if (sessionId.empty()) return;
  CTextBuffer listing;
  CManagerListToBuffer(listing, core.Managers());
  SendToViewer(core, sessionId, "#0000ff", "管理员列表:", listing.Str());
}

void CommandPage(CommandContext& context, const std::string& target, const std::string& text) {
  // With no target, no line of the rate is taken.
  if (target.empty() || !TakeLineOfSpeaker(context)) return;
  const SessionView& speaker = context.Session();
  // From "name:node" only the name is kept: hits come from a search by name alone.
  const std::string name = target.substr(0, target.find(':'));
  const std::string colour = FormColour(context.form);
  const std::vector<SearchHit> hits = PageHits(context.core, name);
  if (hits.empty()) {
    SystemLineToSpeaker(context, "#FF0000", "系统: 传呼对象不在线", " ");
    return;
  }
  for (const SearchHit& hit : hits) {
    // The hit's room name is cut to kPageHitLimit characters before the paged user is looked up
    // there by name.
    const std::string roomName(CutToCharacters(hit.roomName, kPageHitLimit));
    const std::optional<SessionView> paged = context.core.FindMemberByName(roomName, name);
    // A hit is skipped when nobody of that name is found in that room, or when that user has no
    // node.
    if (!paged || paged->nodeId.empty()) continue;
    ChatEvent page;
    page.kind = MessageKind::kPage;
    page.isPrivate = true;
    page.audience = Audience::kSession;
    page.sender = speaker.name;
    page.senderNode = context.ownNode;
    page.addressee = paged->name;
    page.addresseeNode = paged->nodeId;
    page.colour = colour;
    page.text = text;
    page.pageRooms = PageRooms{speaker.roomName, roomName};
    const bool elsewhere = paged->nodeId != context.ownNode;
    // As with private lines, the paged user gets a copy unless it is the speaker's own session
    // here. The echo to the speaker goes out for each hit, so two hits give him two copies.
    if (elsewhere || paged->id != speaker.id) {
      page.room = roomName;
      page.session = paged->id;
      page.reach = elsewhere ? Reach::kElsewhere : Reach::kHere;
      Say(context.core, page);
    }
    page.room = speaker.roomName;
    page.session = speaker.id;
    page.reach = Reach::kHere;
    Say(context.core, page);
  }
}

void CommandFind(CommandContext& context, const std::string& target) {
  // A speaker in no room gets the search page instead of a line.
  if (context.speaker.inNoRoom) {
    platform::ConsoleWrite("find1\n");
    DoUserSearchPage(context.request.Page(), context.core, context.form.FindField("fun"));
    return;
  }
  if (target.empty()) return;
  std::string list = SearchResultText(context.core.SearchUserByName(target), 0);
  if (list.empty()) list = "<font color=#ff0000 size=2>(暂无)</font>";
  SystemLineToSpeaker(context, "#ff0000", "查找(" + EscapeText(CleanUserText(target)) + ")结果:", list);
}

void CommandUsers(CommandContext& context) {
  // The user list needs a room to be said in.
  if (!context.speaker.room) return;
  CTextBuffer users;
  CRoomListUserToBuffer(users, context.Session().id, context.core.OccupiedRooms(true));
  users.AppendMany("<br><font color=Fuchsia>在线总人数:", std::to_string(context.core.TotalMembers()), "</font>");
  SystemLineToSpeaker(context, "#0000ff", GetSetting("text", "MSG_USERS"), users.Str());
}

void CommandKickOrBan(CommandContext& context, unsigned code, const std::string& victim) {
  const std::string chief = GetSetting("general", "ManagerName");
  if (victim.empty()) return;
  // The chief named by ManagerName can't be kicked or banned, neither by name nor by any target
  // that holds "chief:".
  if (!chief.empty() && (victim == chief || victim.find(chief + ":") != std::string::npos)) return;
  const SessionView& speaker = context.Session();
  const std::string& room = context.form.FindField("RoomName");
  // A refusal says so in its typed event too: who was refused, against whom, why.
  const auto refuse = [&](const std::string& why) {
    ReplyToSpeaker(context, "系统: " + why, SystemAction{"refused", speaker.name, TargetName(victim), why});
  };
  if (code == kKick) {
    // A result of 0 means refused. The room is the form's RoomName, and a ban also passes the
    // speaker's client address.
    if (Kick(context.core, speaker.name, victim, room, 1) == 0) {
      refuse("你不是本聊天室的管理员或者踢人方法不对,命令与用户名之间应用英文空格。");
    }
  } else if (Ban(context.core, speaker.name, victim, room, context.request.ClientAddress(), 1) == 0) {
    refuse("你不是本聊天室的管理员或者绊人方法不对,命令与用户名之间应用英文空格。");
  }
}

void CommandCheckMoney(CommandContext& context, const std::string& target) {
  const std::string chief = GetSetting("general", "ManagerName");
  // Only the chief may check. The search is shown at kSeeAddressesLevel, where CommandFind uses 0.
  if (chief.empty() || target.empty() || context.Session().name != chief) return;
  ReplyToSpeaker(context, "检查结果: " + SearchResultText(context.core.SearchUserByName(target), kSeeAddressesLevel));
}

void CommandIgnore(CommandContext& context, const std::string& name) {
  const SessionView& speaker = context.Session();
  std::string answer;
  // With no name, he is told what ignore needs; otherwise the ignore is recorded for his session
  // and node. Either answer goes out as a chat line.
  if (name.empty()) {
    answer = GetSetting("text", "MSG_IGNORE_REQUIRES");
  } else {
    context.core.Ignore(speaker.id, speaker.nodeId, name);
    answer = std::string(GetSetting("text", "MSG_IGNORING_FROM")) + " \"" + EscapeText(name) + "\" ***";
  }
  SystemLineToSpeaker(context, "#ff0000", GetSetting("text", "MSG_SYSTEM"), answer, MessageKind::kChatLine);
}
