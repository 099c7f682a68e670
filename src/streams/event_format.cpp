/*
 * Builds the Server-Sent Events records a message stream sends, and reads back the ids they carry.
 * Each record is an "event:" name and a "data:" line of JSON, ended by a blank line. A chat line
 * becomes a "line" record whose id joins the epoch, the offset and any sub-position; a client
 * returns that id, and ParseEventId splits it into a LinePosition. Text is kept in GBK and is
 * turned into UTF-8 for the JSON. A line's text is stripped of markup, except a user's own words,
 * which are sent as typed.
 */
#include "streams/event_format.h"

#include <charconv>

#include "foundation/gbk_utf8.h"
#include "foundation/json.h"
#include "foundation/text.h"
#include "html/escape.h"
#include "html/message_render.h"

namespace {

// ParseEventId refuses an id whose last dash lies more than this many bytes in, which bounds the
// epoch it copies out.
constexpr size_t kEpochLimit = 64;  // bytes of an epoch a client may send back

const char* KindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::kChatLine: return "chat";
    case MessageKind::kPrivateLine: return "private";
    case MessageKind::kSystemLine: return "system";
    case MessageKind::kNotice: return "notice";
    case MessageKind::kPage: return "page";
    case MessageKind::kRefusal: return "refusal";
  }
  // Reached only by a value outside the cases above, which is then shown as a system line.
  return "system";
}

// What a client shows of a piece of the line: UTF-8, without markup.
std::string Plain(const std::string& gbk) { return PlainTextOf(Utf8FromGbk(gbk)); }

// A user's words, as he typed them: the JSON writer escapes what must be.
std::string Typed(const std::string& gbk) { return Utf8FromGbk(gbk); }

// The line's text: a user's words as typed (a page with the rooms it went
// between, as the classic frame shows them), else the composed line without
// its markup.
std::string TextOf(const ChatEvent& event) {
  if (event.spoken) return Typed(event.text);
  if (event.pageRooms) {
    // The whole text is put together in GBK and then converted once, e.g. text "hi" paged from
    // room A to room B gives the prefix, then "hi(A)-->(B)".
    return Typed("内容: " + event.text + "(" + event.pageRooms->from + ")-->(" + event.pageRooms->to + ")");
  }
  return Plain(event.text);
}

std::string Event(const char* name, const std::string& data) {
  // The framing of one SSE record: the blank line ends it.
  return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

}  // namespace

std::string EventLineBytes(const ChatEvent& event, const std::string& epoch, LinePlace place) {
  // A notice names its sender as name ":" node.
  std::string from = event.sender;
  std::string fromNode = event.senderNode;
  // Applies only to a room notice that has no sender node of its own. The name is split at its
  // first colon, e.g. "ann:n2" gives from "ann" and node "n2".
  if (event.kind == MessageKind::kNotice && event.audience == Audience::kRoom && fromNode.empty()) {
    const size_t colon = from.find(':');
    if (colon != std::string::npos) {
      fromNode = from.substr(colon + 1);
      from.resize(colon);
    }
  }
  // A reply the classic frame shows in the sender's place is the text here;
  // a line that says what happened comes from its actor, whole.
  std::string text = event.text;
  const char* kind = KindName(event.kind);
  // The reply joins the sender's place to the text and trims the blanks, so "from" goes empty.
  if (event.replyInSender) {
    text = std::string(TrimBlanks(from + text));
    from.clear();
  } else if (event.happened) {
    // A happened line reads as one sentence from its old sender and text, and is credited to the
    // actor. A chat line of this kind is labelled as a system line.
    text = from + text;
    from = event.happened->actor;
    if (event.kind == MessageKind::kChatLine) kind = KindName(MessageKind::kSystemLine);
  }
  CJsonWriter json;
  json.BeginObject()
      .Key("room").String(Utf8FromGbk(event.room))
      .Key("epoch").String(epoch)
      .Key("offset").Number(static_cast<long long>(place.offset));
  // A sub-position of 0 is left out here and in the id, so most lines carry just the offset.
  if (place.sub != 0) json.Key("sub").Number(static_cast<long long>(place.sub));
  json.Key("kind").String(kind)
      .Key("time").Number(static_cast<long long>(event.time))
      .Key("from").String(Plain(from))
      .Key("fromNode").String(Utf8FromGbk(fromNode))
      .Key("to").String(Plain(event.addressee))
      .Key("private").Bool(event.isPrivate)
      .Key("action").String(Typed(event.action))
      .Key("says").String(Typed(event.says))
      .Key("colour").String(ShownColour(event.colour))
      .Key("text").String(event.replyInSender || event.happened ? Plain(text) : TextOf(event));
  if (event.happened) {
    const SystemAction& happened = *event.happened;
    json.Key("event").BeginObject()
        .Key("kind").String(happened.kind)
        .Key("actor").String(Plain(happened.actor))
        .Key("target").String(Plain(happened.target))
        .Key("reason").String(Plain(happened.reason))
        .EndObject();
  }
  if (!event.actions.empty()) {
    json.Key("actions").BeginArray();
    for (const CommandAction& action : event.actions) {
      json.BeginObject().Key("label").String(Utf8FromGbk(action.label)).Key("command").String(Utf8FromGbk(action.command));
      json.EndObject();
    }
    json.EndArray();
  }
  json.EndObject();
  // E.g. epoch "e7", offset 42 and sub 3 give id "e7-42.3"; with sub 0 the id is "e7-42".
  std::string id = epoch + "-" + std::to_string(place.offset);
  if (place.sub != 0) id += "." + std::to_string(place.sub);
  return "id: " + id + "\n" + Event("line", json.Text());
}

std::string EventResetBytes(const std::string& room, const std::string& epoch, std::uint64_t offset,
                            bool continues) {
  CJsonWriter json;
  json.BeginObject()
      .Key("room").String(Utf8FromGbk(room))
      .Key("epoch").String(epoch)
      .Key("offset").Number(static_cast<long long>(offset));
  // The flag is written only when true, so a client reads its absence as false.
  if (continues) json.Key("continues").Bool(true);
  json.EndObject();
  return Event("reset", json.Text());
}

std::string EventPingBytes(int seconds) {
  CJsonWriter json;
  json.BeginObject().Key("every").Number(seconds).EndObject();
  return Event("ping", json.Text());
}

std::string EventByeBytes(const std::string& reason) {
  CJsonWriter json;
  json.BeginObject().Key("reason").String(Plain(reason)).EndObject();
  return Event("bye", json.Text());
}

std::optional<LinePosition> ParseEventId(const std::string& id) {
  // The last dash is the split, so an epoch may itself hold dashes. A dash at 0 (an empty epoch)
  // is refused, e.g. "ab-c-12.5" gives epoch "ab-c", offset 12 and sub 5.
  const size_t dash = id.rfind('-');
  if (dash == std::string::npos || dash == 0 || dash > kEpochLimit) return std::nullopt;
  LinePlace place;
  const char* last = id.data() + id.size();
  const char* first = id.data() + dash + 1;
  std::from_chars_result read = std::from_chars(first, last, place.offset);
  // A number with no digits read is refused as well as one out of range.
  if (read.ec != std::errc() || read.ptr == first) return std::nullopt;
  const char* end = read.ptr;
  if (end != last && *end == '.') {
    read = std::from_chars(end + 1, last, place.sub);
    // A trailing dot with no digits after it, as in "x-12.", is refused.
    if (read.ec != std::errc() || read.ptr == end + 1) return std::nullopt;
    end = read.ptr;
  }
  // Anything left after the numbers, as in "x-12a", makes the whole id invalid.
  if (end != last) return std::nullopt;
  return LinePosition{id.substr(0, dash), place};
}
