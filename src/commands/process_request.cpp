/*
 * Answers one request in two steps. The form is parsed, and it is refused outright when the raw
 * query or any decoded field held a NUL. FindSpeaker then looks up the session, and a known
 * speaker's message runs as a line or command before the page step. The page step picks by route:
 * AnswerWithUser serves frames, lists and logout for a session. AnswerWithoutUser serves logon,
 * accounts and static files, and tells a frame whose session is gone that it has ended.
 */
#include "commands/process_request.h"

#include "accounts/logon.h"
#include "accounts/password_change.h"
#include "accounts/registration.h"
#include "chat/chat_core.h"
#include "chat/room_events.h"
#include "chat/room_names.h"
#include "commands/command_parser.h"
#include "commands/message_step.h"
#include "commands/speaker.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "html/account_pages.h"
#include "html/as_is_files.h"
#include "html/frame_pages.h"
#include "html/room_list_page.h"
#include "http/request.h"
#include "http/request_form.h"
#include "http/routes.h"
#include "platform/console.h"

namespace {

// A static file name is cut to 599 bytes after its leading slash.
constexpr size_t kStaticNameLimit = 599;
// The session id is cut to 39 bytes before it goes into the created page.
constexpr size_t kSessionIdCopyLimit = 39;

void WriteLogonFile(CPage& page) { page.IncludeFile(GetSetting("files", "logon_html")); }

// "/newroom": a room from the room-list page's creation form.
void action_newroom(CPage& page, CChatCore& core, const SessionView& session, const std::string& roomName,
                    const std::string& requestedCategory) {
  // An empty category, or the system category, becomes the other category, so this form never
  // creates a room in the system category.
  const std::string category =
      requestedCategory.empty() || requestedCategory == kSystemCategory ? kOtherCategory : requestedCategory;
  if (!IsValidRoomName(roomName)) {
    page.IncludeFile("error_cr1.html");
    return;
  }
  if (roomName.size() > kRoomNameLimit) {
    page.IncludeFile("error_cr2.html");
    return;
  }
  const int created = CreateRoom(core, session, roomName, category, core.NodeId(), true);
  const std::string sessionId = session.id.substr(0, kSessionIdCopyLimit);
  // An empty session id leaves the page unwritten, whether or not the room was made.
  if (sessionId.empty()) return;
  if (created) {
    WriteRoomCreatedPage(page, sessionId, roomName);
  } else {
    WriteRoomNotCreatedPage(page);
  }
}

// The page step for a request whose session names a user.
void AnswerWithUser(CRequest& request, CChatCore& core, const CRequestForm& form, const SessionView& session,
                    int route) {
  CPage& page = request.Page();
  const bool posted = request.Method() == kPost;
  switch (route) {
    case kRouteLogout:
      // Logout ends the session as this node's, then shows the logon file.
      DoOut(core, session, core.NodeId());
      WriteLogonFile(page);
      break;
    case kRouteRoomList:
      DoRoomList(page, core, &session, form.FindField("rn"), kLoggedOnMode);
      break;
    case kRouteSpace:
      DoSpace(page, session);
      break;
    case kRouteGoto:
    case kRouteBlank:
      WriteBlankPage(page);
      break;
    case kRouteNewRoom:
      action_newroom(page, core, session, form.FindField("rn"), form.FindField("tp"));
      break;
    case kRouteFind:
      DoUserSearchPage(page, core, form.FindField("fun"));
      break;
    case kRouteMainForm:
      DoMainForm(page, core, session, kFramed, posted);
      break;
    case kRouteNoFrames:
      DoFramelessPage(page, core, session, posted);
      break;
    case kRouteMessages:
      // DoMessage writes the frame's start; the request then stays open as a classic stream.
      // Passing HasField("at") keeps an empty "at" apart from no "at".
      DoMessage(page, core, session, kFramed);
      // A frame the frameset opens again names the place of the last line it showed.
      request.BecomeStream(session.id, StreamFormat::kClassic, form.FindField("at"), form.HasField("at"));
      break;
    case kRouteFrameSet:
      DoFrameSet(page, core, session);
      break;
    case kRouteOnline:
      DoOnline(page, core, session);
      break;
    default:
      WriteLogonFile(page);
      break;
  }
}

void ServeStaticFile(CPage& page, const std::string& path) {
  // An as-is file answers with its own type. Otherwise a no-cache header goes out and the file is
  // included.
  if (std::optional<TypedAnswer> asIs = AsIsFileAnswer(page.Site(), StaticFileName(path))) {
    page.SetTypedAnswer(std::move(*asIs));
    return;
  }
  page.WriteHeader(kNoCache);
  page.IncludeFile(StaticFileName(path.empty() ? "/" : path));
}

// The page step for a request that names no known user.
void AnswerWithoutUser(CRequest& request, CChatCore& core, const RequestServices& services, const CRequestForm& form,
                       int route) {
  CPage& page = request.Page();
  switch (route) {
    case kRouteLogon:
      DoLogon(request, form, core, *services.accountWork);
      break;
    case kRouteNewAccount:
      DoNewAccount(request, form, *services.accountWork, services.Registration());
      break;
    case kRouteRegister:
      // With the node link on, registering goes to DoRegister; with it off, it is the same as
      // asking for a new account.
      if (core.NodeLink().On()) {
        DoRegister(request, form, core, services.Registration());
      } else {
        DoNewAccount(request, form, *services.accountWork, services.Registration());
      }
      break;
    case kRouteChangePassword:
      DoChangePassword(request, form, core, *services.accountWork);
      break;
    case kRouteModifySecond:
      DoChangePassword1(request, form, core, *services.accountWork);
      break;
    case kRouteChangePass2:
      DoChangePassword2(request, form, core, *services.accountWork);
      break;
    case kRouteFind:
      DoUserSearchPage(page, core, form.FindField("fun"));
      break;
    case kRouteGoto:
    case kRouteBlank:
      WriteInvalidSessionNotice(page);
      break;
    case kRouteMessages:  // a frame opened again after its session ended
    case kRouteMainForm:  // a line said, or the form opened, after it ended
    case kRouteNoFrames:
      // A request that carried a session field, now matching no session, gets the ended-session
      // notice; without the field the path is served as a static file.
      if (form.HasField("session")) {
        WriteInvalidSessionNotice(page, true);
      } else {
        ServeStaticFile(page, form.Path().value_or("/"));
      }
      break;
    default:
      ServeStaticFile(page, form.Path().value_or("/"));
      break;
  }
}

}  // namespace

std::string StaticFileName(const std::string& path) {
  // For example, "/help.html" gives "help.html"; "/users.txt" (upper case holds USERS) and
  // "/a/../b" both give "logon.html".
  if (path.empty() || path == "/") return "logon.html";
  const std::string upper = AsciiUpper(path);
  if (Contains(upper, "USERS") || Contains(upper, ".INI") || Contains(path, "..")) return "logon.html";
  return path.substr(1, kStaticNameLimit);
}

void ProcessRequest(CRequest& request, CChatCore& core, const RequestServices& services) {
  CRequestForm form;
  form.Parse(request.Path() ? request.Path()->c_str() : nullptr,
             request.QueryOrBody() ? request.QueryOrBody()->c_str() : nullptr);
  // Every use of a field would cut it at its NUL: a password, a line, a
  // name would be other than the one typed.
  const bool rawNul = request.QueryOrBody() && request.QueryOrBody()->find('\0') != std::string::npos;
  // Both the raw text and the decoded form are checked: either holding a NUL writes the refusal
  // page and nothing else runs.
  if (rawNul || form.HeldNul()) return WriteFormRefusedPage(request.Page());
  Speaker speaker = FindSpeaker(core, form);
  if (speaker.session) {
    CommandContext context{request, form, speaker, core, core.NodeId()};
    RunMessageStep(context);
  } else if (!form.FindField("session").empty() && ClassifyInput(form.FindField("message")).code == kFind) {
    platform::ConsoleWrite("find2\n");
    DoUserSearchPage(request.Page(), core, form.FindField("fun"));
  }
  // The route comes from the path after the message step, so a command runs even on a request
  // whose page step then answers the path.
  const int route = GetRouteCode(form.Path());
  if (speaker.session) {
    AnswerWithUser(request, core, form, *speaker.session, route);
  } else {
    AnswerWithoutUser(request, core, services, form, route);
  }
}
