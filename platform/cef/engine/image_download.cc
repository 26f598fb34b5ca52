/*
 * Fetches one image and turns it into a CefImage. Start posts Begin to the file thread, which
 * either decodes a data: URL at once or issues a CefURLRequest; that request's callbacks collect
 * the body up to a size cap and decode it when it completes. The answer goes through Finish, which
 * hands status and image to the stored callback at most once, guarded by mutex_ and finished_.
 * Cancel can race with Begin and with completion from any thread; canceled_ and request_, read
 * under the mutex, let whichever side runs second cancel the request.
 */
#include "image_download.h"

#include <cctype>
#include <utility>

#include "base/cef_logging.h"
#include "cef_parser.h"
#include "cef_request.h"
#include "cef_task.h"
#include "image_codec.h"

namespace cef_internal {

namespace {

// Bodies above this size are not images the engine wants in memory.
constexpr size_t kMaxBodyBytes = 64u << 20;

// Formats the engine decodes first; a server that negotiates answers with
// one of them rather than one it cannot read.
const char kAccept[] =
    "image/png,image/jpeg,image/x-icon,image/vnd.microsoft.icon,image/bmp,"
    "image/*;q=0.8,*/*;q=0.5";

// Gives 0..15 for a hex digit in either case and -1 otherwise, so 'B' gives 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// %XX escapes undone byte for byte (the data may be binary).
std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the '%', so a trailing "%4" or a malformed "%zz" is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = HexValue(text[i + 1]);
      int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // For example, "%2F" gives 2 * 16 + 15 = 47, which is '/'.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  // Walks the prefix, so a text shorter than it fails at i >= size, and an empty prefix matches
  // anything.
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= text.size() ||
        tolower(static_cast<unsigned char>(text[i])) !=
            tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

ImageDownload::ImageDownload(const ImageDownloadParams& params, Done done)
    : params_(params), done_(std::move(done)) {}

ImageDownload::~ImageDownload() = default;

void ImageDownload::Start() {
  // This reference keeps the download alive until Begin has run, even if every caller drops
  // theirs; if posting fails, the answer is status 0 and null.
  CefRefPtr<ImageDownload> self(this);
  if (!CefPostTask(TID_FILE_USER_BLOCKING,
                   CefCreateClosureTask([self] { self->Begin(); }))) {
    Finish(0, nullptr, false);
  }
}

void ImageDownload::Cancel() {
  CefRefPtr<CefURLRequest> request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A Begin that has not yet run sees this flag and returns; a Begin already under way sees it
    // and cancels the request it made. The request is copied under the lock and cancelled outside
    // it.
    canceled_ = true;
    request = request_;
  }
  // Passing true runs the callback synchronously when Cancel is called on the UI thread.
  Finish(0, nullptr, true);
  // Its completion comes later on the fetch thread and finds the answer
  // given.
  if (request)
    request->Cancel();
}

bool ImageDownload::DecodeDataUrl(const std::string& url, std::string* body) {
  body->clear();
  if (!StartsWithNoCase(url, "data:"))
    return false;
  size_t comma = url.find(',');
  if (comma == std::string::npos)
    return false;
  // The part between "data:" and the comma, lower-cased so ";BASE64" also matches;
  // "data:image/png;base64,iVBO" gives "image/png;base64".
  std::string header = url.substr(5, comma - 5);
  for (char& c : header)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  std::string data = url.substr(comma + 1);
  size_t hash = data.find('#');
  if (hash != std::string::npos)
    data.resize(hash);
  // Percent escapes are undone before base64 decoding, so an escaped '+' or '/' still counts.
  data = PercentDecode(data);
  const bool base64 = header.size() >= 7 &&
                      header.compare(header.size() - 7, 7, ";base64") == 0;
  if (!base64) {
    *body = std::move(data);
    return true;
  }
  std::string compact;
  for (char c : data) {
    if (!isspace(static_cast<unsigned char>(c)))
      compact.push_back(c);
  }
  CefRefPtr<CefBinaryValue> bytes = CefBase64Decode(compact);
  if (!bytes)
    return false;
  body->resize(bytes->GetSize());
  // Skips the copy when the payload decodes to zero bytes.
  if (!body->empty())
    bytes->GetData(&(*body)[0], body->size(), 0);
  return true;
}

CefRefPtr<CefImage> ImageDownload::MakeImage(const std::string& body,
                                             uint32_t max_image_size) {
  // Clamps to int, so 0xFFFFFFFF becomes 0x7FFFFFFF, which no image exceeds; 0 stays 0, which
  // picks the largest icon entry and skips scaling.
  const int max_size = max_image_size > 0x7FFFFFFF
                           ? 0x7FFFFFFF
                           : static_cast<int>(max_image_size);
  RgbaPixels pixels;
  if (!DecodeImage(body.data(), body.size(), max_size, &pixels))
    return nullptr;
  pixels = ScaleDownToFit(pixels, max_size);
  CefRefPtr<CefImage> image = CefImage::CreateImage();
  // The codec gives non-premultiplied pixels, hence the postmultiplied alpha type.
  if (!image->AddBitmap(1.0f, pixels.width, pixels.height,
                        CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_POSTMULTIPLIED,
                        pixels.data.data(), pixels.data.size())) {
    return nullptr;
  }
  return image;
}

void ImageDownload::Begin() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cancel ran first and has already answered.
    if (canceled_)
      return;
  }
  if (StartsWithNoCase(params_.url, "data:")) {
    std::string body;
    if (!DecodeDataUrl(params_.url, &body))
      return Finish(0, nullptr, false);
    // What Chromium's loader of data: URLs answers.
    return Finish(200, MakeImage(body, params_.max_image_size), false);
  }
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(params_.url);
  request->SetMethod("GET");
  CefRequest::HeaderMap headers;
  headers.insert(std::make_pair(CefString("Accept"), CefString(kAccept)));
  int flags = UR_FLAG_NONE;
  // Only requests that are not favicons may use cached credentials.
  if (!params_.is_favicon)
    flags |= UR_FLAG_ALLOW_CACHED_CREDENTIALS;
  if (params_.bypass_cache) {
    // The engine's requests keep no cache of their own; proxies and
    // servers' caches are asked for a fresh copy.
    flags |= UR_FLAG_SKIP_CACHE;
    headers.insert(
        std::make_pair(CefString("Cache-Control"), CefString("no-cache")));
    headers.insert(std::make_pair(CefString("Pragma"), CefString("no-cache")));
  }
  request->SetHeaderMap(headers);
  request->SetFlags(flags);
  CefRefPtr<CefURLRequest> url_request =
      CefURLRequest::Create(request, this, nullptr);
  if (!url_request)
    return Finish(0, nullptr, false);
  // Cancel may run while the request is being created; in that case the request is not stored and
  // is cancelled here, outside the lock.
  bool canceled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    canceled = canceled_;
    if (!canceled)
      request_ = url_request;
  }
  if (canceled)
    url_request->Cancel();
}

void ImageDownload::OnDownloadData(CefRefPtr<CefURLRequest> request,
                                   const void* data,
                                   size_t data_length) {
  if (too_large_)
    return;
  // Written as a subtraction so the sum cannot overflow; body_ never exceeds the cap, so it cannot
  // wrap. With 60 MiB held and a 5 MiB chunk, 5 > 4, so the body is dropped and its memory freed.
  if (data_length > kMaxBodyBytes - body_.size()) {
    too_large_ = true;
    body_.clear();
    body_.shrink_to_fit();
    request->Cancel();
    return;
  }
  body_.append(static_cast<const char*>(data), data_length);
}

void ImageDownload::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
  {
    // The request holds this download; this breaks the cycle.
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = nullptr;
  }
  CefRefPtr<CefResponse> response = request->GetResponse();
  const int status = response ? response->GetStatus() : 0;
  std::string body;
  // Swapping moves the body out and releases the member's buffer.
  body.swap(body_);
  CefRefPtr<CefImage> image;
  // Only a successful answer counts (a server's error page may well be an
  // image too); status 0 is a fetch without HTTP (file:).
  const bool success = request->GetRequestStatus() == UR_SUCCESS &&
                       !too_large_ &&
                       (status == 0 || (status >= 200 && status < 300));
  if (success)
    image = MakeImage(body, params_.max_image_size);
  else if (too_large_)
    LOG(WARNING) << "image download: " << params_.url << " is over "
                 << kMaxBodyBytes << " bytes";
  // Does nothing if Cancel has already answered.
  Finish(status, image, false);
}

void ImageDownload::Finish(int http_status,
                           CefRefPtr<CefImage> image,
                           bool now_if_on_ui) {
  Done done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_)
      return;
    finished_ = true;
    // Swapping the callback out lets it and its captures be released from the download once it has
    // run.
    done.swap(done_);
  }
  if (!done)
    return;
  // Only Cancel passes true; every other path posts, so the callback runs after its caller
  // returns.
  if (now_if_on_ui && CefCurrentlyOn(TID_UI)) {
    done(http_status, image);
    return;
  }
  // Dropped when the UI thread has gone (the engine is shutting down).
  CefPostTask(TID_UI, CefCreateClosureTask([done, http_status, image] {
                done(http_status, image);
              }));
}

}  // namespace cef_internal
