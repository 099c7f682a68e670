/*
 * Writes the JSON API's answers into a CPage as a TypedAnswer: a JSON body with a status, an empty
 * 204, or an error whose code, status and text come from InfoOf. AnswerError and AnswerRetryLater
 * share WriteError and differ only in the seconds they pass. Zero leaves retry_after out; a
 * positive count adds it.
 */
#include "api/api_answer.h"

void AnswerJson(CPage& page, int status, const CJsonWriter& json) {
  TypedAnswer answer;
  answer.status = status;
  answer.contentType = kJsonContentType;
  answer.body = json.Text();
  page.SetTypedAnswer(std::move(answer));
}

void AnswerNoContent(CPage& page) {
  TypedAnswer answer;
  answer.status = 204;
  page.SetTypedAnswer(std::move(answer));
}

namespace {

// retryAfterSeconds: 0 for an error that waiting does not mend.
void WriteError(CPage& page, ApiError error, int retryAfterSeconds) {
  const ApiErrorInfo& info = InfoOf(error);
  CJsonWriter json;
  json.BeginObject().Key("error").BeginObject();
  json.Key("code").String(info.code).Key("text").String(Utf8(info.text));
  if (retryAfterSeconds > 0) json.Key("retry_after").Number(retryAfterSeconds);
  json.EndObject().EndObject();
  TypedAnswer answer;
  answer.status = info.status;
  answer.contentType = kJsonContentType;
  answer.body = json.Text();
  answer.retryAfterSeconds = retryAfterSeconds;
  page.SetTypedAnswer(std::move(answer));
}

}  // namespace

void AnswerError(CPage& page, ApiError error) { WriteError(page, error, 0); }

void AnswerRetryLater(CPage& page, ApiError error, int retryAfterSeconds) {
  WriteError(page, error, retryAfterSeconds > 0 ? retryAfterSeconds : 1);
}

// Rounds up to whole seconds, never below 1. For example, 1000 ms gives 1, 1001 ms gives
// (1001+999)/1000 = 2, and 0 or a negative wait gives 1.
int SecondsToWait(long long waitMs) { return waitMs <= 1000 ? 1 : static_cast<int>((waitMs + 999) / 1000); }
