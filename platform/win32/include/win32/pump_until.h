// Test support: runs the calling thread's window messages (and with them the
// engine's UI tasks, which arrive as messages) until a condition holds.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

namespace win32 {
namespace testing {

// Dispatches the calling thread's messages until |cond| holds; false when
// |seconds| pass first. The limit is a safety net that fails a test which
// would otherwise hang, not a measure of speed: pick it generously.
inline bool PumpUntil(const std::function<bool()>& cond, int seconds = 20) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testing
}  // namespace win32
