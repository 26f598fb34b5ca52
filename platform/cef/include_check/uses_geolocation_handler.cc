/*
 * Checks that cef_geolocation_handler.h alone lets the program implement its callback; answering
 * true records "allowed", which the function returns.
 */
#include "cef_geolocation_handler.h"

#include "uses.h"

namespace include_check {

namespace {

class Answer : public CefGeolocationCallback {
 public:
  void Continue(bool allow) override { answer = allow ? "allowed" : "denied"; }
  std::string answer;
  IMPLEMENT_REFCOUNTING(Answer);
};

}  // namespace

std::string UseGeolocationHandlerHeader() {
  CefRefPtr<Answer> answer = new Answer;
  CefRefPtr<CefGeolocationCallback> callback = answer.get();
  callback->Continue(true);
  return answer->answer;
}

}  // namespace include_check
