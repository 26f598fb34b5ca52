// The off-screen output window on the fake back end under X: its place in
// the parent, frames on screen, view state, input translation (XTest input
// and window messages), render coalescing and tear-down.

#include "browser/osr/osr_window_win.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/browser_window_osr_win.h"
#include "browser/osr/osr_test_support.h"
#include "cef_frame.h"
#include "shared/geometry_util.h"
#include "win32/input_injection.h"
#include "win32/screenshot.h"
#include "win32/testing.h"

namespace client {
namespace {

using osr_test::EngineTest;
using osr_test::PumpTasks;
using osr_test::PumpUntil;
using osr_test::RecordingDelegate;

const uint32_t kRed = 0xFFFF0000;
const uint32_t kGreen = 0xFF00FF00;

class OsrWindowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure())
      return;
    cef_internal::FakePage red;
    red.text = "<title>Red</title>";
    red.color = kRed;
    backend_->SetPage("http://red.test/", red);
    cef_internal::FakePage green;
    green.text = "<title>Green</title>";
    green.color = kGreen;
    backend_->SetPage("http://green.test/", green);
  }

  void TearDown() override {
    if (window_) {
      // Close the browser properly so that nothing is left for the next test.
      CefRefPtr<CefBrowser> browser = window_->CurrentBrowser();
      if (browser) {
        browser->GetHost()->CloseBrowser(true);
        PumpUntil([this] { return delegate_.gone > 0; });
      }
      window_.reset();
    }
    osr_ = nullptr;
    EngineTest::TearDown();
  }

  // Creates the browser window from a record and waits for the browser and
  // its first frame on screen.
  void Open(const std::u16string& url, RECT rect, bool input_enabled) {
    record_ = MakeRecord(url, rect, input_enabled);
    window_.reset(
        new BrowserWindowOsrWin(&delegate_, &record_, RendererSettings()));
    window_->CreateBrowserV2(parent_, &record_, CefBrowserSettings(), nullptr);
    osr_ = window_->OutputWindow();
    ASSERT_TRUE(osr_);
    ASSERT_TRUE(PumpUntil(
        [this] { return delegate_.created == 1 && osr_->frames_shown() > 0; }));
    browser_id_ = delegate_.last_browser->GetIdentifier();
    PumpTasks();
  }

  // The window's pixels; true when every one of them is `color`.
  bool ShowsOnly(HWND hwnd, uint32_t color, std::string* detail) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string error;
    if (!win32::CaptureWindowPixels(hwnd, &pixels, &width, &height, &error)) {
      *detail = error;
      return false;
    }
    size_t wrong = std::count_if(pixels.begin(), pixels.end(),
                                 [color](uint32_t p) { return p != color; });
    *detail = std::to_string(wrong) + " of " + std::to_string(pixels.size()) +
              " pixels differ";
    return wrong == 0 && !pixels.empty();
  }

  // Input lines recorded since the last ClearInput, of one kind ("click",
  // "move", "wheel", "key").
  std::vector<std::string> Input(const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& line : backend_->input()) {
      if (line.compare(0, kind.size() + 1, kind + " ") == 0)
        out.push_back(line);
    }
    return out;
  }

  // Screen point of a client point of the output window.
  POINT ScreenPoint(int x, int y) {
    POINT p = {x, y};
    ClientToScreen(window_->NativeHandle(), &p);
    return p;
  }

  // Waits until X input injected so far has been handled, by clicking the
  // parent outside the output window.
  void SyncInput() {
    int before = osr_test::ParentPresses();
    std::string error;
    ASSERT_TRUE(win32::InjectClick(kParentX + kParentWidth - 5,
                                   kParentY + kParentHeight - 5, 1, &error))
        << error;
    ASSERT_TRUE(
        PumpUntil([before] { return osr_test::ParentPresses() > before; }));
    PumpTasks();
  }

  int Logical(int device) { return ToLogicalPx(device, ScreenScaleFactor()); }

  static std::string LastResize(const std::vector<std::string>& calls) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->compare(0, 7, "resize ") == 0)
        return *it;
    }
    return "(no resize)";
  }

  RecordingDelegate delegate_;
  CommandRecord record_;
  std::unique_ptr<BrowserWindowOsrWin> window_;
  CefRefPtr<OsrWindowWin> osr_;
  int browser_id_ = 0;
};

TEST_F(OsrWindowTest, ChildOfTheParentAtTheRecordRectangleShowingThePage) {
  win32::testing::ScopedDebugOutputCapture capture;
  {
    // Before the browser exists the background is erased.
    CommandRecord record =
        MakeRecord(u"http://red.test/", RECT{0, 0, 50, 40}, true);
    RecordingDelegate delegate;
    BrowserWindowOsrWin window(&delegate, &record, RendererSettings());
    window.CreateBrowserV2(parent_, &record, CefBrowserSettings(), nullptr);
    HDC dc = GetDC(window.NativeHandle());
    EXPECT_NE(0, SendMessageW(window.NativeHandle(), WM_ERASEBKGND,
                              reinterpret_cast<WPARAM>(dc), 0));
    ReleaseDC(window.NativeHandle(), dc);
    ASSERT_TRUE(PumpUntil([&delegate] { return delegate.created == 1; }));
  }
  Open(u"http://red.test/", RECT{10, 20, 310, 220}, true);
  HWND hwnd = window_->NativeHandle();
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(hwnd, osr_->hwnd());
  EXPECT_EQ(parent_, GetParent(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(300, client.right);
  EXPECT_EQ(200, client.bottom);
  RECT in_screen, parent_screen;
  GetWindowRect(hwnd, &in_screen);
  GetWindowRect(parent_, &parent_screen);
  EXPECT_EQ(10, in_screen.left - parent_screen.left);
  EXPECT_EQ(20, in_screen.top - parent_screen.top);
  EXPECT_NE(
      std::string::npos,
      capture.text().find("############################################## "
                          "CreateBrowserV2() ##########"));

  // Once the browser draws into the window, erasing it is suppressed.
  HDC dc = GetDC(hwnd);
  EXPECT_EQ(0,
            SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
  ReleaseDC(hwnd, dc);

  // The engine sees the view in logical pixels.
  CefRect view;
  ASSERT_TRUE(osr_->GetViewRect(nullptr, view));
  EXPECT_EQ(CefRect(0, 0, Logical(300), Logical(200)), view);

  // The page's colour fills the window; a new page replaces it.
  std::string detail;
  EXPECT_TRUE(PumpUntil([&] { return ShowsOnly(hwnd, kRed, &detail); }))
      << detail;
  delegate_.last_browser->GetMainFrame()->LoadURL("http://green.test/");
  EXPECT_TRUE(PumpUntil([&] { return ShowsOnly(hwnd, kGreen, &detail); }))
      << detail;
}

TEST_F(OsrWindowTest, TheRectangleFromThePlayerIsKeptWithinBounds) {
  struct Case {
    RECT rect;
    int width;
    int height;
  } cases[] = {
      {{0, 0, 120, 80}, 120, 80},
      {{30, 20, -50, 100}, 0, 80},      // Inverted: empty.
      {{0, 0, 100000, 50}, 16384, 50},  // Enormous: cut.
      {{0, INT32_MIN, 40, INT32_MAX}, 40, 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        std::to_string(c.rect.left) + "," + std::to_string(c.rect.top) + "," +
        std::to_string(c.rect.right) + "," + std::to_string(c.rect.bottom));
    RecordingDelegate delegate;
    CommandRecord record = MakeRecord(u"", c.rect, true);
    BrowserWindowOsrWin window(&delegate, &record, RendererSettings());
    window.CreateBrowserV2(parent_, &record, CefBrowserSettings(), nullptr);
    CefRect view;
    ASSERT_TRUE(window.OutputWindow()->GetViewRect(nullptr, view));
    EXPECT_EQ(Logical(c.width), view.width);
    EXPECT_EQ(Logical(c.height), view.height);
    if (c.width > 0) {
      RECT client;
      GetClientRect(window.NativeHandle(), &client);
      EXPECT_EQ(c.width, client.right);
      EXPECT_EQ(c.height, client.bottom);
    }
    ASSERT_TRUE(PumpUntil([&delegate] { return delegate.created == 1; }));
  }
  // Each window's browser is closed as the window goes.
  PumpTasks(60);
}

TEST_F(OsrWindowTest, ViewStateReachesTheEngine) {
  Open(u"http://red.test/", RECT{0, 0, 300, 200}, true);
  auto calls_since = [this](size_t from) {
    std::vector<std::string> all = Calls(browser_id_);
    return std::vector<std::string>(all.begin() + std::min(from, all.size()),
                                    all.end());
  };

  size_t mark = Calls(browser_id_).size();
  window_->HideView();
  window_->HideView();
  EXPECT_EQ((std::vector<std::string>{"focus 0", "hidden 1", "focus 0"}),
            calls_since(mark));

  mark = Calls(browser_id_).size();
  window_->ShowView();
  window_->ShowView();
  // Shown once, focused each time; the native window stayed visible.
  EXPECT_EQ((std::vector<std::string>{"hidden 0", "focus 1", "focus 1"}),
            calls_since(mark));
  EXPECT_TRUE(IsWindowVisible(window_->NativeHandle()));

  // A new size reaches the engine through the window's WM_SIZE.
  mark = Calls(browser_id_).size();
  window_->SetViewBounds(0, 0, 200, 100);
  PumpTasks();
  std::ostringstream resized;
  resized << "resize " << Logical(200) << "x" << Logical(100) << "@"
          << ScreenScaleFactor();
  EXPECT_EQ(resized.str(), LastResize(calls_since(mark)));

  // A new scale: the view shrinks in logical pixels, the frame keeps its
  // device size.
  mark = Calls(browser_id_).size();
  window_->SetScaleFactor(2.0f);
  PumpTasks();
  EXPECT_EQ("resize 100x50@2", LastResize(calls_since(mark)));
  EXPECT_TRUE(
      PumpUntil([this] { return osr_->renderer().frame_width() == 200; }));
  EXPECT_EQ(100, osr_->renderer().frame_height());

  // From another thread the operation runs later, on the UI thread.
  std::thread other([this] { osr_->SetViewBounds(0, 0, 150, 120); });
  other.join();
  RECT client;
  GetClientRect(window_->NativeHandle(), &client);
  EXPECT_EQ(200, client.right);
  PumpTasks();
  GetClientRect(window_->NativeHandle(), &client);
  EXPECT_EQ(150, client.right);
  EXPECT_EQ(120, client.bottom);
}

TEST_F(OsrWindowTest, CreatedFromAnotherThreadWithTheRecordAsItWasThen) {
  record_ = MakeRecord(u"http://red.test/", RECT{0, 0, 160, 90}, true);
  window_.reset(
      new BrowserWindowOsrWin(&delegate_, &record_, RendererSettings()));
  std::thread other([this] {
    window_->CreateBrowserV2(parent_, &record_, CefBrowserSettings(), nullptr);
  });
  other.join();
  // Nothing yet: the creation waits for the UI thread, with its own copy.
  EXPECT_EQ(nullptr, window_->NativeHandle());
  record_.rect.right = 400;
  SetRecordString(record_.url, u"http://green.test/");
  ASSERT_TRUE(PumpUntil([this] { return delegate_.created == 1; }));
  HWND hwnd = window_->NativeHandle();
  ASSERT_TRUE(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(160, client.right);
  EXPECT_EQ(90, client.bottom);
  ASSERT_TRUE(PumpUntil([this] { return !delegate_.addresses.empty(); }));
  EXPECT_EQ("http://red.test/", delegate_.addresses.front());
}

TEST_F(OsrWindowTest, InjectedMouseAndKeysReachTheEngine) {
  Open(u"http://red.test/", RECT{0, 0, 300, 200}, true);
  std::string error;
  POINT p = ScreenPoint(50, 60);
  const std::string at =
      std::to_string(Logical(50)) + "," + std::to_string(Logical(60));
  backend_->ClearInput();

  // Three quick presses in one place: one series; a press moves the
  // button's flag into the modifiers, a release takes it out.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(win32::InjectClick(p.x, p.y, 1, &error)) << error;
  SyncInput();
  EXPECT_EQ((std::vector<std::string>{
                "click " + at + " button=0 up=0 count=1 mods=16",
                "click " + at + " button=0 up=1 count=1 mods=0",
                "click " + at + " button=0 up=0 count=2 mods=16",
                "click " + at + " button=0 up=1 count=2 mods=0",
                "click " + at + " button=0 up=0 count=3 mods=16",
                "click " + at + " button=0 up=1 count=3 mods=0",
            }),
            Input("click"));
  std::vector<std::string> moves = Input("move");
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ("move " + at + " leave=0 mods=0", moves.front());

  // Another button starts a new series.
  backend_->ClearInput();
  ASSERT_TRUE(win32::InjectClick(p.x, p.y, 3, &error)) << error;
  SyncInput();
  EXPECT_EQ((std::vector<std::string>{
                "click " + at + " button=2 up=0 count=1 mods=64",
                "click " + at + " button=2 up=1 count=1 mods=0"}),
            Input("click"));
  // Leaving the window (for the parent) is reported at the cursor.
  std::vector<std::string> leaves;
  for (const std::string& m : Input("move")) {
    if (m.find("leave=1") != std::string::npos)
      leaves.push_back(m);
  }
  ASSERT_EQ(1u, leaves.size());
  EXPECT_EQ(
      0u, leaves[0].find("move " + std::to_string(Logical(kParentWidth - 5))));

  // A move within half the double-click area keeps the series, one beyond it
  // ends it.
  backend_->ClearInput();
  ASSERT_TRUE(win32::InjectClick(p.x, p.y, 1, &error)) << error;
  ASSERT_TRUE(win32::InjectClick(p.x + 1, p.y + 1, 1, &error)) << error;
  ASSERT_TRUE(win32::InjectMove(p.x + 100, p.y, &error)) << error;
  // Moves in a row are merged into the last one: let this one arrive alone.
  const std::string far_move = "move " + std::to_string(Logical(150)) + ",";
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& m : Input("move")) {
      if (m.compare(0, far_move.size(), far_move) == 0)
        return true;
    }
    return false;
  }));
  ASSERT_TRUE(win32::InjectClick(p.x, p.y, 1, &error)) << error;
  SyncInput();
  std::vector<std::string> clicks = Input("click");
  ASSERT_EQ(6u, clicks.size());
  EXPECT_NE(std::string::npos, clicks[0].find("up=0 count=1"));
  EXPECT_NE(std::string::npos, clicks[2].find("up=0 count=2"));
  EXPECT_NE(std::string::npos, clicks[4].find("up=0 count=1"));

  // The wheel: down is a negative vertical delta at the pointer.
  backend_->ClearInput();
  ASSERT_TRUE(win32::InjectClick(p.x, p.y, 5, &error)) << error;
  ASSERT_TRUE(win32::InjectClick(p.x, p.y, 4, &error)) << error;
  SyncInput();
  EXPECT_EQ((std::vector<std::string>{"wheel " + at + " dx=0 dy=-120 mods=0",
                                      "wheel " + at + " dx=0 dy=120 mods=0"}),
            Input("wheel"));

  // Keys go to the focused window (the last press focused it).
  ASSERT_TRUE(win32::InjectClick(p.x, p.y, 1, &error)) << error;
  SyncInput();
  ASSERT_TRUE(win32::InjectClick(p.x, p.y, 1, &error)) << error;
  PumpUntil([this] { return GetFocus() == window_->NativeHandle(); });
  backend_->ClearInput();
  ASSERT_TRUE(win32::InjectKey("ctrl+a", &error)) << error;
  ASSERT_TRUE(win32::InjectKey("b", &error)) << error;
  ASSERT_TRUE(win32::InjectKey("KP_Enter", &error)) << error;
  ASSERT_TRUE(win32::InjectKey("Return", &error)) << error;
  ASSERT_TRUE(win32::InjectKey("alt+x", &error)) << error;
  ASSERT_TRUE(PumpUntil([this] {
    std::vector<std::string> keys = Input("key");
    return !keys.empty() && keys.back().find("code=18") != std::string::npos &&
           keys.back().find("type=2") != std::string::npos;
  }));
  std::vector<std::string> keys = Input("key");
  auto has = [&keys](const std::string& line) {
    return std::find(keys.begin(), keys.end(), line) != keys.end();
  };
  // Control held, the left one.
  EXPECT_TRUE(has("key type=0 code=17 char=0 sys=0 mods=1028"));
  EXPECT_TRUE(has("key type=0 code=65 char=0 sys=0 mods=4"));
  EXPECT_TRUE(has("key type=2 code=65 char=0 sys=0 mods=4"));
  EXPECT_TRUE(has("key type=0 code=66 char=0 sys=0 mods=0"));
  EXPECT_TRUE(has("key type=3 code=98 char=98 sys=0 mods=0"));
  EXPECT_TRUE(has("key type=3 code=1 char=1 sys=0 mods=4"));
  // Keypad Enter carries the keypad flag, the main Enter key does not.
  EXPECT_TRUE(has("key type=0 code=13 char=0 sys=0 mods=512"));
  EXPECT_TRUE(has("key type=0 code=13 char=0 sys=0 mods=0"));
  // Alt makes system keys.
  EXPECT_TRUE(has("key type=0 code=18 char=0 sys=1 mods=1032"));
  EXPECT_TRUE(has("key type=0 code=88 char=0 sys=1 mods=8"));
  EXPECT_TRUE(has("key type=3 code=120 char=120 sys=1 mods=8"));
}

TEST_F(OsrWindowTest, MouseModifiersAndPopupOffsets) {
  Open(u"http://red.test/", RECT{0, 0, 300, 200}, true);
  HWND hwnd = window_->NativeHandle();
  backend_->ClearInput();
  struct Case {
    WPARAM keys;
    int expected;
  } cases[] = {
      {MK_LBUTTON, EVENTFLAG_LEFT_MOUSE_BUTTON},
      {MK_LBUTTON | MK_CONTROL,
       EVENTFLAG_LEFT_MOUSE_BUTTON | EVENTFLAG_CONTROL_DOWN},
      {MK_LBUTTON | MK_RBUTTON | MK_MBUTTON, EVENTFLAG_LEFT_MOUSE_BUTTON |
                                                 EVENTFLAG_RIGHT_MOUSE_BUTTON |
                                                 EVENTFLAG_MIDDLE_MOUSE_BUTTON},
  };
  for (const Case& c : cases) {
    backend_->ClearInput();
    SendMessageW(hwnd, WM_MOUSEMOVE, c.keys, MAKELPARAM(40, 30));
    PumpTasks();
    std::vector<std::string> moves = Input("move");
    ASSERT_EQ(1u, moves.size());
    EXPECT_EQ("move " + std::to_string(Logical(40)) + "," +
                  std::to_string(Logical(30)) +
                  " leave=0 mods=" + std::to_string(c.expected),
              moves[0]);
  }

  // A popup of 100 x 50 that the engine placed at x 250 in the 300-wide view
  // is drawn at x 200: points over it go to the engine 50 further right.
  const float scale = ScreenScaleFactor();
  osr_->OnPopupSize(delegate_.last_browser, CefRect(Logical(250), Logical(10),
                                                    Logical(100), Logical(50)));
  const CefRect drawn = osr_->renderer().popup_area();
  const CefRect placed = osr_->renderer().popup_engine_area();
  ASSERT_GT(drawn.width, 0);
  ASSERT_NE(drawn.x, placed.x);
  backend_->ClearInput();
  const int inside_x = drawn.x + 5;
  const int inside_y = drawn.y + 5;
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON,
               MAKELPARAM(inside_x, inside_y));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(inside_x, inside_y));
  // A press on the page released over the moved popup: the release is dropped.
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 150));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(inside_x, inside_y));
  PumpTasks();
  std::vector<std::string> clicks = Input("click");
  const std::string over =
      std::to_string(ToLogicalPx(inside_x + placed.x - drawn.x, scale)) + "," +
      std::to_string(ToLogicalPx(inside_y + placed.y - drawn.y, scale));
  ASSERT_EQ(3u, clicks.size());
  EXPECT_EQ(0u, clicks[0].find("click " + over + " button=0 up=0"));
  EXPECT_EQ(0u, clicks[1].find("click " + over + " button=0 up=1"));
  EXPECT_EQ(0u,
            clicks[2].find("click " + std::to_string(Logical(10)) + "," +
                           std::to_string(Logical(150)) + " button=0 up=0"));

  // Hiding the popup clears it and repaints the view.
  size_t mark = Calls(browser_id_).size();
  osr_->OnPopupShow(delegate_.last_browser, false);
  EXPECT_EQ(0, osr_->renderer().popup_area().width);
  std::vector<std::string> calls = Calls(browser_id_);
  ASSERT_GT(calls.size(), mark);
  EXPECT_EQ("invalidate 0", calls[mark]);
}

TEST_F(OsrWindowTest, ShiftDragRotatesTheDrawingInsteadOfReachingThePage) {
  Open(u"http://red.test/", RECT{0, 0, 300, 200}, true);
  HWND hwnd = window_->NativeHandle();
  PumpTasks(60);
  backend_->ClearInput();
  const int frames = osr_->frames_shown();

  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(10, 10));
  SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, MAKELPARAM(30, 25));
  EXPECT_EQ(-20.0f, osr_->renderer().angle_x());
  EXPECT_EQ(-15.0f, osr_->renderer().angle_y());
  EXPECT_TRUE(osr_->render_queued());
  // Capture loss during the drag is not the page's.
  size_t mark = Calls(browser_id_).size();
  SendMessageW(hwnd, WM_CANCELMODE, 0, 0);
  EXPECT_EQ(mark, Calls(browser_id_).size());
  SendMessageW(hwnd, WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(30, 25));
  EXPECT_EQ(0.0f, osr_->renderer().angle_x());
  EXPECT_EQ(0.0f, osr_->renderer().angle_y());
  PumpTasks(100);
  EXPECT_TRUE(backend_->input().empty());
  // The move and the release asked for a render each: one was drawn.
  EXPECT_EQ(frames + 1, osr_->frames_shown());
  EXPECT_FALSE(osr_->render_queued());

  // Outside a drag, capture loss reaches the page.
  SendMessageW(hwnd, WM_CANCELMODE, 0, 0);
  std::vector<std::string> calls = Calls(browser_id_);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("capture-lost", calls.back());
}

TEST_F(OsrWindowTest, RenderRequestsWithinTheDelayAreCoalesced) {
  Open(u"http://red.test/", RECT{0, 0, 300, 200}, true);
  PumpTasks(60);
  const int frames = osr_->frames_shown();
  osr_->ScheduleRender();
  osr_->ScheduleRender();
  EXPECT_TRUE(osr_->render_queued());
  PumpTasks(100);
  EXPECT_EQ(frames + 1, osr_->frames_shown());
  EXPECT_FALSE(osr_->render_queued());
  // A later request draws again.
  osr_->ScheduleRender();
  PumpTasks(100);
  EXPECT_EQ(frames + 2, osr_->frames_shown());
}

TEST_F(OsrWindowTest, DisabledInputKeepsEverythingFromThePage) {
  Open(u"http://red.test/", RECT{0, 0, 300, 200}, false);
  HWND hwnd = window_->NativeHandle();
  // The handler disables the window and hands the focus to its parent.
  ASSERT_TRUE(PumpUntil([hwnd] { return !IsWindowEnabled(hwnd); }));
  EXPECT_EQ(parent_, GetFocus());
  backend_->ClearInput();

  std::string error;
  POINT p = ScreenPoint(50, 60);
  ASSERT_TRUE(win32::InjectClick(p.x, p.y, 1, &error)) << error;
  ASSERT_TRUE(win32::InjectClick(p.x, p.y, 5, &error)) << error;
  ASSERT_TRUE(win32::InjectKey("a", &error)) << error;
  SyncInput();
  // Messages that reach the window anyway are not passed on either.
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(6, 6));
  SendMessageW(hwnd, WM_KEYDOWN, 'A', 0x001E0001);
  SendMessageW(hwnd, WM_CHAR, 'a', 0x001E0001);
  PumpTasks();
  EXPECT_TRUE(backend_->input().empty());

  // Focus still is.
  size_t mark = Calls(browser_id_).size();
  SendMessageW(hwnd, WM_SETFOCUS, 0, 0);
  std::vector<std::string> calls = Calls(browser_id_);
  ASSERT_EQ(mark + 1, calls.size());
  EXPECT_EQ("focus 1", calls.back());
}

TEST_F(OsrWindowTest, ClosingLeavesNoWindowAndNoGlContext) {
  Open(u"http://red.test/", RECT{0, 0, 300, 200}, true);
  HWND hwnd = window_->NativeHandle();
  HGLRC context = osr_->gl_context();
  ASSERT_TRUE(context);
  osr_ = nullptr;
  // The creator deletes the browser window when it is told it is gone.
  delegate_.on_gone = [this] { window_.reset(); };
  delegate_.last_browser->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(PumpUntil([this] { return delegate_.gone == 1; }));
  EXPECT_FALSE(window_);
  EXPECT_FALSE(IsWindow(hwnd));
  // The context is gone: the handle is unknown.
  EXPECT_FALSE(wglDeleteContext(context));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(OsrWindowTest, AWindowDestroyedWithItsParentDropsLaterFrames) {
  Open(u"http://red.test/", RECT{0, 0, 300, 200}, true);
  HWND hwnd = window_->NativeHandle();
  HGLRC context = osr_->gl_context();
  DestroyWindow(parent_);
  parent_ = nullptr;
  EXPECT_FALSE(IsWindow(hwnd));
  const int frames = osr_->frames_shown();
  const int paints = backend_->paint_count(browser_id_);
  delegate_.last_browser->GetHost()->Invalidate(PET_VIEW);
  ASSERT_TRUE(
      PumpUntil([&] { return backend_->paint_count(browser_id_) > paints; }));
  PumpTasks();
  EXPECT_EQ(frames, osr_->frames_shown());
  // The engine falls back to its own screen answers.
  CefScreenInfo info;
  EXPECT_FALSE(osr_->GetScreenInfo(nullptr, info));
  int sx = 0, sy = 0;
  EXPECT_FALSE(osr_->GetScreenPoint(nullptr, 1, 1, sx, sy));

  delegate_.last_browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([this] { return delegate_.gone == 1; }));
  EXPECT_FALSE(osr_->gl_context());
  EXPECT_FALSE(wglDeleteContext(context));
}

}  // namespace
}  // namespace client
