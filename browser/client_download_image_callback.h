// Receives a page icon that the client handler asked the engine for, and
// hands it to the handler's delegate. Keeps the handler alive until the
// engine has delivered the image. UI thread.
#pragma once

#include "browser/client_handler.h"
#include "cef_browser.h"

namespace client {

class ClientDownloadImageCallback : public CefDownloadImageCallback {
 public:
  explicit ClientDownloadImageCallback(CefRefPtr<ClientHandler> handler);

  void OnDownloadImageFinished(const CefString& image_url,
                               int http_status_code,
                               CefRefPtr<CefImage> image) override;

 private:
  CefRefPtr<ClientHandler> handler;

  IMPLEMENT_REFCOUNTING(ClientDownloadImageCallback);
  DISALLOW_COPY_AND_ASSIGN(ClientDownloadImageCallback);
};

}  // namespace client
