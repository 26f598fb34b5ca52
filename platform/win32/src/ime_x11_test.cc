// Key text through the X input context on a real display: characters of any
// keyboard layout, characters outside the BMP as surrogate pairs, Compose
// sequences of libX11's own input method; and the IMM32 calls around it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "imm.h"
#include "win32/pump_until.h"
#include "windows.h"
#include "x11_internal.h"

namespace {

struct Recorded {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

std::vector<Recorded>* g_log = nullptr;

LRESULT CALLBACK RecordingProc(HWND hwnd,
                               UINT msg,
                               WPARAM wparam,
                               LPARAM lparam) {
  if (g_log)
    g_log->push_back({hwnd, msg, wparam, lparam});
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class ImeX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "these tests need an X display";
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"ImeX11TestClass";
    RegisterClassW(&wc);
    g_log = &log_;
    hwnd_ = CreateWindowExW(0, L"ImeX11TestClass", L"ime test",
                            WS_POPUP | WS_VISIBLE, 40, 40, 200, 120, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd_);
    ASSERT_TRUE(WaitFor([&] { return Seen(WM_PAINT); }));
    SetFocus(hwnd_);
    ASSERT_TRUE(WaitFor([&] {
      ::Window focus;
      int revert;
      XGetInputFocus(display_, &focus, &revert);
      return focus == win32::XWindowOf(hwnd_);
    }));
    win32::testing::PumpFor(std::chrono::milliseconds(30));
    // A spare key code for keysyms the test gives it.
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display_, &min_code, &max_code);
    spare_ = static_cast<KeyCode>(max_code - 1);
    int per_code = 0;
    KeySym* old = XGetKeyboardMapping(display_, spare_, 1, &per_code);
    saved_.assign(old, old + per_code);
    XFree(old);
  }

  void TearDown() override {
    if (!saved_.empty()) {
      XChangeKeyboardMapping(display_, spare_, static_cast<int>(saved_.size()),
                             saved_.data(), 1);
      XSync(display_, False);
    }
    if (IsWindow(hwnd_))
      DestroyWindow(hwnd_);
    win32::testing::PumpFor(std::chrono::milliseconds(20));
    g_log = nullptr;
    XCloseDisplay(display_);
  }

  bool WaitFor(const std::function<bool()>& done) {
    return win32::testing::PumpUntil(done, 3);
  }

  bool Seen(UINT message) {
    for (const auto& r : log_) {
      if (r.message == message)
        return true;
    }
    return false;
  }

  // Gives the spare key code `keysym` (both levels) and waits until this
  // process's connections know.
  void MapSpare(KeySym keysym) {
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, spare_, 2, syms, 1);
    XSync(display_, False);
    win32::testing::PumpFor(std::chrono::milliseconds(50));
  }

  void TapCode(KeyCode code) {
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }

  void TapSym(KeySym keysym) { TapCode(XKeysymToKeycode(display_, keysym)); }

  // The WM_CHAR text of the keys tapped so far: Escape closes them, and its
  // own character is left out. (A key Windows has no code for gives no key
  // up to wait for.)
  std::u16string TypedChars() {
    TapSym(XK_Escape);
    EXPECT_TRUE(WaitFor([&] {
      for (const auto& r : log_) {
        if (r.message == WM_KEYUP && r.wparam == VK_ESCAPE)
          return true;
      }
      return false;
    }));
    std::u16string chars;
    for (const auto& r : log_) {
      if (r.message == WM_CHAR && r.wparam != 0x1b)
        chars.push_back(static_cast<char16_t>(r.wparam));
    }
    return chars;
  }

  Display* display_ = nullptr;
  HWND hwnd_ = nullptr;
  KeyCode spare_ = 0;
  std::vector<KeySym> saved_;
  std::vector<Recorded> log_;
};

TEST_F(ImeX11Test, KeysOfAnyLayoutTypeTheirCharacters) {
  const struct {
    const char* name;
    KeySym keysym;
    std::u16string chars;
  } cases[] = {
      {"Latin-1", XK_eacute, u"\u00e9"},
      {"Cyrillic", XK_Cyrillic_ve, u"\u0432"},
      {"Greek", XK_Greek_lambda, u"\u03bb"},
      {"Arabic", XK_Arabic_sheen, u"\u0634"},
      {"Hebrew", XK_hebrew_aleph, u"\u05d0"},
      {"Unicode keysym in the BMP", 0x100263A, u"\u263a"},
      {"outside the BMP: a surrogate pair", 0x101F600, u"\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MapSpare(c.keysym);
    log_.clear();
    TapCode(spare_);
    EXPECT_EQ(TypedChars(), c.chars);
  }
}

TEST_F(ImeX11Test, ComposeSequencesOfTheOwnInputMethod) {
  // Without an input-method server, libX11's own method composes.
  MapSpare(XK_Multi_key);
  const struct {
    const char* name;
    std::vector<KeySym> keys;
    std::u16string chars;
  } cases[] = {
      {"e acute", {XK_apostrophe, XK_e}, u"\u00e9"},
      {"o slash", {XK_o, XK_slash}, u"\u00f8"},
      {"c cedilla", {XK_c, XK_comma}, u"\u00e7"},
      {"not a sequence types nothing", {XK_z, XK_q}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    TapCode(spare_);
    for (KeySym k : c.keys)
      TapSym(k);
    EXPECT_EQ(TypedChars(), c.chars);
  }
}

TEST_F(ImeX11Test, ContextsFollowAssociation) {
  HIMC himc = ImmGetContext(hwnd_);
  ASSERT_TRUE(himc);
  EXPECT_TRUE(ImmReleaseContext(hwnd_, himc));
  // Without a context the window's keys still type, without an input method.
  ASSERT_TRUE(ImmAssociateContextEx(hwnd_, nullptr, 0));
  EXPECT_EQ(ImmGetContext(hwnd_), nullptr);
  MapSpare(XK_Cyrillic_ve);
  log_.clear();
  TapCode(spare_);
  EXPECT_EQ(TypedChars(), u"\u0432");
  ASSERT_TRUE(ImmAssociateContextEx(hwnd_, nullptr, IACE_DEFAULT));
  EXPECT_EQ(ImmGetContext(hwnd_), himc);
  // No composition is under way: its strings are empty and nothing ends.
  EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_COMPSTR, nullptr, 0), 0);
  EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_RESULTSTR, nullptr, 0), 0);
  log_.clear();
  EXPECT_TRUE(ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
  EXPECT_FALSE(Seen(WM_IME_ENDCOMPOSITION));
  // The candidate form is kept.
  CANDIDATEFORM form{0, CFS_EXCLUDE, {3, 4}, {3, 4, 13, 24}};
  EXPECT_TRUE(ImmSetCandidateWindow(himc, &form));
  CANDIDATEFORM back{};
  EXPECT_TRUE(ImmGetCandidateWindow(himc, 0, &back));
  EXPECT_EQ(back.rcArea.bottom, 24);
  // Bad handles.
  EXPECT_EQ(ImmGetCompositionStringW(reinterpret_cast<HIMC>(&form), GCS_COMPSTR,
                                     nullptr, 0),
            IMM_ERROR_GENERAL);
  EXPECT_FALSE(ImmAssociateContextEx(hwnd_, reinterpret_cast<HIMC>(&form), 0));
}

TEST_F(ImeX11Test, ResultOfAWindowWithoutCompositionBecomesCharacters) {
  // DefWindowProcW turns a result into WM_IME_CHAR and then WM_CHAR, one per
  // UTF-16 unit; an empty context result gives none.
  log_.clear();
  SendMessageW(hwnd_, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  win32::testing::PumpFor(std::chrono::milliseconds(30));
  EXPECT_FALSE(Seen(WM_IME_CHAR));
  SendMessageW(hwnd_, WM_IME_CHAR, 0x3042, 1);
  ASSERT_TRUE(WaitFor([&] { return Seen(WM_CHAR); }));
  for (const auto& r : log_) {
    if (r.message == WM_CHAR)
      EXPECT_EQ(r.wparam, 0x3042u);
  }
}

}  // namespace
