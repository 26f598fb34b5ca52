/*
 * Checks that cef_browser.h alone is enough to fill its PDF print settings and to derive from and
 * call its PDF print callback and navigation entry visitor; each type records what it saw, and the
 * function joins those records.
 */
#include "cef_browser.h"

#include "uses.h"

namespace include_check {

namespace {

class PdfDone : public CefPdfPrintCallback {
 public:
  void OnPdfPrintFinished(const CefString& path, bool ok) override {
    result = path.ToString() + (ok ? " ok" : " failed");
  }
  std::string result;
  IMPLEMENT_REFCOUNTING(PdfDone);
};

class Entries : public CefNavigationEntryVisitor {
 public:
  bool Visit(CefRefPtr<CefNavigationEntry> entry,
             bool current,
             int index,
             int total) override {
    if (entry)
      urls += entry->GetURL().ToString();
    return true;
  }
  std::string urls;
  IMPLEMENT_REFCOUNTING(Entries);
};

}  // namespace

std::string UseBrowserHeader() {
  CefPdfPrintSettings settings;
  settings.landscape = 1;
  CefRefPtr<PdfDone> done = new PdfDone;
  CefRefPtr<CefPdfPrintCallback> as_callback = done.get();
  // landscape was set to 1, so this records "/tmp/out.pdf ok"; the null entry below adds no URL,
  // giving "/tmp/out.pdf ok 0".
  as_callback->OnPdfPrintFinished("/tmp/out.pdf", settings.landscape != 0);
  CefRefPtr<Entries> entries = new Entries;
  entries->Visit(nullptr, true, 0, 1);
  return done->result + " " + std::to_string(entries->urls.size());
}

}  // namespace include_check
