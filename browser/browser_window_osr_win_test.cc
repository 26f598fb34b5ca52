// The off-screen browser window on the fake back end: what it forwards to
// its creator and to the output window, its scale and focus rules, and that
// destroying it early never lets its engine browser reach it.

#include "browser/browser_window_osr_win.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/osr/osr_test_support.h"
#include "shared/geometry_util.h"

namespace client {
namespace {

using osr_test::EngineTest;
using osr_test::PumpTasks;
using osr_test::PumpUntil;
using osr_test::RecordingDelegate;

class BrowserWindowOsrWinTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure())
      return;
    cef_internal::FakePage page;
    page.text = "<title>Page A</title>";
    page.color = 0xFF0000FF;
    backend_->SetPage("http://a.test/", page);
    record_ = MakeRecord(u"http://a.test/", RECT{0, 0, 200, 100}, true);
  }

  void TearDown() override {
    if (window_ && window_->CurrentBrowser()) {
      window_->CurrentBrowser()->GetHost()->CloseBrowser(true);
      PumpUntil([this] { return delegate_.gone > 0; });
    }
    window_.reset();
    PumpTasks();
    EngineTest::TearDown();
  }

  void Create() {
    window_.reset(
        new BrowserWindowOsrWin(&delegate_, &record_, RendererSettings()));
    window_->CreateBrowserV2(parent_, &record_, CefBrowserSettings(), nullptr);
  }

  // Whether the back end closed view `id`.
  bool ViewClosed(int id) {
    for (const std::string& call : Calls(id)) {
      if (call == "close")
        return true;
    }
    return false;
  }

  RecordingDelegate delegate_;
  CommandRecord record_;
  std::unique_ptr<BrowserWindowOsrWin> window_;
};

TEST_F(BrowserWindowOsrWinTest,
       ReportsThePageToItsCreatorUntilTheBrowserIsGone) {
  window_.reset(
      new BrowserWindowOsrWin(&delegate_, &record_, RendererSettings()));
  EXPECT_EQ(nullptr, window_->NativeHandle());
  EXPECT_EQ(nullptr, window_->CurrentBrowser().get());
  window_->CreateBrowserV2(parent_, &record_, CefBrowserSettings(), nullptr);
  ASSERT_TRUE(window_->NativeHandle());
  HWND hwnd = window_->NativeHandle();

  ASSERT_TRUE(PumpUntil([this] {
    return delegate_.created == 1 && delegate_.loading_changes >= 2;
  }));
  ASSERT_TRUE(window_->CurrentBrowser());
  EXPECT_TRUE(window_->CurrentBrowser()->IsSame(delegate_.last_browser));
  EXPECT_EQ((std::vector<std::string>{"http://a.test/"}), delegate_.addresses);
  ASSERT_FALSE(delegate_.titles.empty());
  EXPECT_EQ("Page A", delegate_.titles.back());
  EXPECT_TRUE(window_->ClientHandlerRef());
  EXPECT_FALSE(window_->IsClosing());

  window_->CurrentBrowser()->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(PumpUntil([this] { return delegate_.gone == 1; }));
  EXPECT_TRUE(window_->IsClosing());
  EXPECT_EQ(nullptr, window_->CurrentBrowser().get());
  EXPECT_FALSE(window_->ClientHandlerRef());
  EXPECT_FALSE(window_->OutputWindow());
  EXPECT_FALSE(IsWindow(hwnd));
  // Operations on the output window do nothing once it is released.
  window_->ShowView();
  window_->SetViewBounds(0, 0, 10, 10);
  window_->FocusView(true);
}

TEST_F(BrowserWindowOsrWinTest,
       ScaleFactorOutsideOneToFourOrUnchangedIsIgnored) {
  Create();
  ASSERT_TRUE(PumpUntil([this] { return delegate_.created == 1; }));
  const float initial = ScreenScaleFactor();
  EXPECT_EQ(initial, window_->ScaleFactor());
  struct Case {
    float value;
    float expected;
  } cases[] = {
      {0.5f, initial}, {4.5f, initial}, {4.0f, 4.0f},
      {4.0f, 4.0f},    {1.0f, 1.0f},    {0.99f, 1.0f},
  };
  const int id = delegate_.last_browser->GetIdentifier();
  for (const Case& c : cases) {
    size_t mark = Calls(id).size();
    const float before = window_->ScaleFactor();
    window_->SetScaleFactor(c.value);
    PumpTasks();
    EXPECT_EQ(c.expected, window_->ScaleFactor()) << c.value;
    std::vector<std::string> calls = Calls(id);
    bool resized = false;
    for (size_t i = mark; i < calls.size(); ++i)
      resized |= calls[i].compare(0, 7, "resize ") == 0;
    // The engine hears of a change only.
    EXPECT_EQ(c.expected != before, resized) << c.value;
  }
}

TEST_F(BrowserWindowOsrWinTest, FocusViewTakesTheFocusButNeverGivesItAway) {
  Create();
  ASSERT_TRUE(PumpUntil([this] { return delegate_.created == 1; }));
  HWND hwnd = window_->NativeHandle();
  SetFocus(parent_);
  window_->FocusView(false);
  EXPECT_EQ(parent_, GetFocus());
  window_->FocusView(true);
  EXPECT_EQ(hwnd, GetFocus());
  window_->FocusView(false);
  EXPECT_EQ(hwnd, GetFocus());
}

TEST_F(BrowserWindowOsrWinTest,
       ConfiguresPopupsAsWindowlessBrowsersOfItsHandler) {
  RendererSettings settings;
  settings.blend_page = true;
  window_.reset(
      new BrowserWindowOsrWin(&delegate_, "http://a.test/", settings));
  CefWindowInfo info;
  CefRefPtr<CefClient> client;
  CefBrowserSettings browser_settings;
  window_->ConfigurePopup(parent_, info, client, browser_settings);
  EXPECT_EQ(parent_, info.parent_window);
  EXPECT_EQ(1, info.windowless_rendering_enabled);
  EXPECT_EQ(1, info.transparent_painting_enabled);
  EXPECT_EQ(static_cast<CefClient*>(window_->ClientHandlerRef().get()),
            client.get());
}

TEST_F(BrowserWindowOsrWinTest, ThePlainPathCreatesTheBrowserAtTheRectangle) {
  window_.reset(new BrowserWindowOsrWin(&delegate_, "http://a.test/",
                                        RendererSettings()));
  window_->CreateBrowser(parent_, CefRect(5, 6, 120, 80), CefBrowserSettings(),
                         nullptr);
  HWND hwnd = window_->NativeHandle();
  ASSERT_TRUE(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(120, client.right);
  EXPECT_EQ(80, client.bottom);
  ASSERT_TRUE(PumpUntil([this] { return !delegate_.addresses.empty(); }));
  EXPECT_EQ("http://a.test/", delegate_.addresses.front());
}

// Destroying the browser window while its engine browser is on its way, or
// alive, closes that browser; no notification reaches the destroyed object
// (the delegate here outlives it and would see one).
TEST_F(BrowserWindowOsrWinTest, DestroyedEarlyItClosesItsBrowser) {
  for (bool wait_for_browser : {false, true}) {
    SCOPED_TRACE(wait_for_browser ? "browser alive" : "browser on its way");
    delegate_ = RecordingDelegate();
    Create();
    HWND hwnd = window_->NativeHandle();
    ASSERT_TRUE(hwnd);
    if (wait_for_browser) {
      ASSERT_TRUE(PumpUntil([this] { return delegate_.created == 1; }));
    }
    const int created_before = delegate_.created;
    window_.reset();
    // The engine still delivers (and then closes) the browser.
    ASSERT_TRUE(PumpUntil([hwnd] { return !IsWindow(hwnd); }));
    PumpTasks(60);
    EXPECT_EQ(created_before, delegate_.created);
    EXPECT_EQ(0, delegate_.gone);
  }
  // Both engine browsers were closed.
  std::set<int> views;
  for (const std::string& navigation : backend_->navigations())
    views.insert(std::stoi(navigation.substr(0, navigation.find(' '))));
  EXPECT_EQ(2u, views.size());
  for (int id : views)
    EXPECT_TRUE(ViewClosed(id)) << id;
}

// With the engine's UI thread apart from the main thread, the output window
// lives on the UI thread while the creator hears everything on the main one.
class BrowserWindowOsrWinMultiThreadedTest : public BrowserWindowOsrWinTest {
 protected:
  BrowserWindowOsrWinMultiThreadedTest() { multi_threaded_ = true; }
};

TEST_F(BrowserWindowOsrWinMultiThreadedTest,
       WindowOnTheUiThreadNoticesOnTheMain) {
  Create();
  // The creation went to the UI thread: no window yet.
  EXPECT_EQ(nullptr, window_->NativeHandle());
  ASSERT_TRUE(PumpUntil([this] {
    return window_->NativeHandle() != nullptr && delegate_.created == 1;
  }));
  HWND hwnd = window_->NativeHandle();
  EXPECT_EQ(parent_, GetParent(hwnd));
  EXPECT_NE(GetCurrentThreadId(), GetWindowThreadProcessId(hwnd, nullptr));
  ASSERT_TRUE(PumpUntil([this] { return !delegate_.addresses.empty(); }));

  // View operations hop to the UI thread.
  window_->SetViewBounds(0, 0, 120, 70);
  ASSERT_TRUE(PumpUntil([hwnd] {
    RECT client;
    return GetClientRect(hwnd, &client) && client.right == 120 &&
           client.bottom == 70;
  }));

  // Closing: the creator hears of it on the main thread and may delete the
  // browser window there.
  delegate_.on_gone = [this] { window_.reset(); };
  delegate_.last_browser->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(PumpUntil([this] { return delegate_.gone == 1; }));
  EXPECT_FALSE(window_);
  ASSERT_TRUE(PumpUntil([hwnd] { return !IsWindow(hwnd); }));
}

TEST_F(BrowserWindowOsrWinMultiThreadedTest, DestroyedEarlyItClosesItsBrowser) {
  Create();
  ASSERT_TRUE(PumpUntil([this] { return window_->NativeHandle() != nullptr; }));
  HWND hwnd = window_->NativeHandle();
  window_.reset();
  ASSERT_TRUE(PumpUntil([hwnd] { return !IsWindow(hwnd); }));
  PumpTasks(60);
  EXPECT_EQ(0, delegate_.gone);
}

}  // namespace
}  // namespace client
