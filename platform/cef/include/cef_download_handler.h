// CefDownloadHandler: downloads of a browser. UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_DOWNLOAD_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_DOWNLOAD_HANDLER_H_

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_download_item.h"

class CefDownloadHandler : public virtual CefBaseRefCounted {
 public:
  // A download starts; without a Continue on |callback| it is cancelled.
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefDownloadItem> download_item,
                                const CefString& suggested_name,
                                CefRefPtr<CefBeforeDownloadCallback> callback) {
  }
  virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefDownloadItem> download_item,
                                 CefRefPtr<CefDownloadItemCallback> callback) {}
};

#endif  // QUILLON_CEF_INCLUDE_CEF_DOWNLOAD_HANDLER_H_
