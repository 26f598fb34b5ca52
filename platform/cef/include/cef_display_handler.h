// CefDisplayHandler: what a browser shows about itself. UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_DISPLAY_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_DISPLAY_HANDLER_H_

#include <vector>

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_frame.h"

class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  // A frame's URL changed (a new document or a change inside the document).
  virtual void OnAddressChange(CefRefPtr<CefBrowser> browser,
                               CefRefPtr<CefFrame> frame,
                               const CefString& url) {}
  virtual void OnTitleChange(CefRefPtr<CefBrowser> browser,
                             const CefString& title) {}
  virtual void OnFaviconURLChange(CefRefPtr<CefBrowser> browser,
                                  const std::vector<CefString>& icon_urls) {}
  virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser,
                                      bool fullscreen) {}
  // Return true to show the tooltip yourself.
  virtual bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) {
    return false;
  }
  virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser,
                               const CefString& value) {}
  // A console message of the page; return true to keep it out of the log.
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser,
                                const CefString& message,
                                const CefString& source,
                                int line) {
    return false;
  }
};

#endif  // QUILLON_CEF_INCLUDE_CEF_DISPLAY_HANDLER_H_
