// One image fetched and decoded for CefBrowserHost::DownloadImage.
//
// Threads: the fetch (a CefURLRequest) is made from TID_FILE_USER_BLOCKING,
// which also gathers the body and decodes it, so the UI thread neither waits
// for the network nor decodes. The answer runs once, on the UI thread: the
// HTTP status (0 when there was none) and the image, or null when the fetch
// failed, the status was not a success or the body does not decode.
//
// Lifetime: the download holds itself (through its request) until the
// request ends; whoever may need to end it early (the browser, when it
// closes) keeps a reference and calls Cancel.

#ifndef QUILLON_CEF_ENGINE_IMAGE_DOWNLOAD_H_
#define QUILLON_CEF_ENGINE_IMAGE_DOWNLOAD_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "cef_image.h"
#include "cef_urlrequest.h"

namespace cef_internal {

struct ImageDownloadParams {
  std::string url;
  // A favicon is fetched without cookies: none sent, none stored.
  bool is_favicon = false;
  // > 0: a larger image is scaled down to fit a square of this size.
  uint32_t max_image_size = 0;
  // Asks every cache on the way for a fresh copy.
  bool bypass_cache = false;
};

class ImageDownload : public CefURLRequestClient {
 public:
  using Done = std::function<void(int http_status, CefRefPtr<CefImage> image)>;

  ImageDownload(const ImageDownloadParams& params, Done done);
  ~ImageDownload() override;

  // Begins the fetch. Any thread.
  void Start();
  // Ends the download: |done| gets (0, null) unless it already has its
  // answer; run now when called on the UI thread, else posted there. Any
  // thread.
  void Cancel();

  // The image for the fetched |body|: decoded (PNG, JPEG, ICO, BMP; an icon
  // entry near |max_image_size| first) and shrunk to fit |max_image_size|
  // when that is > 0. Null when it does not decode. Any thread.
  static CefRefPtr<CefImage> MakeImage(const std::string& body,
                                       uint32_t max_image_size);

  // The bytes of a data: URL; false when |url| is not a well-formed one.
  static bool DecodeDataUrl(const std::string& url, std::string* body);

  // CefURLRequestClient (TID_FILE_USER_BLOCKING):
  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
  void OnDownloadData(CefRefPtr<CefURLRequest> request,
                      const void* data,
                      size_t data_length) override;

 private:
  // On TID_FILE_USER_BLOCKING.
  void Begin();
  // Gives |done| its answer unless it had one. Any thread.
  void Finish(int http_status, CefRefPtr<CefImage> image, bool now_if_on_ui);

  const ImageDownloadParams params_;

  std::mutex mutex_;
  // Guarded by mutex_.
  Done done_;
  bool finished_ = false;
  bool canceled_ = false;
  CefRefPtr<CefURLRequest> request_;

  // TID_FILE_USER_BLOCKING only.
  std::string body_;
  bool too_large_ = false;

  IMPLEMENT_REFCOUNTING(ImageDownload);
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_IMAGE_DOWNLOAD_H_
