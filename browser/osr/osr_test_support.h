// Test support for the off-screen window and browser window: the engine on a
// fake back end that also records every input event whole, a top-level
// parent window, and a BrowserWindow::Delegate that records its calls.
// Tests only.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_record.h"
#include "backend/fake/fake_backend.h"
#include "browser/browser_window.h"
#include "browser/main_message_loop_multithreaded_win.h"
#include "browser/main_message_loop_std.h"
#include "cef_app.h"
#include "cef_task.h"
#include "context.h"
#include "win32/pump_until.h"

namespace client {
namespace osr_test {

// The fake back end, plus each input event with all the fields the window
// fills (the fake's own record leaves the modifiers out).
class InputRecordingBackend : public cef_internal::FakeBackend {
 public:
  void SendMouseClick(int view_id,
                      const CefMouseEvent& event,
                      cef_mouse_button_type_t button,
                      bool mouse_up,
                      int click_count) override {
    std::ostringstream s;
    s << "click " << event.x << "," << event.y << " button=" << button
      << " up=" << mouse_up << " count=" << click_count
      << " mods=" << event.modifiers;
    Add(s.str());
    FakeBackend::SendMouseClick(view_id, event, button, mouse_up, click_count);
  }
  void SendMouseMove(int view_id,
                     const CefMouseEvent& event,
                     bool mouse_leave) override {
    std::ostringstream s;
    s << "move " << event.x << "," << event.y << " leave=" << mouse_leave
      << " mods=" << event.modifiers;
    Add(s.str());
    FakeBackend::SendMouseMove(view_id, event, mouse_leave);
  }
  void SendMouseWheel(int view_id,
                      const CefMouseEvent& event,
                      int delta_x,
                      int delta_y) override {
    std::ostringstream s;
    s << "wheel " << event.x << "," << event.y << " dx=" << delta_x
      << " dy=" << delta_y << " mods=" << event.modifiers;
    Add(s.str());
    FakeBackend::SendMouseWheel(view_id, event, delta_x, delta_y);
  }
  void SendKey(int view_id, const CefKeyEvent& event) override {
    std::ostringstream s;
    s << "key type=" << event.type << " code=" << event.windows_key_code
      << " char=" << static_cast<int>(event.character)
      << " sys=" << event.is_system_key << " mods=" << event.modifiers;
    Add(s.str());
    FakeBackend::SendKey(view_id, event);
  }

  std::vector<std::string> input() {
    std::lock_guard<std::mutex> lock(input_mutex_);
    return input_;
  }
  void ClearInput() {
    std::lock_guard<std::mutex> lock(input_mutex_);
    input_.clear();
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(input_mutex_);
    input_.push_back(line);
  }

  std::mutex input_mutex_;
  std::vector<std::string> input_;
};

// Runs the main thread's messages until `cond` holds; false after a
// generous safety limit. With the multi-threaded loop, the main thread's
// tasks run only inside its RunLoop, so the loop runs until then.
inline bool PumpUntil(const std::function<bool()>& cond) {
  auto* threaded = dynamic_cast<MainMessageLoopMultithreadedWin*>(
      MainMessageLoop::Instance());
  if (threaded) {
    if (cond())
      return true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool met = false;
    std::function<void()> poll;
    poll = [&] {
      if (cond() || std::chrono::steady_clock::now() > deadline) {
        met = cond();
        threaded->QuitLoop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      threaded->PostClosure(poll);
    };
    threaded->PostClosure(poll);
    threaded->RunLoop();
    return met;
  }
  return win32::testing::PumpUntil(cond);
}

// Runs the UI thread until every task due within `delay_ms` has run (tasks
// run in order of their due time).
inline void PumpTasks(int delay_ms = 30) {
  std::atomic<bool> done{false};
  CefPostDelayedTask(TID_UI, CefCreateClosureTask([&done] { done = true; }),
                     delay_ms);
  PumpUntil([&done] { return done.load(); });
}

// Left-button presses that reached the test parent window itself: X input
// arrives in order, so once a press on the parent is seen, every input
// injected before it has been handled.
inline int& ParentPresses() {
  static int presses = 0;
  return presses;
}

inline LRESULT CALLBACK ParentWndProc(HWND hwnd,
                                      UINT message,
                                      WPARAM wparam,
                                      LPARAM lparam) {
  if (message == WM_LBUTTONDOWN)
    ParentPresses()++;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Records the creator's notifications.
class RecordingDelegate : public BrowserWindow::Delegate {
 public:
  void BrowserCreated(CefRefPtr<CefBrowser> browser) override {
    created++;
    last_browser = browser;
  }
  void BrowserWindowGone() override {
    gone++;
    if (on_gone)
      on_gone();
  }
  void AddressChanged(const std::string& url) override {
    addresses.push_back(url);
  }
  void TitleChanged(const std::string& title) override {
    titles.push_back(title);
  }
  void FullscreenChanged(bool fullscreen) override {}
  void LoadingStateChanged(bool is_loading,
                           bool can_go_back,
                           bool can_go_forward) override {
    loading_changes++;
  }
  void DraggableRegionsChanged(
      const std::vector<CefDraggableRegion>& regions) override {}

  int created = 0;
  int gone = 0;
  int loading_changes = 0;
  CefRefPtr<CefBrowser> last_browser;
  std::vector<std::string> addresses;
  std::vector<std::string> titles;
  std::function<void()> on_gone;
};

// The engine on the recording fake back end, the default main loop, and a
// visible top-level window to put browsers into.
class EngineTest : public ::testing::Test {
 protected:
  static constexpr int kParentX = 100;
  static constexpr int kParentY = 80;
  static constexpr int kParentWidth = 500;
  static constexpr int kParentHeight = 400;

  void SetUp() override {
    cef_internal::SetLaunchRendererHost(false);
    cef_internal::SetBackendFactory([] {
      return std::unique_ptr<cef_internal::Backend>(new InputRecordingBackend);
    });
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    settings.multi_threaded_message_loop = multi_threaded_ ? 1 : 0;
    static char arg0[] = "quillon";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(
        CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr));
    backend_ = static_cast<InputRecordingBackend*>(
        cef_internal::FakeBackend::Current());
    ASSERT_TRUE(backend_);
    if (multi_threaded_)
      loop_.reset(new MainMessageLoopMultithreadedWin);
    else
      loop_.reset(new MainMessageLoopStd);

    static bool class_registered = false;
    if (!class_registered) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = ParentWndProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
      wc.lpszClassName = L"OsrTestParent";
      class_registered = RegisterClassW(&wc) != 0;
    }
    parent_ = CreateWindowExW(0, L"OsrTestParent", L"osr test parent",
                              WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kParentX,
                              kParentY, kParentWidth, kParentHeight, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(parent_);
    PumpTasks();
  }

  void TearDown() override {
    if (parent_ && IsWindow(parent_))
      DestroyWindow(parent_);
    PumpTasks();
    loop_.reset();
    CefShutdown();
    cef_internal::SetBackendFactory(nullptr);
  }

  // A record for `url` at `rect` (in the parent), input as given.
  CommandRecord MakeRecord(const std::u16string& url,
                           RECT rect,
                           bool input_enabled) {
    CommandRecord record;
    memset(&record, 0, sizeof(record));
    record.parent_window =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent_));
    record.rect.left = rect.left;
    record.rect.top = rect.top;
    record.rect.right = rect.right;
    record.rect.bottom = rect.bottom;
    SetRecordString(record.url, url);
    record.scroll_x = -1;
    record.scroll_y = -1;
    record.input_enabled = input_enabled ? 1 : 0;
    record.show_scrollbars = 1;
    return record;
  }

  // The back end's record of one view, as text lines.
  std::vector<std::string> Calls(int view_id) {
    std::vector<std::string> out;
    for (const auto& call : backend_->calls()) {
      if (call.view_id == view_id)
        out.push_back(call.what);
    }
    return out;
  }

  InputRecordingBackend* backend_ = nullptr;
  // The engine's UI thread is a thread of its own (set before SetUp).
  bool multi_threaded_ = false;
  std::unique_ptr<MainMessageLoop> loop_;
  HWND parent_ = nullptr;
};

}  // namespace osr_test
}  // namespace client
