// Test support for code built on the Windows layer.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win32 {
namespace testing {

// While it lives, every OutputDebugStringA/W of the process, from any thread,
// goes here (as UTF-8) instead of to the file or standard error. Captures
// nest: the newest one gets the strings, and the previous one gets them again
// when the newest is gone. Destroy captures in the reverse order of creation.
class ScopedDebugOutputCapture {
 public:
  ScopedDebugOutputCapture();
  ~ScopedDebugOutputCapture();
  ScopedDebugOutputCapture(const ScopedDebugOutputCapture&) = delete;
  ScopedDebugOutputCapture& operator=(const ScopedDebugOutputCapture&) = delete;

  // Every string written so far, one element per call.
  std::vector<std::string> strings() const;
  // The strings joined together.
  std::string text() const;
  void Clear();

  // Used by the debug output.
  void Add(const std::string& utf8);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> strings_;
  ScopedDebugOutputCapture* previous_;
};

}  // namespace testing
}  // namespace win32
