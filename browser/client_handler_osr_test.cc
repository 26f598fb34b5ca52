// The off-screen handler passes every render callback to its window, unchanged,
// until the window detaches; and the window hears of a new browser first.
#include "browser/client_handler_osr.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_record.h"
#include "backend/fake/fake_backend.h"
#include "backend/fake/use_fake_backend.h"
#include "cef_app.h"
#include "cef_drag_data.h"
#include "cef_task.h"
#include "context.h"
#include "win32/pump_until.h"

namespace client {
namespace {

using win32::testing::PumpUntil;

// Shares one log with the window so that the order across both shows.
struct Log {
  std::vector<std::string> lines;
};

// Logs only the readiness and close-finished notifications, so their order relative to the
// window's lines shows in the shared log.
class LoggingDelegate : public ClientHandler::Delegate {
 public:
  explicit LoggingDelegate(Log* log) : log(log) {}
  void BrowserReady(CefRefPtr<CefBrowser> browser) override {
    log->lines.push_back("ready");
  }
  void BrowserCloseStarted(CefRefPtr<CefBrowser>) override {}
  void BrowserCloseFinished(CefRefPtr<CefBrowser>) override {
    log->lines.push_back("close-finished");
  }
  void UrlChanged(const std::string&) override {}
  void TitleUpdated(const std::string&) override {}
  void FullscreenToggled(bool) override {}
  void LoadStateChanged(bool, bool, bool) override {}
  void DragRegionsChanged(const std::vector<CefDraggableRegion>&) override {}
  Log* log;
};

// Writes each call with its arguments; bool operations answer `answer`.
class LoggingWindow : public ClientHandlerOsr::OsrDelegate {
 public:
  explicit LoggingWindow(Log* log) : log(log) {}

  // Records BrowserCount at the moment the window hears of the browser; this needs `handler` set,
  // which SetUp does before any browser exists.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    log->lines.push_back("window-created count=" +
                         std::to_string(handler->BrowserCount()));
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    log->lines.push_back("window-closing count=" +
                         std::to_string(handler->BrowserCount()));
  }
  bool GetRootScreenRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    log->lines.push_back("GetRootScreenRect");
    rect = CefRect(1, 2, 3, 4);
    return answer;
  }
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    log->lines.push_back("GetViewRect");
    rect = CefRect(0, 0, 64, 48);
    return answer;
  }
  bool GetScreenPoint(CefRefPtr<CefBrowser>,
                      int x,
                      int y,
                      int& sx,
                      int& sy) override {
    log->lines.push_back("GetScreenPoint " + std::to_string(x) + "," +
                         std::to_string(y));
    // The fixed offsets let the test tell that the outputs come from the window: point 5,6 becomes
    // 105,206.
    sx = x + 100;
    sy = y + 200;
    return answer;
  }
  bool GetScreenInfo(CefRefPtr<CefBrowser>, CefScreenInfo& info) override {
    log->lines.push_back("GetScreenInfo");
    info.device_scale_factor = 2.0f;
    return answer;
  }
  void OnPopupShow(CefRefPtr<CefBrowser>, bool show) override {
    log->lines.push_back("OnPopupShow " + std::to_string(show));
  }
  void OnPopupSize(CefRefPtr<CefBrowser>, const CefRect& rect) override {
    log->lines.push_back("OnPopupSize " + std::to_string(rect.width));
  }
  void OnPaint(CefRefPtr<CefBrowser>,
               CefRenderHandler::PaintElementType type,
               const CefRenderHandler::RectList& dirty,
               const void* buffer,
               int width,
               int height) override {
    log->lines.push_back("OnPaint " + std::to_string(type) + " " +
                         std::to_string(dirty.size()) + " " +
                         std::to_string(width) + "x" + std::to_string(height));
    // Kept so the test can compare pointers and confirm the handler passes the engine's buffer,
    // not a copy.
    painted_buffer = buffer;
  }
  void OnCursorChange(CefRefPtr<CefBrowser>,
                      CefCursorHandle,
                      CefRenderHandler::CursorType type,
                      const CefCursorInfo&) override {
    log->lines.push_back("OnCursorChange " + std::to_string(type));
  }
  bool StartDragging(CefRefPtr<CefBrowser>,
                     CefRefPtr<CefDragData>,
                     CefRenderHandler::DragOperationsMask ops,
                     int x,
                     int y) override {
    log->lines.push_back("StartDragging " + std::to_string(ops) + " " +
                         std::to_string(x) + "," + std::to_string(y));
    return answer;
  }
  void UpdateDragCursor(CefRefPtr<CefBrowser>,
                        CefRenderHandler::DragOperation op) override {
    log->lines.push_back("UpdateDragCursor " + std::to_string(op));
  }
  void OnImeCompositionRangeChanged(
      CefRefPtr<CefBrowser>,
      const CefRange& range,
      const CefRenderHandler::RectList& bounds) override {
    log->lines.push_back(
        "OnImeCompositionRangeChanged " + std::to_string(range.from) + "-" +
        std::to_string(range.to) + " " + std::to_string(bounds.size()));
  }

  Log* log;
  ClientHandlerOsr* handler = nullptr;
  // Returned by every bool query, so the test can see that the window's own answer comes back
  // through the handler.
  bool answer = true;
  const void* painted_buffer = nullptr;
};

class ClientHandlerOsrTest : public ::testing::Test {
 protected:
  // Runs the engine on the fake backend without a renderer host, with windowless rendering enabled
  // so that off-screen browsers can be created.
  void SetUp() override {
    cef_internal::SetLaunchRendererHost(false);
    cef_internal::UseFakeBackend();
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    static char arg0[] = "quillon";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(
        CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr));
    CommandRecord record;
    // Zeroing first leaves every other record field empty; only input is then enabled.
    memset(&record, 0, sizeof(record));
    record.input_enabled = 1;
    handler_ = new ClientHandlerOsr(&delegate_, &window_, &record);
    // The window needs the handler to read BrowserCount in its life-span callbacks.
    window_.handler = handler_.get();
  }
  void TearDown() override {
    // Drops the test's reference to the handler before the engine shuts down.
    handler_ = nullptr;
    CefShutdown();
  }

  // Every render callback once; each line is what the window saw, or "" for
  // a callback that did not reach it. Bool results are appended as "=1"/"=0".
  std::vector<std::string> CallAll() {
    std::vector<std::string> seen;
    // Records the window's last log line plus `suffix`, or just `suffix` when the window logged
    // nothing. For example, a detached GetViewRect yields "" plus "=0", that is "=0". The log is
    // cleared so each entry holds exactly one call.
    auto take = [&](const std::string& suffix = "") {
      seen.push_back(log_.lines.empty() ? suffix : log_.lines.back() + suffix);
      log_.lines.clear();
    };
    CefRect rect;
    take(handler_->GetRootScreenRect(nullptr, rect) ? "=1" : "=0");
    take(handler_->GetViewRect(nullptr, rect) ? "=1" : "=0");
    int sx = 0, sy = 0;
    take(handler_->GetScreenPoint(nullptr, 5, 6, sx, sy) ? "=1" : "=0");
    CefScreenInfo info;
    take(handler_->GetScreenInfo(nullptr, info) ? "=1" : "=0");
    handler_->OnPopupShow(nullptr, true);
    take();
    handler_->OnPopupSize(nullptr, CefRect(0, 0, 33, 10));
    take();
    // Four pixels for the 2x2 paint; only their address matters.
    const uint32_t pixels[4] = {};
    handler_->OnPaint(nullptr, PET_POPUP,
                      {CefRect(0, 0, 1, 1), CefRect(1, 1, 1, 1)}, pixels, 2, 2);
    // The engine's pixels themselves, not a copy.
    if (!log_.lines.empty()) {
      // Checked only when the paint reached the window; after detaching, painted_buffer keeps an
      // older value.
      EXPECT_EQ(static_cast<const void*>(pixels), window_.painted_buffer);
    }
    take();
    handler_->OnCursorChange(nullptr, nullptr, CT_HAND, CefCursorInfo());
    take();
    take(handler_->StartDragging(nullptr, CefDragData::Create(),
                                 DRAG_OPERATION_COPY, 7, 8)
             ? "=1"
             : "=0");
    handler_->UpdateDragCursor(nullptr, DRAG_OPERATION_MOVE);
    take();
    handler_->OnImeCompositionRangeChanged(nullptr, CefRange(2, 4),
                                           {CefRect(), CefRect()});
    take();
    return seen;
  }

  Log log_;
  LoggingDelegate delegate_{&log_};
  LoggingWindow window_{&log_};
  CefRefPtr<ClientHandlerOsr> handler_;
};

TEST_F(ClientHandlerOsrTest, RenderCallbacksReachTheWindowUntilItDetaches) {
  const std::string hand = std::to_string(CT_HAND);
  const std::string copy = std::to_string(DRAG_OPERATION_COPY);
  const std::string move = std::to_string(DRAG_OPERATION_MOVE);
  const std::string popup = std::to_string(PET_POPUP);
  struct Case {
    bool answer;
    std::vector<std::string> seen;
  } cases[] = {
      {true,
       {"GetRootScreenRect=1", "GetViewRect=1", "GetScreenPoint 5,6=1",
        "GetScreenInfo=1", "OnPopupShow 1", "OnPopupSize 33",
        "OnPaint " + popup + " 2 2x2", "OnCursorChange " + hand,
        "StartDragging " + copy + " 7,8=1", "UpdateDragCursor " + move,
        "OnImeCompositionRangeChanged 2-4 2"}},
      // The window's own answer comes back.
      {false,
       {"GetRootScreenRect=0", "GetViewRect=0", "GetScreenPoint 5,6=0",
        "GetScreenInfo=0", "OnPopupShow 1", "OnPopupSize 33",
        "OnPaint " + popup + " 2 2x2", "OnCursorChange " + hand,
        "StartDragging " + copy + " 7,8=0", "UpdateDragCursor " + move,
        "OnImeCompositionRangeChanged 2-4 2"}},
  };
  // The same calls run twice, once with the window answering true and once false, to show its
  // answers pass through unchanged.
  for (const Case& c : cases) {
    window_.answer = c.answer;
    EXPECT_EQ(c.seen, CallAll());
  }
  // Out values are the window's.
  CefRect rect;
  handler_->GetViewRect(nullptr, rect);
  EXPECT_EQ(CefRect(0, 0, 64, 48), rect);
  int sx = 0, sy = 0;
  handler_->GetScreenPoint(nullptr, 5, 6, sx, sy);
  // 5 + 100 and 6 + 200, the window's offsets, prove the out values were written by the window.
  EXPECT_EQ(105, sx);
  EXPECT_EQ(206, sy);

  // Detached: false for every question, and the window hears nothing.
  window_.answer = true;
  log_.lines.clear();
  // Called on the test thread, which counts as the engine's UI thread here, so the detach takes
  // effect at once.
  handler_->DetachOsrDelegate();
  EXPECT_EQ((std::vector<std::string>{"=0", "=0", "=0", "=0", "", "", "", "",
                                      "=0", "", ""}),
            CallAll());
}

TEST_F(ClientHandlerOsrTest,
       DetachingFromAnotherThreadTakesEffectOnTheUiThread) {
  // A plain std::thread is not the UI thread, so DetachOsrDelegate posts itself there instead of
  // clearing the pointer.
  std::thread other([&] { handler_->DetachOsrDelegate(); });
  other.join();
  // Still attached until the UI thread has run the detach.
  CefRect rect;
  // The posted detach has not yet run, so the window still answers.
  EXPECT_TRUE(handler_->GetViewRect(nullptr, rect));
  // Once the UI thread's pending tasks have been run, the detach is applied and GetViewRect
  // answers false.
  ASSERT_TRUE(PumpUntil([&] { return !handler_->GetViewRect(nullptr, rect); }));
}

TEST_F(ClientHandlerOsrTest,
       TheWindowHearsOfTheBrowserBeforeItIsCountedAndAnnounced) {
  CefWindowInfo info;
  // A windowless browser with no parent window, so the handler's render callbacks serve it.
  info.SetAsWindowless(nullptr);
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, handler_.get(), "about:blank",
                                            CefBrowserSettings(), nullptr));
  ASSERT_TRUE(PumpUntil([&] { return handler_->BrowserCount() == 1; }));
  ASSERT_TRUE(handler_->FirstBrowser());
  // Forces the close, so the close sequence runs without a page-unload prompt.
  handler_->FirstBrowser()->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return handler_->BrowserCount() == 0; }));
  std::vector<std::string> life;
  // Render and other window lines also land in the log; only the four life-span lines are kept for
  // the order check.
  for (const std::string& line : log_.lines) {
    if (line.rfind("window-", 0) == 0 || line == "ready" ||
        line == "close-finished")
      life.push_back(line);
  }
  // "window-created count=0" before "ready" shows the window heard first, before the base counted
  // the browser. "window-closing count=1" shows the window heard of the close while the browser
  // was still counted.
  EXPECT_EQ(
      (std::vector<std::string>{"window-created count=0", "ready",
                                "window-closing count=1", "close-finished"}),
      life);
}

}  // namespace
}  // namespace client
