/*
 * Answers download queries from a snapshot of values copied in at construction. Once Invalidate
 * has been called, every getter returns a neutral value instead of the snapshot: false, 0, -1 for
 * the percentage, or a default time or string.
 */
#include "download_item_impl.h"

namespace cef_internal {

DownloadItemImpl::DownloadItemImpl(const DownloadItemValues& values)
    : values_(values) {}

void DownloadItemImpl::Invalidate() {
  valid_ = false;
}

bool DownloadItemImpl::IsValid() {
  return valid_;
}

bool DownloadItemImpl::IsInProgress() {
  return valid_ && values_.state == DownloadItemValues::State::kInProgress;
}

bool DownloadItemImpl::IsComplete() {
  return valid_ && values_.state == DownloadItemValues::State::kComplete;
}

bool DownloadItemImpl::IsCanceled() {
  return valid_ && values_.state == DownloadItemValues::State::kCanceled;
}

int64_t DownloadItemImpl::GetCurrentSpeed() {
  return valid_ ? values_.current_speed : 0;
}

int DownloadItemImpl::GetPercentComplete() {
  // An unknown or zero total gives -1 rather than a division by zero. Otherwise the share is
  // truncated: 1023 of 2048 bytes gives 102300 / 2048 = 49.
  if (!valid_ || values_.total_bytes <= 0)
    return -1;
  return static_cast<int>(values_.received_bytes * 100 / values_.total_bytes);
}

int64_t DownloadItemImpl::GetTotalBytes() {
  return valid_ ? values_.total_bytes : 0;
}

int64_t DownloadItemImpl::GetReceivedBytes() {
  return valid_ ? values_.received_bytes : 0;
}

CefTime DownloadItemImpl::GetStartTime() {
  return valid_ ? values_.start_time : CefTime();
}

CefTime DownloadItemImpl::GetEndTime() {
  return valid_ ? values_.end_time : CefTime();
}

CefString DownloadItemImpl::GetFullPath() {
  return valid_ ? values_.full_path : CefString();
}

uint32_t DownloadItemImpl::GetId() {
  return valid_ ? values_.id : 0;
}

CefString DownloadItemImpl::GetURL() {
  return valid_ ? values_.url : CefString();
}

CefString DownloadItemImpl::GetOriginalUrl() {
  if (!valid_)
    return CefString();
  // Falls back to the current URL whenever original_url is empty.
  return values_.original_url.empty() ? values_.url : values_.original_url;
}

CefString DownloadItemImpl::GetSuggestedFileName() {
  return valid_ ? values_.suggested_file_name : CefString();
}

CefString DownloadItemImpl::GetContentDisposition() {
  return valid_ ? values_.content_disposition : CefString();
}

CefString DownloadItemImpl::GetMimeType() {
  return valid_ ? values_.mime_type : CefString();
}

}  // namespace cef_internal
