// A CefReadHandler over bytes that someone else owns (resource memory, a
// buffer). |source|, when given, is kept alive as long as the handler so the
// bytes stay valid. Any thread; calls are serialized by a lock.

#ifndef QUILLON_CEF_INCLUDE_WRAPPER_CEF_BYTE_READ_HANDLER_H_
#define QUILLON_CEF_INCLUDE_WRAPPER_CEF_BYTE_READ_HANDLER_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "cef_base.h"
#include "cef_stream.h"

class CefByteReadHandler : public CefReadHandler {
 public:
  // |bytes| must stay valid while |source| (or the caller) keeps it so.
  CefByteReadHandler(const unsigned char* bytes,
                     size_t size,
                     CefRefPtr<CefBaseRefCounted> source);

  size_t Read(void* ptr, size_t size, size_t n) override;
  int Seek(int64_t offset, int whence) override;
  int64_t Tell() override;
  int Eof() override;
  bool MayBlock() override { return false; }

 private:
  const unsigned char* bytes_;
  const int64_t size_;
  int64_t offset_ = 0;
  CefRefPtr<CefBaseRefCounted> source_;
  std::mutex mutex_;

  IMPLEMENT_REFCOUNTING(CefByteReadHandler);
  DISALLOW_COPY_AND_ASSIGN(CefByteReadHandler);
};

#endif  // QUILLON_CEF_INCLUDE_WRAPPER_CEF_BYTE_READ_HANDLER_H_
