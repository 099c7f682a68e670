/*
 * Builds a chat line from the chat form and hands it to Say. ParseAddressee reads "towho" into a
 * name and a node. SayChatLine sends either an addressed line to the room everywhere, or a private
 * line to one session with a copy to the speaker. A line first takes one of the speaker's rate,
 * and an unapproved speaker says nothing.
 */
#include "commands/chat_line.h"

#include "chat/chat_core.h"
#include "chat/delivery.h"
#include "chat/room_lines.h"
#include "foundation/text.h"
#include "http/request_form.h"

namespace {
// An action or verb of the form, cut.
std::string Phrase(const CRequestForm& form, std::string_view field) {
  return std::string(CutToCharacters(form.FindField(field), kPhraseLimit));
}
}  // namespace

Addressee ParseAddressee(const std::string& towho, const std::string& ownNode, bool nodeLink) {
  std::string field = towho;
  // The bytes \x05 and \x06 become '-' before anything else reads the field.
  for (char& c : field) {
    if (c == '\x05' || c == '\x06') c = '-';
  }
  Addressee addressee;
  addressee.towho = CutToCharacters(field, kAddresseeCopyLimit);
  const std::string& copy = addressee.towho;
  // "towho" is "name" or "name:node", with anything after a second colon dropped: "ann:n2:x" gives
  // name "ann" and node "n2", and "ann" gives node "".
  const size_t colon = copy.find(':');
  addressee.name = copy.substr(0, colon);
  addressee.node = colon == std::string::npos ? std::string() : copy.substr(colon + 1);
  addressee.node = addressee.node.substr(0, addressee.node.find(':'));
  // A name that is too long or empty, or a space anywhere in the field, turns the line into one to
  // everybody on this node.
  if (addressee.name.size() > kAddresseeNameLimit || field.find(' ') != std::string::npos || addressee.name.empty()) {
    addressee.towho = addressee.name = kEverybody;
    addressee.node = ownNode;
  }
  // With the node link off every addressee is on this node, whatever the field named.
  if (!nodeLink) addressee.node = ownNode;
  return addressee;
}

void SayChatLine(CommandContext& context, const std::string& text) {
  const SessionView& speaker = context.Session();
  if (!speaker.approved || !TakeLineOfSpeaker(context)) return;
  const CRequestForm& form = context.form;
  const Addressee to = ParseAddressee(form.FindField("towho"), context.ownNode, context.core.NodeLink().On());
  ChatEvent line;
  line.room = speaker.roomName;
  line.sender = speaker.name;
  line.senderNode = context.ownNode;
  line.colour = FormColour(form);
  line.action = Phrase(form, "UserAction");
  line.says = Phrase(form, "addsays");
  line.text = text;
  line.spoken = true;
  // Anything but "private" in towhoway makes an open line to the room, with the addressee shown.
  if (form.FindField("towhoway") != "private") {
    line.addressee = to.towho;
    line.addressed = true;
    line.reach = Reach::kEverywhere;
    // Only a caller that asked for it (wantsPlacement) gets the shared placement, which saying the
    // line fills in.
    if (context.outcome != nullptr && context.outcome->wantsPlacement) {
      line.placement = std::make_shared<CLinePlacement>();
      context.outcome->placement = line.placement;
    }
    Say(context.core, line);
    return;
  }
  // A private line needs the request's room to find its addressee in; without one nothing is said,
  // not even to the speaker.
  if (!context.speaker.room) return;
  line.kind = MessageKind::kPrivateLine;
  line.isPrivate = true;
  line.audience = Audience::kSession;
  line.addressee = to.name;
  line.addresseeNode = to.node;
  const std::string addresseeSession = context.core.FindIdByNameAndNode(context.speaker.room->name, to.name, to.node);
  const bool elsewhere = to.node != context.ownNode;
  // The addressee gets the line when found, unless that is the speaker's own session on this node;
  // an addressee on another node is reached with kElsewhere.
  if (!addresseeSession.empty() && (elsewhere || addresseeSession != speaker.id)) {
    line.session = addresseeSession;
    line.reach = elsewhere ? Reach::kElsewhere : Reach::kHere;
    Say(context.core, line);
  }
  // The speaker always sees his own private line (once, even when he wrote to himself).
  line.session = speaker.id;
  line.reach = Reach::kHere;
  Say(context.core, line);
}
