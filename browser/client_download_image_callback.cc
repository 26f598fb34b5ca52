#include "browser/client_download_image_callback.h"

namespace client {

ClientDownloadImageCallback::ClientDownloadImageCallback(
    CefRefPtr<ClientHandler> handler)
    : handler(handler) {}

void ClientDownloadImageCallback::OnDownloadImageFinished(
    const CefString& image_url,
    int http_status_code,
    CefRefPtr<CefImage> image) {
  // A failed download (no image) changes nothing.
  if (image)
    handler->OnFaviconDownloaded(image);
}

}  // namespace client
