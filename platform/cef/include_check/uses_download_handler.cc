/*
 * Checks that cef_download_handler.h alone lets the program implement the before-download callback
 * and hold a download item reference.
 */
#include "cef_download_handler.h"

#include "uses.h"

namespace include_check {

namespace {

class Before : public CefBeforeDownloadCallback {
 public:
  void Continue(const CefString& download_path, bool show_dialog) override {
    path = download_path.ToString();
  }
  std::string path;
  IMPLEMENT_REFCOUNTING(Before);
};

}  // namespace

std::string UseDownloadHandlerHeader() {
  CefRefPtr<Before> before = new Before;
  CefRefPtr<CefBeforeDownloadCallback> callback = before.get();
  callback->Continue("/tmp/file.bin", false);
  // Left empty, so the result ends in " no item".
  CefRefPtr<CefDownloadItem> item;
  return before->path + (item ? " item" : " no item");
}

}  // namespace include_check
