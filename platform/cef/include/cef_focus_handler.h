// CefFocusHandler: focus moving between the page and its host. UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_FOCUS_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_FOCUS_HANDLER_H_

#include "cef_base.h"
#include "cef_browser.h"

class CefFocusHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_focus_source_t FocusSource;

  // Focus leaves the page by tabbing (|next| forward).
  virtual void OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) {}
  // The page wants focus; return true to refuse it.
  virtual bool OnSetFocus(CefRefPtr<CefBrowser> browser, FocusSource source) {
    return false;
  }
  virtual void OnGotFocus(CefRefPtr<CefBrowser> browser) {}
};

#endif  // QUILLON_CEF_INCLUDE_CEF_FOCUS_HANDLER_H_
