/*
 * Turns chat events into the HTML lines of the classic message frame. RenderClassic picks the
 * renderer by audience: a room line marked for an addressee is rendered twice by RenderMessage1,
 * with ▲ for that addressee and △ for everybody else, while other lines go once through
 * RenderMessage2 and share one text. Names are cleaned and cut, colours checked by ShownColour,
 * and each name is a link that calls parent.choose in the frameset to address that person.
 * ClassicPlaceMarker writes the hidden places the frameset reopens the frame from.
 */
#include "html/message_render.h"

#include <cctype>

#include "foundation/text.h"
#include "html/escape.h"

// Replaces one byte with one byte, so the length does not change: "a<b c" becomes "a(b-c" for an
// addressee and "a(b c" for a sender.
std::string CleanShownName(std::string_view text, bool addressee) {
  return MapSingleByteCharacters(text, [addressee](char c) {
    switch (c) {
      case '%': return '$';
      case '<':
      case '&': return '(';
      case '>': return ')';
      case ' ':
      case '=': return addressee ? '-' : c;
      default: return c;
    }
  });
}

// Cleans first and cuts after, so the cut counts the cleaned text.
std::string ShownName(std::string_view text, bool addressee) {
  return std::string(CutToCharacters(CleanShownName(text, addressee), kShownNameLimit));
}

namespace {
// An empty text fails, so an empty colour passes neither test in ShownColour.
bool AllOf(std::string_view text, bool (*test)(char)) {
  for (char c : text) {
    if (!test(c)) return false;
  }
  return !text.empty();
}
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

// The checks run in order: a colour over 20 bytes, or one holding "size", is black at once.
// "#ff00aa" and "ff00aa" pass as hex, "red" passes as letters, and each is returned as given;
// "#red" fails both, since the letter test looks at the whole colour, '#' included.
std::string ShownColour(std::string_view colour) {
  if (colour.size() > kColourLimit) return kLongColourShown;
  if (Contains(colour, "size") || Contains(colour, "SIZE")) return "#000000";
  const std::string_view digits = !colour.empty() && colour[0] == '#' ? colour.substr(1) : colour;
  const bool hex = digits.size() == 6 && AllOf(digits, IsHexDigit);
  if (!hex && !AllOf(colour, IsLetter)) return "#000000";  // anything else could add attributes
  return std::string(colour);
}

// With no ':' find gives npos and the whole text is kept: "bob:n1" gives "bob", and "bob" gives
// "bob".
std::string NamePart(std::string_view text) { return std::string(text.substr(0, text.find(':'))); }

namespace {

// Opens an anchor whose click fills the form frame's addressee through parent.choose; the anchor
// is left open and StrongName's "</A>" closes it, so the two always go in pairs.
std::string Link(const std::string& target) {
  return "<a href=javascript:parent.choose('" + EscapeJsString(target) + "'); target=form>";
}

// The colour goes in unescaped; each caller passes a colour that ShownColour has checked.
std::string StrongName(const std::string& colour, const std::string& name) {
  return "<STRONG><font color=" + colour + ">" + EscapeText(name) + "</font></STRONG></A>";
}

// Private lines and pages: marker, sender, "to" marker, addressee, line.
std::string RenderPersonal(const RenderedLine& line, bool nodeLink, const char* marker, const char* toMarker,
                           const char* ending) {
  // The colour is cleaned before it is checked.
  const std::string colour = ShownColour(CleanShownName(line.colour, false));
  const std::string sender = ShownName(line.sender, false);
  const std::string addressee = ShownName(line.addressee, true);
  const std::string senderName = NamePart(sender);
  const std::string addresseeName = NamePart(addressee);
  // With nodeLink the links carry the whole "name:node" text, otherwise only the name; the bold
  // names always show the name part. The line goes in as it is, and ending closes the font opened
  // with the colour.
  return std::string("<font color= #ff0000 >") + marker + "</font><font color=" + colour + ">" +
         Link(nodeLink ? sender : senderName) + StrongName(colour, senderName) + "<font size=2 color=#000000>" +
         toMarker + "</font>" + Link(nodeLink ? addressee : addresseeName) + StrongName(colour, addresseeName) +
         line.line + ending;
}

}  // namespace

namespace {
// An addressee that shows as empty becomes "大家", everybody, the word the online list's "全部" link
// chooses.
std::string ShownAddresseeName(const std::string& addressee) {
  std::string name = NamePart(ShownName(addressee, true));
  return name.empty() ? "大家" : name;
}
std::string ShownAddresseeName(const RenderedLine& line) { return ShownAddresseeName(line.addressee); }
}  // namespace

// The sender is cleaned but not cut, unlike in personal lines. The ▲ marks the text whose
// recipientName equals the addressee's shown name; any other name gets △.
std::string RenderMessage1(const RenderedLine& line, const std::string& recipientName, bool nodeLink) {
  const std::string colour = line.colour.empty() ? "#000000" : ShownColour(CleanShownName(line.colour, false));
  const std::string sender = CleanShownName(line.sender, false);
  const std::string addressee = ShownName(line.addressee, true);
  const std::string addresseeName = ShownAddresseeName(line);
  std::string text = recipientName == addresseeName ? "\r\n<font color= #ff0000>▲</font>"
                                                    : "\r\n<font color= #ff0000>△</font>";
  // With nodeLink the sender's link names "sender:senderNode", so a choice from it carries the
  // node.
  text += "<font color=" + colour + ">" + Link(nodeLink ? sender + ":" + line.senderNode : sender) +
          StrongName(colour, sender);
  text += "<font size=2 color=#000000>对</font>" + Link(nodeLink ? addressee : addresseeName) +
          StrongName(colour, addresseeName) + line.line + "</font><BR>\n";
  return text;
}

std::string RenderMessage2(const RenderedLine& line, bool nodeLink) {
  switch (line.kind) {
    case MessageKind::kPrivateLine:
      return RenderPersonal(line, nodeLink, "【密谈】", "对", "</font><BR>\r\n");
    case MessageKind::kPage:
      return RenderPersonal(line, nodeLink, "【传呼】", "呼", "</font><BR>\n");
    case MessageKind::kSystemLine:
      return "<font color= #000077 > " + line.sender + " " + line.line + "</font><BR>\n";
    // A notice shows its sender's name part, cut to kNoticeNameLimit on a character boundary.
    case MessageKind::kNotice: {
      const std::string sender = CleanShownName(line.sender, false);
      return "<font color= #ff0000 >【公告】: " + Link(sender) + "<STRONG>" +
             EscapeText(CutToCharacters(NamePart(sender), kNoticeNameLimit)) + "</STRONG></A> " + line.line + "</font><BR>\n";
    }
    // Other kinds check the colour without cleaning it first, and show the cleaned sender escaped.
    default:
      return "<font color=" + ShownColour(line.colour) + ">" + EscapeText(CleanShownName(line.sender, false)) + line.line +
             "</font><BR>\n";
  }
}

// A spoken line is the action and the verb, each cleaned, then ": " and the cleaned text.
std::string ClassicText(const ChatEvent& event) {
  if (event.spoken) {
    return "<font color=#000000>" + CleanUserText(event.action) + CleanUserText(event.says) + ": </font>" +
           CleanChatText(event.text);
  }
  if (event.pageRooms) {
    return "内容: " + CleanChatText(event.text) + "<font size=2 color=Fuchsia>(" + EscapeText(event.pageRooms->from) +
           ")-->(" + EscapeText(event.pageRooms->to) + ")</font>";
  }
  return event.text;
}

std::string RecordedText(const ChatEvent& event) {
  return std::string(CutToCharacters(ClassicText(event), kLineLimit));
}

// Only room lines with an addressee are marked; an addressee that shows as empty is marked as
// "大家".
std::string MarkedAddresseeName(const ChatEvent& event) {
  return event.audience == Audience::kRoom && event.addressed ? ShownAddresseeName(event.addressee) : std::string();
}

namespace {

// "bob" with node "n1" gives "bob:n1"; with no node only the cut name is left.
std::string WithNode(const std::string& name, const std::string& node) {
  std::string shown(CutToCharacters(name, kShownSenderLimit));
  if (!node.empty()) shown += ":" + std::string(CutToCharacters(node, kShownNodeLimit));
  return shown;
}

// Both pointers share one string, so For gives the same text either way.
ClassicLine SameForAll(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  return ClassicLine{shared, shared};
}

}  // namespace

// Room lines are cut by RecordedText; lines the server sends to one user keep their whole text.
ClassicLine RenderClassic(const ChatEvent& event, bool nodeLink) {
  if (event.audience == Audience::kRoom) {
    const RenderedLine line{event.senderNode, event.sender,       event.addressee,
                            RecordedText(event), event.colour, event.kind};
    if (!event.addressed) return SameForAll(RenderMessage2(line, nodeLink));
    const std::string addresseeName = ShownAddresseeName(line);
    return ClassicLine{std::make_shared<const std::string>(RenderMessage1(line, addresseeName, nodeLink)),
                       // no name holds a line feed: everybody else's marking
                       std::make_shared<const std::string>(RenderMessage1(line, addresseeName + "\n", nodeLink))};
  }
  if (event.isPrivate) {
    return SameForAll(RenderMessage2(RenderedLine{event.senderNode, WithNode(event.sender, event.senderNode),
                                                  WithNode(event.addressee, event.addresseeNode), RecordedText(event),
                                                  event.colour, event.kind},
                                     nodeLink));
  }
  // The server's lines to one user go whole (a help page may be long).
  return SameForAll(RenderMessage2(
      RenderedLine{event.senderNode, event.sender, event.addressee, event.text, event.colour, event.kind}, nodeLink));
}

// The epoch must be letters and digits alone, as it sits inside an HTML comment and the frameset's
// script puts it back into the frame's address. Epoch "abc", offset 42 and sub 0 give
// "<!--@abc-42-->"; sub 3 gives "<!--@abc-42.3-->", which the script reads as "abc-42.3".
std::string ClassicPlaceMarker(const std::string& epoch, std::uint64_t offset, std::uint64_t sub) {
  if (epoch.empty()) return std::string();
  for (const char c : epoch) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::string();
  }
  std::string marker = "<!--@" + epoch + "-" + std::to_string(offset);
  if (sub != 0) marker += "." + std::to_string(sub);
  return marker + "-->";
}
