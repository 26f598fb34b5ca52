// CefLoadHandler: load progress of a browser and its frames.
//
// UI thread. For each navigation: OnLoadingStateChange(isLoading true) once
// for the browser, then per frame OnLoadStart ... OnLoadEnd or OnLoadError,
// then OnLoadingStateChange(false) when nothing loads any more.

#ifndef QUILLON_CEF_INCLUDE_CEF_LOAD_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_LOAD_HANDLER_H_

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_frame.h"

class CefLoadHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_errorcode_t ErrorCode;

  virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser,
                                    bool isLoading,
                                    bool canGoBack,
                                    bool canGoForward) {}

  // The frame committed a new document and starts loading it.
  virtual void OnLoadStart(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame) {}

  // The frame finished loading; |httpStatusCode| of the main resource (0
  // when it did not come over HTTP).
  virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         int httpStatusCode) {}

  // The navigation of |frame| to |failedUrl| failed.
  virtual void OnLoadError(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           ErrorCode errorCode,
                           const CefString& errorText,
                           const CefString& failedUrl) {}
};

#endif  // QUILLON_CEF_INCLUDE_CEF_LOAD_HANDLER_H_
