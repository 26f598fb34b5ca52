/*
 * Checks that cef_frame.h alone lets the program implement a string visitor and create a request,
 * joining the visited pieces and the URL read back.
 */
#include "cef_frame.h"

#include "uses.h"

namespace include_check {

namespace {

class Collect : public CefStringVisitor {
 public:
  void Visit(const CefString& string) override { text += string.ToString(); }
  std::string text;
  IMPLEMENT_REFCOUNTING(Collect);
};

}  // namespace

std::string UseFrameHeader() {
  CefRefPtr<Collect> collect = new Collect;
  CefRefPtr<CefStringVisitor> visitor = collect.get();
  // The two visits append, giving "page text".
  visitor->Visit("page ");
  visitor->Visit("text");
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("http://a.test/");
  return collect->text + " " + request->GetURL().ToString();
}

}  // namespace include_check
