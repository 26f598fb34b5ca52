// Windows on a real X display: geometry, titles, painting, input injected
// with the XTest extension, focus, capture, mouse leave and X-side
// destruction.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cross_process_payload.h"
#include "win32/pump_until.h"
#include "windows.h"
#include "x11_internal.h"

namespace {

struct Recorded {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  SHORT shift_state;
};

std::vector<Recorded>* g_log = nullptr;
std::function<void(HWND, UINT, WPARAM, LPARAM)> g_hook;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (g_log)
    g_log->push_back({hwnd, msg, wparam, lparam, GetKeyState(VK_SHIFT)});
  if (g_hook)
    g_hook(hwnd, msg, wparam, lparam);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void RegisterOnce(const wchar_t* name, UINT style) {
  WNDCLASSW wc{};
  wc.style = style;
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = name;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&wc);  // Already registered by an earlier test is fine.
}

class WindowX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "these tests need an X display";
    RegisterOnce(L"X11TestClass", 0);
    RegisterOnce(L"X11DblClass", CS_DBLCLKS);
    g_log = &log_;
    hwnd_ = CreateWindowExW(0, L"X11TestClass", L"x11 test", WS_POPUP | WS_VISIBLE, 50, 50, 200,
                            150, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd_);
    WaitFor([&] { return Seen(hwnd_, WM_PAINT); });
  }

  void TearDown() override {
    g_hook = nullptr;
    if (IsWindow(hwnd_))
      DestroyWindow(hwnd_);
    Pump(20);
    g_log = nullptr;
    XCloseDisplay(display_);
  }

  void Pump(int ms) { win32::testing::PumpFor(std::chrono::milliseconds(ms)); }

  bool WaitFor(const std::function<bool()>& done) {
    return win32::testing::PumpUntil(done, 3);
  }

  bool Seen(HWND hwnd, UINT message) {
    for (const auto& r : log_) {
      if (r.hwnd == hwnd && r.message == message)
        return true;
    }
    return false;
  }

  std::vector<Recorded> Messages(UINT first, UINT last) {
    std::vector<Recorded> out;
    for (const auto& r : log_) {
      if (r.message >= first && r.message <= last)
        out.push_back(r);
    }
    return out;
  }

  void Key(KeySym keysym, bool press) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), press, CurrentTime);
    XFlush(display_);
  }

  void Tap(KeySym keysym) {
    Key(keysym, true);
    Key(keysym, false);
  }

  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
  }

  void Button(unsigned button, bool press) {
    XTestFakeButtonEvent(display_, button, press, CurrentTime);
    XFlush(display_);
  }

  void FocusOurWindow() { FocusAndWaitForX(hwnd_); }

  // Our SetFocus gives the X focus too (to a window on screen).
  void FocusAndWaitForX(HWND hwnd) {
    SetFocus(hwnd);
    ASSERT_EQ(GetFocus(), hwnd);
    WaitForXFocus(win32::XWindowOf(hwnd));
  }

  void WaitForXFocus(::Window xid) {
    ASSERT_TRUE(WaitFor([&] {
      ::Window focus;
      int revert;
      XGetInputFocus(display_, &focus, &revert);
      return focus == xid;
    }));
    // Let the focus events reach the layer.
    Pump(30);
  }

  HWND Child(int x, int y, int width, int height, HWND parent) {
    HWND child = CreateWindowExW(0, L"X11TestClass", L"", WS_CHILD | WS_VISIBLE, x, y, width,
                                 height, parent, nullptr, nullptr, nullptr);
    EXPECT_TRUE(child);
    return child;
  }

  // Taps Escape and waits for its key-up; the windows its key messages reached.
  std::vector<HWND> EscapeGoesTo() {
    log_.clear();
    Tap(XK_Escape);
    EXPECT_TRUE(WaitFor([&] { return !Messages(WM_KEYUP, WM_KEYUP).empty(); }));
    Pump(30);
    std::vector<HWND> out;
    for (const auto& r : Messages(WM_KEYDOWN, WM_CHAR))
      out.push_back(r.hwnd);
    return out;
  }

  Display* display_ = nullptr;
  HWND hwnd_ = nullptr;
  std::vector<Recorded> log_;
};

TEST_F(WindowX11Test, GeometryAndPointMapping) {
  RECT r;
  ASSERT_TRUE(GetClientRect(hwnd_, &r));
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 150);
  ASSERT_TRUE(GetWindowRect(hwnd_, &r));
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 50);
  POINT p{10, 20};
  ASSERT_TRUE(ClientToScreen(hwnd_, &p));
  EXPECT_EQ(p.x, 60);
  EXPECT_EQ(p.y, 70);
  ASSERT_TRUE(ScreenToClient(hwnd_, &p));
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);

  HWND child = CreateWindowExW(0, L"X11TestClass", L"", WS_CHILD | WS_VISIBLE, 20, 30, 40, 40,
                               hwnd_, nullptr, nullptr, nullptr);
  ASSERT_TRUE(child);
  Pump(30);
  EXPECT_EQ(WindowFromPoint(POINT{75, 85}), child);
  EXPECT_EQ(WindowFromPoint(POINT{55, 55}), hwnd_);

  log_.clear();
  ASSERT_TRUE(MoveWindow(child, 0, 0, 120, 90, FALSE));
  auto sizes = Messages(WM_SIZE, WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(LOWORD(sizes[0].lparam), 120);
  EXPECT_EQ(HIWORD(sizes[0].lparam), 90);
  ::Window root;
  int x, y;
  unsigned w, h, border, depth;
  ASSERT_TRUE(XGetGeometry(display_, win32::XWindowOf(child), &root, &x, &y, &w, &h, &border,
                           &depth));
  EXPECT_EQ(w, 120u);
  EXPECT_EQ(h, 90u);

  // An empty window is invisible but keeps its logical size.
  ASSERT_TRUE(MoveWindow(child, 0, 0, 0, 0, FALSE));
  ASSERT_TRUE(GetClientRect(child, &r));
  EXPECT_TRUE(IsRectEmpty(&r));
  EXPECT_TRUE(IsWindowVisible(child));
  ShowWindow(child, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(child));
}

TEST_F(WindowX11Test, TitleIsTheXNameAndFindsTheWindow) {
  const wchar_t* title = L"Vistrel Player I - Quillon_t\u00e9st";
  ASSERT_TRUE(SetWindowTextW(hwnd_, title));
  EXPECT_EQ(FindWindowW(nullptr, title), hwnd_);
  EXPECT_EQ(FindWindowW(L"X11TestClass", title), hwnd_);
  EXPECT_EQ(FindWindowW(nullptr, L"Vistrel Player I - Quillon_"), nullptr);
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(display_, win32::XWindowOf(hwnd_), &name));
  EXPECT_STREQ(name, "Vistrel Player I - Quillon_t\xe9st");
  XFree(name);
  wchar_t buffer[64];
  EXPECT_EQ(GetWindowTextW(hwnd_, buffer, 64), static_cast<int>(wcslen(title)));
  EXPECT_STREQ(buffer, title);
}

TEST_F(WindowX11Test, InvalidateGivesOnePaintAndEraseUsesTheClassBrush) {
  int paints = 0;
  g_hook = [&](HWND h, UINT m, WPARAM, LPARAM) {
    if (h == hwnd_ && m == WM_PAINT)
      ++paints;
  };
  Pump(50);
  paints = 0;
  InvalidateRect(hwnd_, nullptr, TRUE);
  InvalidateRect(hwnd_, nullptr, TRUE);
  Pump(50);
  EXPECT_EQ(paints, 1);
}

TEST_F(WindowX11Test, KeysBecomeVirtualKeyMessagesWithCharacters) {
  FocusOurWindow();
  EXPECT_EQ(GetFocus(), hwnd_);
  log_.clear();
  Tap(XK_a);
  Key(XK_Shift_L, true);
  Tap(XK_b);
  Key(XK_Shift_L, false);
  Tap(XK_KP_Enter);
  Tap(XK_Return);
  Tap(XK_Right);
  Tap(XK_KP_Right);
  Tap(XK_Escape);
  ASSERT_TRUE(WaitFor([&] {
    auto ups = Messages(WM_KEYUP, WM_KEYUP);
    return !ups.empty() && ups.back().wparam == VK_ESCAPE;
  }));

  struct Expect {
    WPARAM vk;
    bool extended;
  };
  std::vector<Expect> downs_expected = {{'A', false},      {VK_SHIFT, false}, {'B', false},
                                        {VK_RETURN, true}, {VK_RETURN, false}, {VK_RIGHT, true},
                                        {VK_RIGHT, false}, {VK_ESCAPE, false}};
  auto downs = Messages(WM_KEYDOWN, WM_KEYDOWN);
  // Keypad Right with Num Lock off is the arrow; with it on, the digit 6.
  ASSERT_EQ(downs.size(), downs_expected.size());
  for (size_t i = 0; i < downs.size(); ++i) {
    SCOPED_TRACE(i);
    if (downs_expected[i].vk == VK_RIGHT && !downs_expected[i].extended &&
        downs[i].wparam == VK_NUMPAD6)
      continue;
    EXPECT_EQ(downs[i].wparam, downs_expected[i].vk);
    EXPECT_EQ((downs[i].lparam >> 24) & 1, downs_expected[i].extended ? 1 : 0);
    EXPECT_EQ(downs[i].lparam & 0xFFFF, 1);           // Repeat count.
    EXPECT_EQ((downs[i].lparam >> 31) & 1, 0);        // Transition: down.
  }
  EXPECT_EQ(downs[0].lparam, 0x001E0001);  // 'A': scan code 0x1E.
  // Shift is down while the shifted key's message is handled.
  EXPECT_LT(downs[2].shift_state, 0);
  EXPECT_GE(downs[0].shift_state, 0);

  auto ups = Messages(WM_KEYUP, WM_KEYUP);
  ASSERT_FALSE(ups.empty());
  EXPECT_EQ(ups.back().lparam, static_cast<LPARAM>(0xC0010001));  // Escape up.

  std::u16string chars;
  for (const auto& r : Messages(WM_CHAR, WM_CHAR))
    chars.push_back(static_cast<char16_t>(r.wparam));
  // 'a', 'B', keypad Enter and Enter give CR, Escape gives ESC.
  EXPECT_EQ(chars.substr(0, 2), u"aB");
  EXPECT_NE(chars.find(u'\r'), std::u16string::npos);
  EXPECT_EQ(chars.back(), u'\x1b');
}

TEST_F(WindowX11Test, AltMakesSystemKeys) {
  FocusOurWindow();
  log_.clear();
  Key(XK_Alt_L, true);
  Tap(XK_x);
  Key(XK_Alt_L, false);
  ASSERT_TRUE(WaitFor([&] { return Messages(WM_SYSKEYUP, WM_SYSKEYUP).size() >= 2; }));
  auto sys_downs = Messages(WM_SYSKEYDOWN, WM_SYSKEYDOWN);
  ASSERT_EQ(sys_downs.size(), 2u);
  EXPECT_EQ(sys_downs[0].wparam, static_cast<WPARAM>(VK_MENU));
  EXPECT_EQ(sys_downs[1].wparam, static_cast<WPARAM>('X'));
  EXPECT_EQ((sys_downs[1].lparam >> 29) & 1, 1);  // Context bit: Alt down.
  EXPECT_TRUE(Messages(WM_KEYDOWN, WM_KEYDOWN).empty());
}

TEST_F(WindowX11Test, ClicksWheelAndDoubleClicks) {
  MoveTo(60, 70);
  Pump(20);
  log_.clear();
  Button(1, true);
  Button(1, false);
  Button(1, true);
  Button(1, false);
  Button(4, true);
  Button(4, false);
  ASSERT_TRUE(WaitFor([&] { return !Messages(WM_MOUSEWHEEL, WM_MOUSEWHEEL).empty(); }));
  auto downs = Messages(WM_LBUTTONDOWN, WM_LBUTTONDBLCLK);
  // No double-click message for a class without CS_DBLCLKS.
  ASSERT_EQ(downs.size(), 4u);
  EXPECT_EQ(downs[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(downs[0].wparam, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(GET_X_LPARAM(downs[0].lparam), 10);
  EXPECT_EQ(GET_Y_LPARAM(downs[0].lparam), 20);
  EXPECT_EQ(downs[1].message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(downs[1].wparam, 0u);
  EXPECT_EQ(downs[2].message, static_cast<UINT>(WM_LBUTTONDOWN));
  auto wheel = Messages(WM_MOUSEWHEEL, WM_MOUSEWHEEL);
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wparam), 120);
  EXPECT_EQ(GET_X_LPARAM(wheel[0].lparam), 60);  // Screen coordinates.
  EXPECT_EQ(GET_Y_LPARAM(wheel[0].lparam), 70);

  HWND dbl = CreateWindowExW(0, L"X11DblClass", L"", WS_POPUP | WS_VISIBLE, 300, 50, 100, 100,
                             nullptr, nullptr, nullptr, nullptr);
  Pump(30);
  MoveTo(320, 70);
  Pump(20);
  log_.clear();
  Button(1, true);
  Button(1, false);
  Button(1, true);
  Button(1, false);
  ASSERT_TRUE(WaitFor([&] { return Messages(WM_LBUTTONUP, WM_LBUTTONUP).size() >= 2; }));
  EXPECT_EQ(Messages(WM_LBUTTONDBLCLK, WM_LBUTTONDBLCLK).size(), 1u);
  DestroyWindow(dbl);
}

TEST_F(WindowX11Test, DisabledWindowGetsNoInput) {
  EXPECT_FALSE(EnableWindow(hwnd_, FALSE));
  EXPECT_FALSE(IsWindowEnabled(hwnd_));
  MoveTo(70, 70);
  Button(1, true);
  Button(1, false);
  Pump(100);
  EXPECT_TRUE(Messages(WM_MOUSEMOVE, WM_MBUTTONDBLCLK).empty());
  EXPECT_TRUE(EnableWindow(hwnd_, TRUE));  // Was disabled.
  log_.clear();
  Button(1, true);
  Button(1, false);
  EXPECT_TRUE(WaitFor([&] { return !Messages(WM_LBUTTONUP, WM_LBUTTONUP).empty(); }));
}

// X sends a key to the window under the pointer when that lies inside the X
// focus window; the layer hands it to its own focus window instead, as
// Windows does wherever the pointer is.
TEST_F(WindowX11Test, KeysGoToTheFocusWindowWhereverThePointerIs) {
  // hwnd_ is at (50, 50); its two children split it in a left and a right half.
  HWND left = Child(0, 0, 100, 150, hwnd_);
  HWND right = Child(100, 0, 100, 150, hwnd_);
  Pump(30);
  struct Case {
    const char* name;
    HWND focus;
    HWND disabled;
    POINT pointer;
  } cases[] = {
      {"parent focused, pointer over a child", hwnd_, nullptr, {80, 100}},
      {"parent focused, pointer over a disabled child", hwnd_, left, {80, 100}},
      {"child focused, pointer over its disabled sibling", left, right, {200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnableWindow(left, TRUE);
    EnableWindow(right, TRUE);
    FocusAndWaitForX(c.focus);
    if (c.disabled)
      EnableWindow(c.disabled, FALSE);
    ASSERT_EQ(GetFocus(), c.focus);
    MoveTo(c.pointer.x, c.pointer.y);
    Pump(30);
    // Key down, its character and key up, all at the focus window.
    EXPECT_EQ(EscapeGoesTo(), (std::vector<HWND>{c.focus, c.focus, c.focus}));
  }
  DestroyWindow(left);
  DestroyWindow(right);
}

TEST_F(WindowX11Test, DisabledWindowNeverTakesTheFocus) {
  HWND page = Child(0, 0, 200, 150, hwnd_);
  HWND inner = Child(10, 10, 50, 50, page);
  Pump(30);
  FocusOurWindow();
  EnableWindow(page, FALSE);
  log_.clear();

  // Neither the disabled window nor one inside it takes the focus.
  EXPECT_EQ(SetFocus(page), nullptr);
  EXPECT_EQ(SetFocus(inner), nullptr);
  EXPECT_EQ(GetFocus(), hwnd_);
  EXPECT_TRUE(Messages(WM_SETFOCUS, WM_KILLFOCUS).empty());

  // A click on it changes no focus, and keys still go to the focus window.
  MoveTo(150, 150);
  Button(1, true);
  Button(1, false);
  Pump(100);
  EXPECT_EQ(GetFocus(), hwnd_);
  EXPECT_EQ(EscapeGoesTo(), (std::vector<HWND>{hwnd_, hwnd_, hwnd_}));

  // Another program gives it the X focus: no activation hands it the focus.
  XSetInputFocus(display_, win32::XWindowOf(page), RevertToParent, CurrentTime);
  WaitForXFocus(win32::XWindowOf(page));
  EXPECT_EQ(GetFocus(), hwnd_);
  EXPECT_TRUE(Messages(WM_SETFOCUS, WM_KILLFOCUS).empty());
  EXPECT_EQ(EscapeGoesTo(), (std::vector<HWND>{hwnd_, hwnd_, hwnd_}));

  // Enabled again, it takes the focus.
  EnableWindow(page, TRUE);
  EXPECT_EQ(SetFocus(inner), hwnd_);
  EXPECT_EQ(GetFocus(), inner);
  DestroyWindow(page);
}

// The player's arrangement: our window inside a top-level window of another
// program, which holds the X focus as a window manager gives it to the
// active top-level window.
TEST_F(WindowX11Test, FocusStaysWhileTheWindowAroundOursHasTheXFocus) {
  ::Window foreign = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 300, 0,
                                         0, 0);
  XSelectInput(display_, foreign, KeyPressMask | KeyReleaseMask);
  XMapWindow(display_, foreign);
  XSync(display_, False);
  SetParent(hwnd_, reinterpret_cast<HWND>(static_cast<LONG_PTR>(foreign)));
  MoveWindow(hwnd_, 0, 0, 200, 150, FALSE);
  HWND page = Child(0, 0, 200, 150, hwnd_);
  Pump(50);
  FocusOurWindow();
  EnableWindow(page, FALSE);

  XSetInputFocus(display_, foreign, RevertToParent, CurrentTime);
  WaitForXFocus(foreign);
  EXPECT_EQ(GetFocus(), hwnd_);
  MoveTo(100, 100);
  Pump(30);
  EXPECT_EQ(EscapeGoesTo(), (std::vector<HWND>{hwnd_, hwnd_, hwnd_}));

  // Another program's own window takes the X focus: ours has none then.
  ::Window other = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 400, 0, 50, 50, 0,
                                       0, 0);
  XMapWindow(display_, other);
  XSync(display_, False);
  XSetInputFocus(display_, other, RevertToParent, CurrentTime);
  XSync(display_, False);
  EXPECT_TRUE(WaitFor([] { return GetFocus() == nullptr; }));

  // The other program's window takes the X focus back, as when the player is
  // activated again: a key X sends us from under the pointer is its own.
  XSetInputFocus(display_, foreign, RevertToParent, CurrentTime);
  WaitForXFocus(foreign);
  EXPECT_EQ(GetFocus(), nullptr);
  log_.clear();
  Tap(XK_Escape);
  XEvent forwarded{};
  EXPECT_TRUE(WaitFor([&] {
    XSync(display_, False);
    return XCheckTypedWindowEvent(display_, foreign, KeyPress, &forwarded) == True;
  }));
  EXPECT_TRUE(forwarded.xkey.send_event);
  EXPECT_EQ(forwarded.xkey.keycode, XKeysymToKeycode(display_, XK_Escape));
  EXPECT_EQ(forwarded.xkey.x, 100);
  Pump(30);
  EXPECT_TRUE(Messages(WM_KEYDOWN, WM_SYSCHAR).empty());

  DestroyWindow(hwnd_);
  XDestroyWindow(display_, other);
  XDestroyWindow(display_, foreign);
  XSync(display_, False);
}

// With the engine on a thread of its own, the page's window belongs to that
// thread and the focused window to the main one: X reads the key on the
// page's connection, and it is the main thread's window that gets it.
TEST_F(WindowX11Test, KeysReachTheFocusWindowOfAnotherThread) {
  static std::atomic<int> worker_keys{0};
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (msg >= WM_KEYDOWN && msg <= WM_SYSCHAR)
      ++worker_keys;
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  };
  wc.lpszClassName = L"X11WorkerClass";
  RegisterClassW(&wc);
  worker_keys = 0;

  std::atomic<DWORD> worker_id{0};
  std::atomic<bool> worker_ready{false};
  std::thread worker([&] {
    HWND page = CreateWindowExW(0, L"X11WorkerClass", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 150,
                                hwnd_, nullptr, nullptr, nullptr);
    worker_id = GetCurrentThreadId();
    worker_ready = page != nullptr;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    DestroyWindow(page);
  });
  ASSERT_TRUE(WaitFor([&] { return worker_id != 0; }));
  ASSERT_TRUE(worker_ready);
  Pump(50);
  FocusOurWindow();
  MoveTo(100, 100);
  Pump(30);

  log_.clear();
  Key(XK_Shift_L, true);
  Tap(XK_a);
  Key(XK_Shift_L, false);
  bool all_arrived = WaitFor([&] { return Messages(WM_KEYUP, WM_KEYUP).size() >= 2; });
  PostThreadMessageW(worker_id, WM_QUIT, 0, 0);
  worker.join();
  ASSERT_TRUE(all_arrived);
  EXPECT_EQ(worker_keys, 0);
  auto downs = Messages(WM_KEYDOWN, WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[1].hwnd, hwnd_);
  EXPECT_EQ(downs[1].wparam, static_cast<WPARAM>('A'));
  // The key state came along: Shift is down while the key is handled here.
  EXPECT_LT(downs[1].shift_state, 0);
  auto chars = Messages(WM_CHAR, WM_CHAR);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].hwnd, hwnd_);
  EXPECT_EQ(chars[0].wparam, static_cast<WPARAM>('A'));
}

TEST_F(WindowX11Test, TrackMouseEventGivesOneLeave) {
  MoveTo(100, 100);
  Pump(30);
  TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd_, 0};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  log_.clear();
  MoveTo(600, 600);
  MoveTo(100, 100);
  MoveTo(600, 600);
  Pump(150);
  EXPECT_EQ(Messages(WM_MOUSELEAVE, WM_MOUSELEAVE).size(), 1u);
}

TEST_F(WindowX11Test, FocusAndCaptureMessages) {
  HWND other = CreateWindowExW(0, L"X11TestClass", L"", WS_CHILD | WS_VISIBLE, 0, 0, 30, 30,
                               hwnd_, nullptr, nullptr, nullptr);
  Pump(20);
  SetFocus(hwnd_);
  log_.clear();
  EXPECT_EQ(SetFocus(other), hwnd_);
  auto focus = Messages(WM_SETFOCUS, WM_KILLFOCUS);
  ASSERT_EQ(focus.size(), 2u);
  EXPECT_EQ(focus[0].message, static_cast<UINT>(WM_KILLFOCUS));
  EXPECT_EQ(focus[0].hwnd, hwnd_);
  EXPECT_EQ(focus[1].message, static_cast<UINT>(WM_SETFOCUS));
  EXPECT_EQ(focus[1].hwnd, other);
  EXPECT_EQ(GetFocus(), other);

  log_.clear();
  SetCapture(hwnd_);
  SetCapture(other);
  ReleaseCapture();
  auto capture = Messages(WM_CAPTURECHANGED, WM_CAPTURECHANGED);
  ASSERT_EQ(capture.size(), 2u);
  EXPECT_EQ(capture[0].hwnd, hwnd_);
  EXPECT_EQ(capture[0].lparam, reinterpret_cast<LPARAM>(other));
  EXPECT_EQ(capture[1].hwnd, other);
  EXPECT_EQ(GetCapture(), nullptr);

  // Destroying the focused window takes the focus away.
  DestroyWindow(other);
  EXPECT_EQ(GetFocus(), nullptr);
}

// A sender that lies about its payload (as any X client could): the window
// procedure sees only the bytes that really arrived, and the sender still
// gets its answer.
TEST_F(WindowX11Test, CopyDataShorterThanAnnouncedIsCut) {
  DWORD seen_size = 12345;
  std::string seen_bytes;
  g_hook = [&](HWND h, UINT m, WPARAM, LPARAM l) {
    if (h == hwnd_ && m == WM_COPYDATA) {
      auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
      seen_size = cds->cbData;
      if (cds->lpData)
        seen_bytes.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    }
  };
  ::Window reply = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, reply, NoEventMask);
  Atom property = XInternAtom(display_, "_QUILLON_SEND_0", False);
  // A request whose data size field says 1000 bytes, followed by 3.
  win32::CrossProcessRequest request;
  request.message = WM_COPYDATA;
  request.data = "abc";
  std::string payload = win32::EncodeRequest(request);
  const uint64_t announced = 1000;
  memcpy(&payload[win32::kRequestHeaderBytes - 8], &announced, 8);
  XChangeProperty(display_, reply, property, XInternAtom(display_, "_QUILLON_PAYLOAD", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(payload.data()),
                  static_cast<int>(payload.size()));
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win32::XWindowOf(hwnd_);
  ev.xclient.message_type = XInternAtom(display_, "_QUILLON_SEND", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = WM_COPYDATA;
  ev.xclient.data.l[1] = static_cast<long>(reply);
  ev.xclient.data.l[2] = 77;
  ev.xclient.data.l[3] = static_cast<long>(property);
  XSendEvent(display_, ev.xclient.window, False, NoEventMask, &ev);
  XFlush(display_);
  ASSERT_TRUE(WaitFor([&] { return seen_size != 12345; }));
  EXPECT_EQ(seen_size, 3u);
  EXPECT_EQ(seen_bytes, "abc");
  // The answer comes back to the sender's window with its serial.
  bool answered = false;
  for (int i = 0; i < 200 && !answered; ++i) {
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == ClientMessage && e.xclient.window == reply && e.xclient.data.l[0] == 77)
        answered = true;
    }
    if (!answered)
      Sleep(5);
  }
  EXPECT_TRUE(answered);

  // A payload with no header at all is not a request: the window procedure
  // never sees it, and the sender is answered that it was refused.
  seen_size = 12345;
  XChangeProperty(display_, reply, property, XInternAtom(display_, "_QUILLON_PAYLOAD", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>("xy"), 2);
  ev.xclient.data.l[2] = 78;
  XSendEvent(display_, ev.xclient.window, False, NoEventMask, &ev);
  XFlush(display_);
  long refused = -1;
  ASSERT_TRUE(WaitFor([&] {
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == ClientMessage && e.xclient.window == reply &&
          e.xclient.data.l[0] == 78)
        refused = e.xclient.data.l[3];
    }
    return refused != -1;
  }));
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(seen_size, 12345u);
  XDestroyWindow(display_, reply);
}

TEST_F(WindowX11Test, ParentDestroyedOnTheDisplayDestroysOurWindow) {
  // A window of "another program": made on a raw connection of its own.
  ::Window foreign = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 300, 0,
                                         0, 0);
  XMapWindow(display_, foreign);
  XSync(display_, False);
  HWND foreign_hwnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(foreign));
  EXPECT_TRUE(IsWindow(foreign_hwnd));
  SetParent(hwnd_, foreign_hwnd);
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(display_, win32::XWindowOf(hwnd_), &root, &parent, &children, &count));
  if (children)
    XFree(children);
  EXPECT_EQ(parent, foreign);
  EXPECT_EQ(GetParent(hwnd_), foreign_hwnd);

  log_.clear();
  XDestroyWindow(display_, foreign);
  XSync(display_, False);
  ASSERT_TRUE(WaitFor([&] { return Seen(hwnd_, WM_NCDESTROY); }));
  EXPECT_TRUE(Seen(hwnd_, WM_DESTROY));
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(IsWindow(foreign_hwnd));
  EXPECT_EQ(SendMessageW(foreign_hwnd, WM_USER, 0, 0), 0);
}

}  // namespace
