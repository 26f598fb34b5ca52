// Making CefDownloadItem snapshots (the browser core, from the back end's
// download events).

#ifndef QUILLON_CEF_ENGINE_DOWNLOAD_ITEM_IMPL_H_
#define QUILLON_CEF_ENGINE_DOWNLOAD_ITEM_IMPL_H_

#include <cstdint>

#include "cef_download_item.h"

namespace cef_internal {

struct DownloadItemValues {
  enum class State { kInProgress, kComplete, kCanceled };
  State state = State::kInProgress;
  int64_t current_speed = 0;
  int64_t total_bytes = -1;  // -1: unknown
  int64_t received_bytes = 0;
  CefTime start_time;
  CefTime end_time;
  CefString full_path;
  uint32_t id = 0;
  CefString url;
  CefString original_url;
  CefString suggested_file_name;
  CefString content_disposition;
  CefString mime_type;
};

// The item answers IsValid() true until Invalidate() is called on it, which
// the core does when the handler call it was made for returns.
class DownloadItemImpl : public CefDownloadItem {
 public:
  explicit DownloadItemImpl(const DownloadItemValues& values);

  void Invalidate();

  bool IsValid() override;
  bool IsInProgress() override;
  bool IsComplete() override;
  bool IsCanceled() override;
  int64_t GetCurrentSpeed() override;
  int GetPercentComplete() override;
  int64_t GetTotalBytes() override;
  int64_t GetReceivedBytes() override;
  CefTime GetStartTime() override;
  CefTime GetEndTime() override;
  CefString GetFullPath() override;
  uint32_t GetId() override;
  CefString GetURL() override;
  CefString GetOriginalUrl() override;
  CefString GetSuggestedFileName() override;
  CefString GetContentDisposition() override;
  CefString GetMimeType() override;

 private:
  const DownloadItemValues values_;
  bool valid_ = true;

  IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_DOWNLOAD_ITEM_IMPL_H_
