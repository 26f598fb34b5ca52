// CefFindHandler: results of CefBrowserHost::Find. UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_FIND_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_FIND_HANDLER_H_

#include "cef_base.h"
#include "cef_browser.h"

// Subclass it and return it from CefClient::GetFindHandler. The engine asks that getter each time
// it needs the handler, and by default the getter returns null.
class CefFindHandler : public virtual CefBaseRefCounted {
 public:
  // The empty default body ignores every result, so a subclass must override this method to
  // receive any.
  virtual void OnFindResult(CefRefPtr<CefBrowser> browser,
                            int identifier,
                            int count,
                            const CefRect& selectionRect,
                            int activeMatchOrdinal,
                            bool finalUpdate) {}
};

#endif  // QUILLON_CEF_INCLUDE_CEF_FIND_HANDLER_H_
