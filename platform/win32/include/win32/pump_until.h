// Test support: runs the calling thread's window messages (and with them the
// engine's UI tasks, which arrive as messages) until a condition holds.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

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
    // Woken at once by the next message, so a round trip through this
    // thread costs no sleep; the short timeout re-checks conditions that
    // other threads change without a message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return true;
}

// Dispatches the calling thread's messages for |duration|: for work that is
// let happen (timers, posted answers) with no condition to wait for.
inline void PumpFor(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  PumpUntil([&] { return std::chrono::steady_clock::now() >= until; },
            static_cast<int>(duration.count() / 1000) + 1);
}

}  // namespace testing
}  // namespace win32
