/*
 * Serves a fixed byte buffer as a stream: Read copies from the current offset and advances it,
 * Seek moves it within the buffer, Tell and Eof report it, and one mutex orders all four.
 */
#include "wrapper/cef_byte_read_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

CefByteReadHandler::CefByteReadHandler(const unsigned char* bytes,
                                       size_t size,
                                       CefRefPtr<CefBaseRefCounted> source)
    : bytes_(bytes),
      size_(bytes ? static_cast<int64_t>(size) : 0),
      source_(source) {}

size_t CefByteReadHandler::Read(void* ptr, size_t size, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ptr || !size)
    return 0;
  // Only whole items are copied: with 10 bytes, offset 4 and items of 4 bytes, 1 item comes back
  // and the offset moves to 8.
  size_t items = std::min(n, static_cast<size_t>(size_ - offset_) / size);
  if (items)
    memcpy(ptr, bytes_ + offset_, items * size);
  offset_ += static_cast<int64_t>(items * size);
  return items;
}

int CefByteReadHandler::Seek(int64_t offset, int whence) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t base;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = offset_;
      break;
    case SEEK_END:
      base = size_;
      break;
    default:
      return -1;
  }
  int64_t target = base + offset;
  // The end itself is a valid target; on failure the offset stays where it was.
  if (target < 0 || target > size_)
    return -1;
  offset_ = target;
  return 0;
}

int64_t CefByteReadHandler::Tell() {
  std::lock_guard<std::mutex> lock(mutex_);
  return offset_;
}

int CefByteReadHandler::Eof() {
  std::lock_guard<std::mutex> lock(mutex_);
  return offset_ >= size_ ? 1 : 0;
}
