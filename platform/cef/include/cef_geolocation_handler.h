// CefGeolocationHandler: pages asking for the position. UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_GEOLOCATION_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_GEOLOCATION_HANDLER_H_

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_geolocation.h"

class CefGeolocationHandler : public virtual CefBaseRefCounted {
 public:
  // Return true and answer through |callback| (now or later) to decide;
  // false refuses at once.
  virtual bool OnRequestGeolocationPermission(
      CefRefPtr<CefBrowser> browser,
      const CefString& requesting_url,
      int request_id,
      CefRefPtr<CefGeolocationCallback> callback) {
    return false;
  }
  virtual void OnCancelGeolocationPermission(CefRefPtr<CefBrowser> browser,
                                             int request_id) {}
};

#endif  // QUILLON_CEF_INCLUDE_CEF_GEOLOCATION_HANDLER_H_
