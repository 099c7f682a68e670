/*
 * Serves the JSON API's logon and registration calls. Each reads its fields from CApiInput,
 * answers the first input fault as an error, and otherwise hands the work to the account code
 * (LogOn, RegisterThroughNodes or RegisterLocally) with a callback that writes the answer into the
 * page. The two ErrorOf overloads turn account outcomes into ApiError values. The callbacks answer
 * 200 with the session id and name on logon, or 201 with the name on registration; the GBK name is
 * converted through Utf8.
 */
#include "api/api_accounts.h"

#include "accounts/logon.h"
#include "accounts/registration.h"
#include "api/api_answer.h"
#include "chat/chat_core.h"
#include "commands/process_request.h"
#include "http/request.h"

namespace {

using Presence = CApiInput::Presence;

// Maps each failed logon outcome to the error the client sees; for example, kRefused becomes
// kWrongPassword and kNoAnswer becomes kLogonUnavailable. kLoggedOn is no error, so it breaks out
// of the switch and yields kInternal, as any value outside the listed cases would.
ApiError ErrorOf(LogonOutcome outcome) {
  switch (outcome) {
    case LogonOutcome::kBadName: return ApiError::kBadName;
    case LogonOutcome::kBanned: return ApiError::kBanned;
    case LogonOutcome::kKicked: return ApiError::kKicked;
    case LogonOutcome::kRefused: return ApiError::kWrongPassword;
    case LogonOutcome::kNoAnswer: return ApiError::kLogonUnavailable;
    case LogonOutcome::kSessionLost: return ApiError::kLogonFailed;
    case LogonOutcome::kBusy: return ApiError::kBusy;
    case LogonOutcome::kLoggedOn: break;
  }
  return ApiError::kInternal;
}

// Maps each failed registration result to its API error: kTooOften becomes kTooManyRegistrations
// and kFailed becomes kRegistrationUnavailable. kCreated, being success, falls through to
// kInternal.
ApiError ErrorOf(RegistrationResult result) {
  switch (result) {
    case RegistrationResult::kNameTaken: return ApiError::kNameTaken;
    case RegistrationResult::kIncomplete: return ApiError::kIncompleteRegistration;
    case RegistrationResult::kBadName: return ApiError::kBadName;
    case RegistrationResult::kNameTooLong: return ApiError::kNameTooLong;
    case RegistrationResult::kTooOften: return ApiError::kTooManyRegistrations;
    case RegistrationResult::kFailed: return ApiError::kRegistrationUnavailable;
    case RegistrationResult::kBusy: return ApiError::kBusy;
    case RegistrationResult::kCreated: break;
  }
  return ApiError::kInternal;
}

// Callback given to LogOn. It reads the session only when the outcome is kLoggedOn; any other
// outcome goes straight to AnswerError through ErrorOf.
void AnswerLogon(LogonOutcome outcome, const SessionView& session, CPage& page) {
  if (outcome != LogonOutcome::kLoggedOn) return AnswerError(page, ErrorOf(outcome));
  CJsonWriter json;
  json.BeginObject().Key("session").String(session.id).Key("name").String(Utf8(session.name)).EndObject();
  AnswerJson(page, 200, json);
}

}  // namespace

void ApiLogon(CRequest& request, CApiInput& input, CChatCore& core, const RequestServices& services) {
  // Both fields are read before Fault() is checked once. A name the input refuses as outside GBK
  // is reported as kNameOutsideGbk.
  const std::string name = input.Name("name", Presence::kRequired, ApiError::kNameOutsideGbk);
  const std::string password = input.Text("password", Presence::kRequired);
  if (input.Fault()) return AnswerError(request.Page(), *input.Fault());
  LogOn(request, name, password, core, *services.accountWork, AnswerLogon);
}

void ApiRegister(CRequest& request, CApiInput& input, CChatCore& core, const RequestServices& services) {
  RegistrationRequest registration;
  registration.name = input.Name("name", Presence::kRequired, ApiError::kNameOutsideGbk);
  registration.password = input.Text("password", Presence::kRequired);
  registration.security.email = input.Text("email", Presence::kOptional);
  registration.security.birthday = input.Text("birthday", Presence::kOptional);
  registration.security.question = input.Text("question", Presence::kOptional);
  registration.security.answer = input.Text("answer", Presence::kOptional);
  if (input.Fault()) return AnswerError(request.Page(), *input.Fault());
  // The lambda keeps its own copy of the name, so its answer does not depend on the registration
  // object living on.
  auto answer = [name = registration.name](RegistrationResult result, CPage& page) {
    if (result != RegistrationResult::kCreated) return AnswerError(page, ErrorOf(result));
    CJsonWriter json;
    json.BeginObject().Key("name").String(Utf8(name)).EndObject();
    AnswerJson(page, 201, json);
  };
  // With the node link on, registration goes through the nodes; otherwise it runs locally on the
  // account work. Both paths use the same answer callback.
  if (core.NodeLink().On()) {
    RegisterThroughNodes(request, registration, core, services.Registration(), answer);
  } else {
    RegisterLocally(request, registration, *services.accountWork, services.Registration(), answer);
  }
}
