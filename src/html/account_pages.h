// The pages around an account: the frameset after logging on, the answers to
// a registration and to a password change, the form of a password
// recovery's second step, the notice for a request whose session is no
// longer valid, and the blank page of the form's "goto" frame.
#pragma once

#include <string>

#include "html/page.h"

void WritePostLogonFrameset(CPage& page, const std::string& sessionId);

// What the registration's answer and the notice of an invalid session say
// (the JSON API says the same).
inline constexpr const char* kNameTakenText = "对不起，名字已经被用";
inline constexpr const char* kInvalidSessionText = "对不起，您的登录已经信息无效";

enum class RegistrationOutcome { kCreated, kNameTaken };
// withBanner: the node-link registration's page, with its banner picture.
void WriteRegistrationResultPage(CPage& page, RegistrationOutcome outcome, bool withBanner);

// A form that held a NUL character ("%00") is refused whole, status 400.
inline constexpr const char* kFormRefusedText = "您填写的内容里有不能使用的字符（空字符），";
void WriteFormRefusedPage(CPage& page);

// A password changed with the old password: back to the logon page.
void WritePasswordChangedPage(CPage& page);
// Recovery, second step: the user's hint question (shown as given) and the
// fields for the security data and the new password, sent to "/changepass2".
void WriteRecoveryForm(CPage& page, const std::string& name, const std::string& question);
// A password recovered with the security data: back to the logon page.
void WritePasswordRecoveredPage(CPage& page);

// "/goto" and "/Blank" when the session names nobody.
// wholeWindow: the answer goes to a frame of the chat (a line said, a frame
// opened again), where nobody would see it; the window shows "/goto" instead,
// which is this notice.
void WriteInvalidSessionNotice(CPage& page, bool wholeWindow = false);
// The blank page for the "goto" frame, written only into an empty answer.
void WriteBlankPage(CPage& page);
