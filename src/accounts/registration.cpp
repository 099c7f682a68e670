/*
 * Checks a registration form and makes the account, either on the account work from local files or
 * by asking a peer node. Both paths refuse on fields, name rules, length and look-alikes before
 * they take from the address's rate. Every outcome reaches the page through the answer callback:
 * at once for a refusal, later from the work or the node's reply.
 */
#include "accounts/registration.h"

#include <optional>

#include "accounts/account_work.h"
#include "accounts/lookalike_names.h"
#include "accounts/node_answer.h"
#include "accounts/registration_rate.h"
#include "accounts/super_manager.h"
#include "accounts/user_database.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "html/account_pages.h"
#include "http/request.h"
#include "http/request_form.h"

namespace {

constexpr const char* kEverybody = "大家";

bool HasBoth(const std::string& name, char first, char second) {
  return name.find(first) != std::string::npos && name.find(second) != std::string::npos;
}

// Copies the form fields by name; the four security fields fill SecurityData in its member order.
RegistrationRequest RegistrationOf(const CRequestForm& form) {
  return RegistrationRequest{
      form.FindField("username"), form.FindField("password"),
      SecurityData{form.FindField("email"), form.FindField("birthday"), form.FindField("question"),
                   form.FindField("answer")}};
}

// The registration pages' answers; withBanner: the node-link registration's.
void WriteRegistrationPage(RegistrationResult result, CPage& page, bool withBanner) {
  // Only kCreated and kNameTaken get the result page, the one use of withBanner; every other
  // result includes a fixed file.
  switch (result) {
    case RegistrationResult::kCreated:
      WriteRegistrationResultPage(page, RegistrationOutcome::kCreated, withBanner);
      break;
    case RegistrationResult::kNameTaken:
      WriteRegistrationResultPage(page, RegistrationOutcome::kNameTaken, withBanner);
      break;
    case RegistrationResult::kIncomplete: page.IncludeFile("register.html"); break;
    case RegistrationResult::kBadName: page.IncludeFile("include.html"); break;
    case RegistrationResult::kNameTooLong: page.IncludeFile("nametoolong.html"); break;
    case RegistrationResult::kTooOften: page.IncludeFile("toomanyreg.html"); break;
    case RegistrationResult::kFailed: page.IncludeFile("errorr.html"); break;
    case RegistrationResult::kBusy: page.IncludeFile("busy.html"); break;
  }
}

// A name that looks like the super manager's is refused like his name, one
// that looks like another account's as taken; none when it looks like nobody.
std::optional<RegistrationResult> LookalikeRefusal(const CLookalikeNames* lookalikes, const std::string& name,
                                                   bool accountsToo) {
  // Null means look-alike checking is off, so there is no refusal.
  if (lookalikes == nullptr) return std::nullopt;
  switch (lookalikes->Resembles(name)) {
    case CLookalikeNames::Likeness::kSuperManager: return RegistrationResult::kBadName;
    // Both callers pass accountsToo true; with false, a look-alike of an account passes this
    // check.
    case CLookalikeNames::Likeness::kAccount:
      if (accountsToo) return RegistrationResult::kNameTaken;
      break;
    case CLookalikeNames::Likeness::kNone: break;
  }
  return std::nullopt;
}

// Maps CreateAccount's number: kAccountWriteFailed to kFailed, kAccountCreated to kCreated, any
// other value (kAccountNameTaken) to kNameTaken.
RegistrationResult ResultOfCreation(int created) {
  if (created == kAccountWriteFailed) return RegistrationResult::kFailed;
  return created == kAccountCreated ? RegistrationResult::kCreated : RegistrationResult::kNameTaken;
}

}  // namespace

bool BreaksNameRules(const std::string& name, NameRules rules) {
  // Single-byte characters only: a trail byte of the same value is part of
  // a Chinese character (U+8AA0 is D5 5C).
  if (!HasOnlyWholeCharacters(name) || HasSingleByteOf(name, " \xFF\t\x7F\x80:<>&%'\"\\")) return true;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return true;  // no control bytes in a name
  }
  // Local names may not hold '#' and node-link names may not hold '+'; each rule set allows the
  // other's byte.
  if (HasSingleByteOf(name, rules == NameRules::kLocal ? "#" : "+")) return true;
  // Each pair refuses even when its bytes sit in different characters, e.g. A1 in one character
  // and EF in another.
  if (HasBoth(name, '\xA1', '\xEF') || HasBoth(name, '\xA1', '\xEE')) return true;
  if (name == kEverybody || IsSuperManagerAccount(name)) return true;
  // Only local names must also name a file inside the account directory; node-link names skip that
  // test.
  return rules == NameRules::kLocal && !IsSafeAccountName(name);
}

void RegisterLocally(CRequest& request, const RegistrationRequest& registration, CAccountWork& accountWork,
                     const RegistrationChecks& checks, const RegistrationAnswer& answer) {
  CPage& page = request.Page();
  const std::string& name = registration.name;
  const std::string& password = registration.password;
  const SecurityData& security = registration.security;
  // Fields are checked first, so an empty name reports kIncomplete here rather than kBadName.
  if (name.empty() || password.empty() || !IsStorablePassword(password) || !IsStorableSecurityData(security)) {
    return answer(RegistrationResult::kIncomplete, page);
  }
  if (BreaksNameRules(name, NameRules::kLocal)) return answer(RegistrationResult::kBadName, page);
  if (name.size() > kMaxUserNameLength) return answer(RegistrationResult::kNameTooLong, page);
  if (const auto refusal = LookalikeRefusal(checks.lookalikes, name, true)) return answer(*refusal, page);
  // The address's quota is taken only after every cheap refusal above, so a refused form costs
  // none of it.
  if (!checks.rate.Take(request.ClientAddress())) return answer(RegistrationResult::kTooOften, page);
  const UserDatabase database = ConfiguredUserDatabase();
  const std::string& address = request.ClientAddress();
  CLookalikeNames* lookalikes = checks.lookalikes;
  // Captures copies, not the references above, so the work holds its own data while it runs on
  // accountWork.
  auto create = [database, name, password, address, security, lookalikes] {
    using Claim = CLookalikeNames::Claim;
    // Without look-alike checking the claim counts as kHeld, so nothing is released after a failed
    // creation.
    const Claim claim = lookalikes != nullptr ? lookalikes->ClaimSkeleton(name) : Claim::kHeld;
    // A second look under the lock: when "admin" and "ａｄｍｉｎ" register at once, the claim made
    // second is refused and answered as taken.
    if (claim == Claim::kRefused) return kAccountNameTaken;  // a look-alike registered meanwhile
    const int created = CreateAccount(database, name, password, address, security);
    // Only a skeleton this registration added is given back; a kHeld skeleton belongs to the
    // existing account and stays.
    if (created != kAccountCreated && claim == Claim::kAdded) lookalikes->Release(name);
    return created;
  };
  // The answer waits until the account file is on disk; the last callback answers kBusy.
  accountWork.Park(
      request, AnswerWhen::kOnDisk, create,
      [answer](int created, CPage& answerPage) { answer(ResultOfCreation(created), answerPage); },
      [answer](CPage& busyPage) { answer(RegistrationResult::kBusy, busyPage); });
}

void RegisterThroughNodes(CRequest& request, const RegistrationRequest& registration, CChatCore& core,
                          const RegistrationChecks& checks, const RegistrationAnswer& answer) {
  CPage& page = request.Page();
  const std::string& name = registration.name;
  const SecurityData& security = registration.security;
  // Here an empty name is a bad name, and the password is checked only for emptiness, after the
  // look-alike test.
  if (name.empty() || BreaksNameRules(name, NameRules::kNodeLink)) return answer(RegistrationResult::kBadName, page);
  if (name.size() > kMaxUserNameLength) return answer(RegistrationResult::kNameTooLong, page);
  // The accounts of every node are known here too: each node keeps a copy
  // of each (accounts/cluster_accounts.h), and their names are in the index.
  if (const auto refusal = LookalikeRefusal(checks.lookalikes, name, true)) return answer(*refusal, page);
  if (registration.password.empty() || !IsStorableSecurityData(security)) {
    return answer(RegistrationResult::kIncomplete, page);
  }
  if (!checks.rate.Take(request.ClientAddress())) return answer(RegistrationResult::kTooOften, page);
  const RecordValues values = {{"UN", name},
                               {"PW", registration.password},
                               {"EM", security.email},
                               {"BD", security.birthday},
                               {"HQ", security.question},
                               {"AN", security.answer}};
  // Status 1 means created, kNodeAnswerFailed means failed, and any other status means the name is
  // taken.
  AskNodeAndWait(core, request, RecordLayout::kRegister, values, kRegistrationResends, AwaitedAnswer::kStatus,
                 [answer](const NodeAnswer& reply, CPage& answerPage) {
                   if (reply.status == kNodeAnswerFailed) return answer(RegistrationResult::kFailed, answerPage);
                   answer(reply.status == 1 ? RegistrationResult::kCreated : RegistrationResult::kNameTaken,
                          answerPage);
                 });
}

// The local registration page, answered without the banner.
void DoNewAccount(CRequest& request, const CRequestForm& form, CAccountWork& accountWork,
                  const RegistrationChecks& checks) {
  RegisterLocally(request, RegistrationOf(form), accountWork, checks,
                  [](RegistrationResult result, CPage& page) { WriteRegistrationPage(result, page, false); });
}

// The node-link registration page, answered with the banner.
void DoRegister(CRequest& request, const CRequestForm& form, CChatCore& core, const RegistrationChecks& checks) {
  RegisterThroughNodes(request, RegistrationOf(form), core, checks,
                       [](RegistrationResult result, CPage& page) { WriteRegistrationPage(result, page, true); });
}
