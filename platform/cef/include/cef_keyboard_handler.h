// CefKeyboardHandler: key events before and after the page. UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_KEYBOARD_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_KEYBOARD_HANDLER_H_

#include "cef_base.h"
#include "cef_browser.h"

// The platform's own event behind a key event (a MSG pointer here).
typedef MSG* CefEventHandle;

class CefKeyboardHandler : public virtual CefBaseRefCounted {
 public:
  // Before the page sees |event|. Return true when handled (the page does
  // not see it); set |*is_keyboard_shortcut| to let the page see it first
  // and have OnKeyEvent called after.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser,
                             const CefKeyEvent& event,
                             CefEventHandle os_event,
                             bool* is_keyboard_shortcut) {
    return false;
  }
  // After the page did not handle |event|; return true when handled.
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser,
                          const CefKeyEvent& event,
                          CefEventHandle os_event) {
    return false;
  }
};

#endif  // QUILLON_CEF_INCLUDE_CEF_KEYBOARD_HANDLER_H_
