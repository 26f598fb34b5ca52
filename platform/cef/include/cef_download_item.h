// CefDownloadItem (the state of one download) and the callbacks through
// which a CefDownloadHandler steers it.
//
// A download item is a snapshot made for one handler call: use it only during
// that call. Callbacks may be kept and called later, on any thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_DOWNLOAD_ITEM_H_
#define QUILLON_CEF_INCLUDE_CEF_DOWNLOAD_ITEM_H_

#include <cstdint>

#include "cef_base.h"
#include "cef_time.h"

class CefDownloadItem : public virtual CefBaseRefCounted {
 public:
  // False once the item may no longer be used.
  virtual bool IsValid() = 0;
  virtual bool IsInProgress() = 0;
  virtual bool IsComplete() = 0;
  virtual bool IsCanceled() = 0;
  // Bytes per second.
  virtual int64_t GetCurrentSpeed() = 0;
  // 0..100; -1 when the total size is unknown.
  virtual int GetPercentComplete() = 0;
  virtual int64_t GetTotalBytes() = 0;
  virtual int64_t GetReceivedBytes() = 0;
  virtual CefTime GetStartTime() = 0;
  virtual CefTime GetEndTime() = 0;
  // Where the file is being written; empty before that is decided.
  virtual CefString GetFullPath() = 0;
  // Unique among the downloads of this process.
  virtual uint32_t GetId() = 0;
  virtual CefString GetURL() = 0;
  // The URL before any redirect.
  virtual CefString GetOriginalUrl() = 0;
  virtual CefString GetSuggestedFileName() = 0;
  virtual CefString GetContentDisposition() = 0;
  virtual CefString GetMimeType() = 0;
};

// Answers OnBeforeDownload.
class CefBeforeDownloadCallback : public virtual CefBaseRefCounted {
 public:
  // Goes on with the download to |download_path| (full path of the file; empty
  // for the suggested name in the default folder); |show_dialog| lets the user
  // choose the place first.
  virtual void Continue(const CefString& download_path, bool show_dialog) = 0;
};

// Steers a running download (OnDownloadUpdated).
class CefDownloadItemCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Cancel() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_DOWNLOAD_ITEM_H_
