#include "browser/bytes_write_handler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace client {

BytesWriteHandler::BytesWriteHandler(size_t grow)
    : grow_step(static_cast<uint32_t>(grow)),
      buffer(malloc(grow)),
      buffer_size(buffer ? static_cast<int64_t>(grow) : 0),
      position(0) {}

BytesWriteHandler::~BytesWriteHandler() {
  free(buffer);
}

size_t BytesWriteHandler::Write(const void* ptr, size_t size, size_t n) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  // A product that does not fit is refused rather than cut short, which
  // would report n elements written while copying far fewer bytes.
  if (size != 0 && n > std::numeric_limits<uint32_t>::max() / size)
    return 0;
  size_t bytes = size * n;
  if (position + static_cast<int64_t>(bytes) >= buffer_size &&
      Enlarge(bytes) == 0)
    return 0;
  if (bytes)
    memcpy(static_cast<char*>(buffer) + position, ptr, bytes);
  position += static_cast<int64_t>(bytes);
  return n;
}

int64_t BytesWriteHandler::Enlarge(size_t size) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  size_t step = size > grow_step ? size : grow_step;
  size_t new_size = static_cast<size_t>(buffer_size) + step;
  if (new_size == 0)
    return 0;
  void* grown = realloc(buffer, new_size);
  if (!grown)
    return 0;
  buffer = grown;
  buffer_size = static_cast<int64_t>(new_size);
  return buffer_size;
}

int BytesWriteHandler::Seek(int64_t offset, int whence) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  switch (whence) {
    case SEEK_SET:
      if (offset < 0 || offset > buffer_size)
        return -1;
      position = offset;
      return 0;
    case SEEK_CUR: {
      // Compared before adding, so a huge offset cannot wrap around.
      if (offset > buffer_size - position || offset < -position)
        return -1;
      position += offset;
      return 0;
    }
    case SEEK_END: {
      // The sign of the offset does not matter: both count back from the end.
      if (offset < -buffer_size || offset > buffer_size)
        return -1;
      position = buffer_size - (offset < 0 ? -offset : offset);
      return 0;
    }
    default:
      return -1;
  }
}

int64_t BytesWriteHandler::Tell() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return position;
}

int BytesWriteHandler::Flush() {
  return 0;
}

bool BytesWriteHandler::MayBlock() {
  return false;
}

}  // namespace client
