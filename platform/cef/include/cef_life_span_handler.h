// CefLifeSpanHandler: pop-ups, creation and closing of browsers.
//
// All methods run on the UI thread. Order for one browser: OnAfterCreated,
// then (page events), then on close DoClose (not for a forced close of a
// browser that never asked the page) and OnBeforeClose, after which the
// browser is inert.

#ifndef QUILLON_CEF_INCLUDE_CEF_LIFE_SPAN_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_LIFE_SPAN_HANDLER_H_

#include "cef_base.h"
#include "cef_browser.h"

class CefClient;

class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_window_open_disposition_t WindowOpenDisposition;

  // The page wants a new browser for |target_url|. Return true to cancel it.
  // Otherwise |windowInfo|, |client| and |settings| (filled from the opener)
  // describe the pop-up, which arrives in OnAfterCreated.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefFrame> frame,
                             const CefString& target_url,
                             const CefString& target_frame_name,
                             WindowOpenDisposition target_disposition,
                             bool user_gesture,
                             const CefPopupFeatures& popupFeatures,
                             CefWindowInfo& windowInfo,
                             CefRefPtr<CefClient>& client,
                             CefBrowserSettings& settings,
                             bool* no_javascript_access) {
    return false;
  }

  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}

  // The browser is about to close. Return false to let the engine go on (for
  // a windowed browser: close its window); true when the host closes the
  // window itself.
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }

  // Last call for |browser|: drop every reference to it.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};

#endif  // QUILLON_CEF_INCLUDE_CEF_LIFE_SPAN_HANDLER_H_
