// CefJSDialogHandler: alert, confirm, prompt and before-unload dialogs of a
// page. UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_JSDIALOG_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_JSDIALOG_HANDLER_H_

#include "cef_base.h"
#include "cef_browser.h"

class CefJSDialogCallback : public virtual CefBaseRefCounted {
 public:
  // |user_input| is the answer of a prompt.
  virtual void Continue(bool success, const CefString& user_input) = 0;
};

class CefJSDialogHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_jsdialog_type_t JSDialogType;

  // Return true and answer through |callback| (now or later) to run the
  // dialog yourself; or set |suppress_message| and return false to answer it
  // as dismissed at once; or return false for the engine's default (which,
  // for a windowless browser, dismisses it).
  virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser,
                          const CefString& origin_url,
                          JSDialogType dialog_type,
                          const CefString& message_text,
                          const CefString& default_prompt_text,
                          CefRefPtr<CefJSDialogCallback> callback,
                          bool& suppress_message) {
    return false;
  }
  virtual bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser,
                                    const CefString& message_text,
                                    bool is_reload,
                                    CefRefPtr<CefJSDialogCallback> callback) {
    return false;
  }
  virtual void OnResetDialogState(CefRefPtr<CefBrowser> browser) {}
  virtual void OnDialogClosed(CefRefPtr<CefBrowser> browser) {}
};

#endif  // QUILLON_CEF_INCLUDE_CEF_JSDIALOG_HANDLER_H_
