// The command window's destroy command on the fake back end: whatever state
// the window is in (no create, an all-zero rectangle, an engine browser not
// made yet, a browser showing its page), the destroy ends with the window
// gone and the main loop asked to quit, so the process always ends.
#include "app/lyr_cef_wnd.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "browser/osr/osr_test_support.h"
#include "win32/testing.h"

namespace client {
namespace {

// The standard loop, counting the requests to quit it.
class QuitCountingLoop : public MainMessageLoopStd {
 public:
  void QuitLoop() override { ++quits; }
  int quits = 0;
};

class LyrCefWndTest : public osr_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure())
      return;
    cef_internal::FakePage page;
    page.text = "<title>Page A</title>";
    backend_->SetPage("http://a.test/", page);
    // One main loop at a time: the fixture's goes first.
    loop_.reset();
    loop_.reset(loop = new QuitCountingLoop);
  }

  QuitCountingLoop* loop = nullptr;
};

LRESULT Command(HWND hwnd, ULONG_PTR code, const void* data, DWORD size) {
  COPYDATASTRUCT cds{code, size, const_cast<void*>(data)};
  return SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

TEST_F(LyrCefWndTest, DestroyEndsTheLoopInEveryState) {
  struct Case {
    const char* name;
    bool create;
    RECT rect;
    // Whether the engine's tasks run between the create and destroy steps
    // (without, the engine browser is not made yet when the destroy runs).
    bool browser_first;
    const char* line;  // Null for the ordinary close.
  } cases[] = {
      {"no create", false, RECT{0, 0, 0, 0}, false,
       "DESTROY_CEF_BROWSER: no browser window; the command window is "
       "destroyed\n"},
      {"all-zero rectangle", true, RECT{0, 0, 0, 0}, true,
       "DESTROY_CEF_BROWSER: no browser window; the command window is "
       "destroyed\n"},
      {"engine browser not made yet", true, RECT{0, 0, 200, 100}, false,
       "DESTROY_CEF_BROWSER: the browser does not exist yet; it is abandoned "
       "and the command window destroyed\n"},
      {"browser made", true, RECT{0, 0, 200, 100}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win32::testing::ScopedDebugOutputCapture capture;
    loop->quits = 0;
    LyrCefWnd wnd;
    ASSERT_TRUE(wnd.CreateCommandWindow(L"unit"));
    HWND hwnd = wnd.GetSafeHwnd();
    const size_t calls_before = backend_->calls().size();
    if (c.create) {
      CommandRecord record = MakeRecord(u"http://a.test/", c.rect, true);
      Command(hwnd, CMD_CREATE, &record, sizeof(record));
      // The steps are run here rather than by their 10 ms timers, so that
      // nothing else runs between them unless the case asks for it.
      SendMessageW(hwnd, WM_TIMER, TIMER_CREATE, 0);
      if (c.browser_first && c.rect.right) {
        // The engine browser asked the back end for its page.
        ASSERT_TRUE(osr_test::PumpUntil(
            [&] { return backend_->calls().size() > calls_before; }));
        osr_test::PumpTasks(100);
      }
    }
    Command(hwnd, CMD_DESTROY, nullptr, 0);
    SendMessageW(hwnd, WM_TIMER, TIMER_DESTROY, 0);
    EXPECT_TRUE(osr_test::PumpUntil([&] { return loop->quits > 0; }))
        << capture.text();
    // Without a browser to close the window goes at once; after a close it
    // goes with the tear-down that the quit starts.
    if (c.line) {
      EXPECT_FALSE(IsWindow(hwnd));
      EXPECT_NE(capture.text().find(c.line), std::string::npos)
          << capture.text();
    }
    // Whatever engine browser was made or is still coming is closed; none
    // reaches the destroyed window.
    osr_test::PumpTasks(100);
    std::map<int, bool> closed;
    for (const auto& call : backend_->calls()) {
      if (call.view_id > 0)
        closed[call.view_id] = closed[call.view_id] || call.what == "close";
    }
    for (const auto& view : closed)
      EXPECT_TRUE(view.second) << "view " << view.first << " left open";
  }
}

}  // namespace
}  // namespace client
