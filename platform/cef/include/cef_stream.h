// Byte streams: readers and writers over files, memory or program-supplied
// handlers. A stream object is used by one thread at a time.

#ifndef QUILLON_CEF_INCLUDE_CEF_STREAM_H_
#define QUILLON_CEF_INCLUDE_CEF_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cef_base.h"

// The source behind a CefStreamReader made with CreateForHandler. Implemented
// by the program. |whence| is SEEK_SET, SEEK_CUR or SEEK_END.
class CefReadHandler : public virtual CefBaseRefCounted {
 public:
  // Reads up to |n| items of |size| bytes; returns the number of whole items
  // read (fewer at the end of the data).
  virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
  // 0 on success, non-zero on failure.
  virtual int Seek(int64_t offset, int whence) = 0;
  virtual int64_t Tell() = 0;
  // Non-zero at the end of the data.
  virtual int Eof() = 0;
  // True when Read may block (the engine then reads off the IO thread).
  virtual bool MayBlock() = 0;
};

class CefStreamReader : public virtual CefBaseRefCounted {
 public:
  // Null when the file cannot be opened.
  static CefRefPtr<CefStreamReader> CreateForFile(const CefString& fileName);
  // Copies |size| bytes of |data|; null for null data with a non-zero size.
  static CefRefPtr<CefStreamReader> CreateForData(void* data, size_t size);
  // Null when |handler| is null.
  static CefRefPtr<CefStreamReader> CreateForHandler(
      CefRefPtr<CefReadHandler> handler);

  // Same contract as CefReadHandler.
  virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
  virtual int Seek(int64_t offset, int whence) = 0;
  virtual int64_t Tell() = 0;
  virtual int Eof() = 0;
  virtual bool MayBlock() = 0;
};

// The sink behind a CefStreamWriter made with CreateForHandler. Implemented
// by the program.
class CefWriteHandler : public virtual CefBaseRefCounted {
 public:
  // Writes |n| items of |size| bytes; returns the number of whole items
  // written.
  virtual size_t Write(const void* ptr, size_t size, size_t n) = 0;
  virtual int Seek(int64_t offset, int whence) = 0;
  virtual int64_t Tell() = 0;
  // 0 on success.
  virtual int Flush() = 0;
  virtual bool MayBlock() = 0;
};

class CefStreamWriter : public virtual CefBaseRefCounted {
 public:
  // Creates or truncates the file; null when that fails.
  static CefRefPtr<CefStreamWriter> CreateForFile(const CefString& fileName);
  static CefRefPtr<CefStreamWriter> CreateForHandler(
      CefRefPtr<CefWriteHandler> handler);

  virtual size_t Write(const void* ptr, size_t size, size_t n) = 0;
  virtual int Seek(int64_t offset, int whence) = 0;
  virtual int64_t Tell() = 0;
  virtual int Flush() = 0;
  virtual bool MayBlock() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_STREAM_H_
