/*
 * Routes debug strings from OutputDebugStringW and OutputDebugStringA to the first available of
 * three sinks: the innermost test capture, the file named by QUILLON_DEBUG_OUTPUT, or standard
 * error. Captures form a stack through g_capture and each one's saved previous pointer, and all
 * changes to it happen under one process-wide mutex. Writes to the file or to standard error go
 * through WriteFully, so short writes are continued, and a failure on the file is reported on
 * standard error before the string itself goes there.
 */
#include "debug_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include "win32/text.h"
#include "win32/testing.h"
#include "windows.h"

namespace win32 {
namespace {

constexpr char kOutputVariable[] = "QUILLON_DEBUG_OUTPUT";

// Guards `g_capture` and the captures' lifetimes: a capture is not destroyed
// while a string is being added to it.
std::mutex& CaptureMutex() {
  // Never freed, so it is not destroyed at exit while other code may still lock it.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
testing::ScopedDebugOutputCapture* g_capture = nullptr;

const char* OutputFile() {
  const char* path = getenv(kOutputVariable);
  // An empty value counts as unset.
  return path && *path ? path : nullptr;
}

}  // namespace

bool WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      // An interrupted write is retried; any other error returns false after whatever part was
      // already written.
      if (errno == EINTR)
        continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void WriteDebugOutput(const std::string& utf8) {
  {
    std::lock_guard<std::mutex> lock(CaptureMutex());
    if (g_capture) {
      g_capture->Add(utf8);
      return;
    }
  }
  // Empty strings still reach a capture but are dropped before any file or standard error write.
  if (utf8.empty())
    return;
  // Opened for each string: the variable may change, and O_APPEND makes
  // each write land whole at the end even with other writers.
  if (const char* path = OutputFile()) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      bool written = WriteFully(fd, utf8.data(), utf8.size());
      close(fd);
      if (written)
        return;
    }
    std::string error =
        std::string("kernel: cannot write the debug output to ") + path + ": " +
        strerror(errno) + "\n";
    WriteFully(STDERR_FILENO, error.data(), error.size());
  }
  WriteFully(STDERR_FILENO, utf8.data(), utf8.size());
}

bool DebugOutputIsStandardError() {
  {
    std::lock_guard<std::mutex> lock(CaptureMutex());
    if (g_capture)
      return false;
  }
  return OutputFile() == nullptr;
}

namespace testing {

ScopedDebugOutputCapture::ScopedDebugOutputCapture() {
  std::lock_guard<std::mutex> lock(CaptureMutex());
  previous_ = g_capture;
  g_capture = this;
}

ScopedDebugOutputCapture::~ScopedDebugOutputCapture() {
  std::lock_guard<std::mutex> lock(CaptureMutex());
  // Only the innermost capture restores its predecessor; one destroyed out of order leaves
  // g_capture as it is.
  if (g_capture == this)
    g_capture = previous_;
}

std::vector<std::string> ScopedDebugOutputCapture::strings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return strings_;
}

std::string ScopedDebugOutputCapture::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string joined;
  for (const std::string& s : strings_)
    joined += s;
  return joined;
}

void ScopedDebugOutputCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  strings_.clear();
}

void ScopedDebugOutputCapture::Add(const std::string& utf8) {
  std::lock_guard<std::mutex> lock(mutex_);
  strings_.push_back(utf8);
}

}  // namespace testing
}  // namespace win32

void WINAPI OutputDebugStringW(LPCWSTR text) {
  if (text)
    win32::WriteDebugOutput(win32::WideToUtf8(text));
}

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text)
    win32::WriteDebugOutput(text);
}
