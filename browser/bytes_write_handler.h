// A growable in-memory engine write handler: collects what the engine writes
// (drag data's file contents) in one heap block.
//
// Threads: any; every operation but Flush and MayBlock takes the handler's
// lock, which is re-entrant because Write grows the buffer under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "cef_stream.h"

namespace client {

class BytesWriteHandler : public CefWriteHandler {
 public:
  // `grow` is the initial size and the least amount the buffer grows by.
  explicit BytesWriteHandler(size_t grow);
  ~BytesWriteHandler() override;

  // Writes size * n bytes at the current position; returns n, or 0 (and
  // writes nothing) when the buffer could not grow.
  size_t Write(const void* ptr, size_t size, size_t n) override;
  // 0 on success, -1 (position unchanged) for an offset outside the buffer
  // or an unknown origin.
  int Seek(int64_t offset, int whence) override;
  int64_t Tell() override;
  int Flush() override;
  bool MayBlock() override;

  // The bytes; valid until the next write that grows the buffer.
  void* WrittenData() const { return buffer; }
  // After sequential writes, the number of bytes written.
  int64_t WrittenLength() const { return position; }

 private:
  // Grows the buffer by at least `size` bytes; the new size, or 0 on failure
  // (the old block stays). Called with the lock held.
  int64_t Enlarge(size_t size);

  uint32_t grow_step;
  void* buffer;
  int64_t buffer_size;
  int64_t position;
  std::recursive_mutex lock;

  IMPLEMENT_REFCOUNTING(BytesWriteHandler);
  DISALLOW_COPY_AND_ASSIGN(BytesWriteHandler);
};

}  // namespace client
