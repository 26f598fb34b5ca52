/*
 * Checks the pure X-to-Windows input mappings with table-driven cases. Each test walks a constant
 * array of expected results and sets SCOPED_TRACE per row, so a failure names the keysym, code or
 * button that broke. kKeysymCases is shared by three tests: the forward keysym map, the round trip
 * through KeysymFromVirtualKey, and scan-code coverage. Adding a row there therefore checks all
 * three at once. The last test chains the lookups, with the sided code tried before the generic
 * one for the scan code, and compares the finished message and lParam.
 */
#include "x11_input_map.h"

// gtest before the X headers: X.h defines None, a name gtest uses.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include "win32/user.h"

namespace win32 {
namespace {

// One expected result of VirtualKeyFromKeysym. A vk of 0 marks a keysym that must map to nothing,
// and the tests that reuse this table for the inverse and for scan codes skip those rows.
struct KeysymCase {
  unsigned long keysym;
  WORD vk;
  bool extended;
};

// A new row with a nonzero vk must also have an inverse in KeysymFromVirtualKey and a scan code,
// or EveryMappedKeyRoundTrips and EveryMappedKeyHasScanCode fail. XK_Page_Up and XK_KP_Page_Up
// have the same values as XK_Prior and XK_KP_Prior in keysymdef.h, so those rows check that the
// aliases give the same result. XK_F25 is the boundary: XK_F25 - XK_F1 is 24, which is not below
// kFunctionKeyCount, so it falls through to the table and gets 0. The Unicode keysym lies outside
// the XK_A..XK_Z range, so it is not treated as a letter.
constexpr KeysymCase kKeysymCases[] = {
    // Letters, either case, and the neighbours of the letter ranges.
    {XK_a, 'A', false},
    {XK_z, 'Z', false},
    {XK_A, 'A', false},
    {XK_Q, 'Q', false},
    {XK_Z, 'Z', false},
    {XK_at, 0, false},
    {XK_braceleft, 0, false},
    // Digits.
    {XK_0, '0', false},
    {XK_5, '5', false},
    {XK_9, '9', false},
    {XK_colon, 0, false},
    // Keypad digits and operators; divide and Enter are E0 keys.
    {XK_KP_0, VK_NUMPAD0, false},
    {XK_KP_7, VK_NUMPAD7, false},
    {XK_KP_9, VK_NUMPAD9, false},
    {XK_KP_Multiply, VK_MULTIPLY, false},
    {XK_KP_Add, VK_ADD, false},
    {XK_KP_Subtract, VK_SUBTRACT, false},
    {XK_KP_Decimal, VK_DECIMAL, false},
    {XK_KP_Separator, VK_DECIMAL, false},
    {XK_KP_Divide, VK_DIVIDE, true},
    {XK_KP_Enter, VK_RETURN, true},
    {XK_KP_Equal, 0, false},
    // Keypad navigation: the navigation codes, not extended.
    {XK_KP_Home, VK_HOME, false},
    {XK_KP_End, VK_END, false},
    {XK_KP_Prior, VK_PRIOR, false},
    {XK_KP_Page_Up, VK_PRIOR, false},
    {XK_KP_Next, VK_NEXT, false},
    {XK_KP_Page_Down, VK_NEXT, false},
    {XK_KP_Left, VK_LEFT, false},
    {XK_KP_Up, VK_UP, false},
    {XK_KP_Right, VK_RIGHT, false},
    {XK_KP_Down, VK_DOWN, false},
    {XK_KP_Insert, VK_INSERT, false},
    {XK_KP_Delete, VK_DELETE, false},
    {XK_KP_Begin, VK_CLEAR, false},
    // Main navigation block: extended.
    {XK_Home, VK_HOME, true},
    {XK_End, VK_END, true},
    {XK_Prior, VK_PRIOR, true},
    {XK_Page_Up, VK_PRIOR, true},
    {XK_Next, VK_NEXT, true},
    {XK_Page_Down, VK_NEXT, true},
    {XK_Insert, VK_INSERT, true},
    {XK_Delete, VK_DELETE, true},
    {XK_Left, VK_LEFT, true},
    {XK_Up, VK_UP, true},
    {XK_Right, VK_RIGHT, true},
    {XK_Down, VK_DOWN, true},
    // Modifiers: only the right Control and Alt are extended.
    {XK_Shift_L, VK_SHIFT, false},
    {XK_Shift_R, VK_SHIFT, false},
    {XK_Control_L, VK_CONTROL, false},
    {XK_Control_R, VK_CONTROL, true},
    {XK_Alt_L, VK_MENU, false},
    {XK_Alt_R, VK_MENU, true},
    {XK_ISO_Level3_Shift, VK_MENU, true},
    {XK_Meta_L, VK_MENU, false},
    {XK_Meta_R, VK_MENU, true},
    {XK_Super_L, VK_LWIN, true},
    {XK_Super_R, VK_RWIN, true},
    {XK_Menu, VK_APPS, true},
    // Locks and system keys.
    {XK_Num_Lock, VK_NUMLOCK, true},
    {XK_Caps_Lock, VK_CAPITAL, false},
    {XK_Scroll_Lock, VK_SCROLL, false},
    {XK_Pause, VK_PAUSE, false},
    {XK_Break, VK_CANCEL, true},
    {XK_Print, VK_SNAPSHOT, true},
    // Editing keys.
    {XK_Escape, VK_ESCAPE, false},
    {XK_Tab, VK_TAB, false},
    {XK_ISO_Left_Tab, VK_TAB, false},
    {XK_BackSpace, VK_BACK, false},
    {XK_Return, VK_RETURN, false},
    {XK_space, VK_SPACE, false},
    {XK_Clear, VK_CLEAR, false},
    // Function keys, up to F24 and no further.
    {XK_F1, VK_F1, false},
    {XK_F10, VK_F10, false},
    {XK_F12, VK_F12, false},
    {XK_F13, VK_F13, false},
    {XK_F24, VK_F24, false},
    {XK_F25, 0, false},
    // US punctuation.
    {XK_semicolon, VK_OEM_1, false},
    {XK_equal, VK_OEM_PLUS, false},
    {XK_comma, VK_OEM_COMMA, false},
    {XK_minus, VK_OEM_MINUS, false},
    {XK_period, VK_OEM_PERIOD, false},
    {XK_slash, VK_OEM_2, false},
    {XK_grave, VK_OEM_3, false},
    {XK_bracketleft, VK_OEM_4, false},
    {XK_backslash, VK_OEM_5, false},
    {XK_bracketright, VK_OEM_6, false},
    {XK_apostrophe, VK_OEM_7, false},
    {XK_less, VK_OEM_102, false},
    // Unknown.
    {0, 0, false},
    {XK_eacute, 0, false},
    {XK_VoidSymbol, 0, false},
    {0x1000041, 0, false},  // A Unicode keysym, U+0041.
};

// Both fields are compared on every row. A keysym that gets the right code with the wrong E0 flag
// fails, and an unknown keysym must come back as the default {0, false}.
TEST(X11InputMapTest, VirtualKeyFromKeysym) {
  for (const KeysymCase& c : kKeysymCases) {
    SCOPED_TRACE(testing::Message() << "keysym 0x" << std::hex << c.keysym);
    VirtualKey key = VirtualKeyFromKeysym(c.keysym);
    EXPECT_EQ(c.vk, key.vk);
    EXPECT_EQ(c.extended, key.extended);
  }
}

// kSidedKeysyms has no Super entries, so XK_Super_L gives 0 here even though VirtualKeyFromKeysym
// maps it to VK_LWIN. XK_ISO_Level3_Shift shares VK_RMENU with XK_Alt_R.
TEST(X11InputMapTest, SidedVirtualKeyFromKeysym) {
  const struct {
    unsigned long keysym;
    WORD sided;
  } kCases[] = {
      {XK_Shift_L, VK_LSHIFT},
      {XK_Shift_R, VK_RSHIFT},
      {XK_Control_L, VK_LCONTROL},
      {XK_Control_R, VK_RCONTROL},
      {XK_Alt_L, VK_LMENU},
      {XK_Alt_R, VK_RMENU},
      {XK_ISO_Level3_Shift, VK_RMENU},
      {XK_Meta_L, VK_LMENU},
      {XK_Meta_R, VK_RMENU},
      // The Windows keys already have sided codes; other keys have none.
      {XK_Super_L, 0},
      {XK_Caps_Lock, 0},
      {XK_a, 0},
      {0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "keysym 0x" << std::hex << c.keysym);
    EXPECT_EQ(c.sided, SidedVirtualKeyFromKeysym(c.keysym));
  }
}

// The rows follow the inverse's search order: sided table, then an exact flag match in kKeysyms,
// then any flag. VK_CONTROL is not in the sided table, so {VK_CONTROL, true} reaches the exact
// match XK_Control_R. {VK_SHIFT, true} finds no extended Shift and falls back to the first
// VK_SHIFT entry, XK_Shift_L. {VK_CLEAR, false} gives XK_KP_Begin because it comes before XK_Clear
// in kKeysyms.
TEST(X11InputMapTest, KeysymFromVirtualKeyPicksByExtendedFlag) {
  const struct {
    WORD vk;
    bool extended;
    unsigned long keysym;
  } kCases[] = {
      {VK_RETURN, false, XK_Return},
      {VK_RETURN, true, XK_KP_Enter},
      {VK_HOME, true, XK_Home},
      {VK_HOME, false, XK_KP_Home},
      {VK_DELETE, true, XK_Delete},
      {VK_DELETE, false, XK_KP_Delete},
      {VK_CLEAR, false, XK_KP_Begin},
      {VK_CONTROL, false, XK_Control_L},
      {VK_CONTROL, true, XK_Control_R},
      {VK_MENU, false, XK_Alt_L},
      {VK_MENU, true, XK_Alt_R},
      {VK_TAB, false, XK_Tab},
      {VK_DECIMAL, false, XK_KP_Decimal},
      // Letters come back lower case, as index 0 of a keycode has them.
      {'A', false, XK_a},
      {'Q', true, XK_q},
      // Codes that exist one way only ignore the flag.
      {VK_ESCAPE, true, XK_Escape},
      {VK_DIVIDE, false, XK_KP_Divide},
      {VK_SHIFT, true, XK_Shift_L},
      // Sided modifier codes.
      {VK_LSHIFT, false, XK_Shift_L},
      {VK_RSHIFT, false, XK_Shift_R},
      {VK_LCONTROL, false, XK_Control_L},
      {VK_RCONTROL, false, XK_Control_R},
      {VK_LMENU, false, XK_Alt_L},
      {VK_RMENU, false, XK_Alt_R},
      // Nothing on an X keyboard makes these.
      {0, false, 0},
      {VK_SEPARATOR, false, 0},
      {VK_LBUTTON, false, 0},
      {VK_VOLUME_UP, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "vk 0x" << std::hex << c.vk << " extended " << c.extended);
    EXPECT_EQ(c.keysym, KeysymFromVirtualKey(c.vk, c.extended));
  }
}

// Every key the forward map knows can be typed back from its code: the
// inverse lands on a keysym with the same code and flag.
TEST(X11InputMapTest, EveryMappedKeyRoundTrips) {
  // Only the (vk, extended) pair must survive the trip, not the keysym. XK_KP_Separator goes to
  // VK_DECIMAL, back to XK_KP_Decimal, then forward to VK_DECIMAL again.
  for (const KeysymCase& c : kKeysymCases) {
    if (c.vk == 0)
      continue;
    SCOPED_TRACE(testing::Message()
                 << "vk 0x" << std::hex << c.vk << " extended " << c.extended);
    unsigned long keysym = KeysymFromVirtualKey(c.vk, c.extended);
    ASSERT_NE(0u, keysym);
    VirtualKey back = VirtualKeyFromKeysym(keysym);
    EXPECT_EQ(c.vk, back.vk);
    EXPECT_EQ(c.extended, back.extended);
  }
  // And the other way, over every code: what the inverse answers maps back
  // to that code, with the asked flag wherever the code exists both ways.
  for (int vk = 0; vk < 256; ++vk) {
    // Codes 0..255 cover every WORD value a virtual key takes, including ones no row mentions.
    // Codes the inverse answers 0 for are skipped.
    for (bool extended : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "vk 0x" << std::hex << vk << " extended " << extended);
      const WORD code = static_cast<WORD>(vk);
      unsigned long keysym = KeysymFromVirtualKey(code, extended);
      if (keysym == 0)
        continue;
      // Sided codes come back generic from VirtualKeyFromKeysym: VK_RCONTROL goes to XK_Control_R,
      // which maps back to VK_CONTROL. The sided lookup is what lets those codes pass.
      WORD sided = SidedVirtualKeyFromKeysym(keysym);
      VirtualKey back = VirtualKeyFromKeysym(keysym);
      EXPECT_TRUE(back.vk == code || sided == code);
      // A code counts as existing both ways when flipping the flag changes the keysym. VK_HOME
      // gives XK_Home or XK_KP_Home, so its flag must come back as asked. VK_ESCAPE gives
      // XK_Escape either way, so its forced false flag is not compared with the asked true.
      bool both_ways = KeysymFromVirtualKey(code, !extended) != keysym;
      if (both_ways) {
        EXPECT_EQ(extended, back.extended);
      }
    }
  }
}

// The function returns the keysym unchanged when num_lock equals shift_down. It maps only when
// exactly one is set: {XK_KP_Home, false, true} gives XK_KP_7. XK_Home and XK_KP_7 are not
// navigation entries in kKeypadPairs, so they pass through.
TEST(X11InputMapTest, KeypadKeysymForNumLock) {
  const struct {
    unsigned long keysym;
    bool num_lock;
    bool shift;
    unsigned long expected;
  } kCases[] = {
      {XK_KP_Insert, true, false, XK_KP_0},
      {XK_KP_End, true, false, XK_KP_1},
      {XK_KP_Down, true, false, XK_KP_2},
      {XK_KP_Next, true, false, XK_KP_3},
      {XK_KP_Left, true, false, XK_KP_4},
      {XK_KP_Begin, true, false, XK_KP_5},
      {XK_KP_Right, true, false, XK_KP_6},
      {XK_KP_Home, true, false, XK_KP_7},
      {XK_KP_Up, true, false, XK_KP_8},
      {XK_KP_Prior, true, false, XK_KP_9},
      {XK_KP_Delete, true, false, XK_KP_Decimal},
      // Shift inverts NumLock.
      {XK_KP_Home, true, true, XK_KP_Home},
      {XK_KP_Home, false, true, XK_KP_7},
      {XK_KP_Home, false, false, XK_KP_Home},
      // Keys that do not change with NumLock.
      {XK_KP_Enter, true, false, XK_KP_Enter},
      {XK_KP_Add, true, false, XK_KP_Add},
      {XK_Home, true, false, XK_Home},
      {XK_KP_7, false, false, XK_KP_7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "keysym 0x" << std::hex << c.keysym << " num_lock "
                 << c.num_lock << " shift " << c.shift);
    EXPECT_EQ(c.expected,
              KeypadKeysymForNumLock(c.keysym, c.num_lock, c.shift));
  }
}

// For "right Alt up with Alt", the build-up is: 1 | 0x38 << 16 is 0x00380001. The extended bit 24
// makes 0x01380001, and Alt bit 29 makes 0x21380001. Bit 30 gives 0x61380001 and bit 31 gives
// 0xE1380001. Bit 30 is set for "Escape up" even with previously_down false, because key_up forces
// it. Only the low byte of a scan code is kept, so 0x1FF is stored as 0xFF.
TEST(X11InputMapTest, KeyMessageLParam) {
  const struct {
    const char* what;
    unsigned scan;
    bool extended;
    bool alt;
    bool previously_down;
    bool up;
    // Stored as uint32_t so values with bit 31 set stay positive. Casting to LPARAM then
    // zero-extends, matching the function's DWORD route wherever LPARAM is wider than 32 bits.
    uint32_t expected;
  } kCases[] = {
      {"Escape down", 0x01, false, false, false, false, 0x00010001},
      {"Escape repeat", 0x01, false, false, true, false, 0x40010001},
      {"Escape up", 0x01, false, false, false, true, 0xC0010001},
      {"Escape up, was down", 0x01, false, false, true, true, 0xC0010001},
      {"keypad Enter down", 0x1C, true, false, false, false, 0x011C0001},
      {"Alt+F4 down", 0x3E, false, true, false, false, 0x203E0001},
      {"right Alt up with Alt", 0x38, true, true, true, true, 0xE1380001},
      {"scan code over a byte", 0x1FF, false, false, false, false, 0x00FF0001},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The whole LPARAM is compared: bit 31 must not be sign-extended.
    EXPECT_EQ(
        static_cast<LPARAM>(c.expected),
        KeyMessageLParam(c.scan, c.extended, c.alt, c.previously_down, c.up));
  }
}

// Control down always wins over Alt: "AltGr+Q" has both and gives WM_KEYDOWN. The Alt press rows
// pass alt false, yet IsAltKey on a press makes alt true, giving WM_SYSKEYDOWN. A Control key
// press with Alt becomes plain WM_KEYDOWN the same way, through IsControlKey. F10 is a system key
// on its own, without Alt.
TEST(X11InputMapTest, KeyMessage) {
  const struct {
    const char* what;
    WORD vk;
    bool up;
    bool alt;
    bool control;
    UINT expected;
  } kCases[] = {
      {"A", 'A', false, false, false, WM_KEYDOWN},
      {"A up", 'A', true, false, false, WM_KEYUP},
      {"Alt+A", 'A', false, true, false, WM_SYSKEYDOWN},
      {"Alt+A up", 'A', true, true, false, WM_SYSKEYUP},
      {"Ctrl+A", 'A', false, false, true, WM_KEYDOWN},
      {"AltGr+Q (Ctrl+Alt)", 'Q', false, true, true, WM_KEYDOWN},
      {"AltGr+Q up", 'Q', true, true, true, WM_KEYUP},
      {"Alt+F4", VK_F4, false, true, false, WM_SYSKEYDOWN},
      {"F10", VK_F10, false, false, false, WM_SYSKEYDOWN},
      {"F10 up", VK_F10, true, false, false, WM_SYSKEYUP},
      {"Ctrl+F10", VK_F10, false, false, true, WM_KEYDOWN},
      {"Ctrl+Alt+F10", VK_F10, false, true, true, WM_KEYDOWN},
      {"F9", VK_F9, false, false, false, WM_KEYDOWN},
      {"F11", VK_F11, false, false, false, WM_KEYDOWN},
      // X reports the state before the event: the Alt press itself has no
      // Alt in it yet, its release still has.
      {"Alt press", VK_MENU, false, false, false, WM_SYSKEYDOWN},
      {"left Alt press", VK_LMENU, false, false, false, WM_SYSKEYDOWN},
      {"right Alt press", VK_RMENU, false, false, false, WM_SYSKEYDOWN},
      {"Alt release", VK_MENU, true, true, false, WM_SYSKEYUP},
      {"Alt press with Ctrl", VK_MENU, false, false, true, WM_KEYDOWN},
      {"Ctrl press with Alt", VK_CONTROL, false, true, false, WM_KEYDOWN},
      {"right Ctrl press with Alt", VK_RCONTROL, false, true, false,
       WM_KEYDOWN},
      {"Shift press with Alt", VK_SHIFT, false, true, false, WM_SYSKEYDOWN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, KeyMessage(c.vk, c.up, c.alt, c.control));
  }
}

// Only Shift, Control and Button1-3 bits are translated. The last row adds Mod2Mask to show that
// extra bits do not disturb the translated ones.
TEST(X11InputMapTest, MouseKeyStateFromXState) {
  const struct {
    unsigned int state;
    WORD mk;
  } kCases[] = {
      {0, 0},
      {ShiftMask, MK_SHIFT},
      {ControlMask, MK_CONTROL},
      {Button1Mask, MK_LBUTTON},
      {Button2Mask, MK_MBUTTON},
      {Button3Mask, MK_RBUTTON},
      // Wheel buttons, Lock, Alt and NumLock have no MK_ flag.
      {Button4Mask | Button5Mask | LockMask | Mod1Mask | Mod2Mask | Mod4Mask,
       0},
      {ShiftMask | ControlMask | Button1Mask | Button2Mask | Button3Mask |
           Mod2Mask,
       MK_SHIFT | MK_CONTROL | MK_LBUTTON | MK_MBUTTON | MK_RBUTTON},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "state 0x" << std::hex << c.state);
    EXPECT_EQ(c.mk, MouseKeyStateFromXState(c.state));
  }
}

// Every button other than 1-3 yields 0, including wheel buttons 4-7 and side buttons 8 and 9.
// Wheel buttons are turned into steps by WheelStepFromButton instead.
TEST(X11InputMapTest, ButtonMessage) {
  const struct {
    unsigned int button;
    bool press;
    UINT message;
  } kCases[] = {
      {1, true, WM_LBUTTONDOWN},
      {1, false, WM_LBUTTONUP},
      {2, true, WM_MBUTTONDOWN},
      {2, false, WM_MBUTTONUP},
      {3, true, WM_RBUTTONDOWN},
      {3, false, WM_RBUTTONUP},
      {0, true, 0},
      {4, true, 0},
      {5, false, 0},
      {6, true, 0},
      {7, true, 0},
      {8, true, 0},
      {9, false, 0},
      {10, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "button " << c.button << " press " << c.press);
    EXPECT_EQ(c.message, ButtonMessage(c.button, c.press));
  }
}

// 120 and -120 are WHEEL_DELTA written out. Buttons 6 and 7 are horizontal, with left negative and
// right positive.
TEST(X11InputMapTest, WheelStepFromButton) {
  const struct {
    unsigned int button;
    bool is_wheel;
    bool horizontal;
    int delta;
  } kCases[] = {
      {4, true, false, 120}, {5, true, false, -120}, {6, true, true, -120},
      {7, true, true, 120},  {1, false, false, 0},   {3, false, false, 0},
      {8, false, false, 0},  {0, false, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "button " << c.button);
    // A sentinel no mapping produces. Non-wheel rows check that it is still there, proving the
    // function does not write on failure. The nullptr call below checks that the return value is
    // the same without an output.
    WheelStep step = {true, 12345};
    ASSERT_EQ(c.is_wheel, WheelStepFromButton(c.button, &step));
    if (c.is_wheel) {
      EXPECT_EQ(c.horizontal, step.horizontal);
      EXPECT_EQ(c.delta, step.delta);
    } else {
      EXPECT_TRUE(step.horizontal);
      EXPECT_EQ(12345, step.delta);
    }
    EXPECT_EQ(c.is_wheel, WheelStepFromButton(c.button, nullptr));
  }
}

// A press ORs in the button's flag and a release masks it out, leaving every other bit alone.
// {MK_XBUTTON1 | MK_XBUTTON2, 9, false} clears only XBUTTON2. Releasing a button absent from the
// mask is a no-op.
TEST(X11InputMapTest, AdjustKeyStateForButton) {
  const struct {
    WORD before;
    unsigned int button;
    bool press;
    WORD after;
  } kCases[] = {
      {0, 1, true, MK_LBUTTON},
      {MK_LBUTTON, 1, false, 0},
      {MK_SHIFT, 2, true, MK_SHIFT | MK_MBUTTON},
      {MK_MBUTTON | MK_CONTROL, 2, false, MK_CONTROL},
      {MK_LBUTTON, 3, true, MK_LBUTTON | MK_RBUTTON},
      {MK_LBUTTON | MK_RBUTTON, 3, false, MK_LBUTTON},
      {0, 8, true, MK_XBUTTON1},
      {MK_XBUTTON1 | MK_XBUTTON2, 9, false, MK_XBUTTON1},
      // A release of a button the mask did not show changes nothing else.
      {MK_SHIFT, 1, false, MK_SHIFT},
      // Wheel and unknown buttons leave the state alone.
      {MK_LBUTTON | MK_SHIFT, 4, true, MK_LBUTTON | MK_SHIFT},
      {MK_RBUTTON, 5, false, MK_RBUTTON},
      {MK_LBUTTON, 0, false, MK_LBUTTON},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "before 0x" << std::hex << c.before << " button "
                 << std::dec << c.button << " press " << c.press);
    EXPECT_EQ(c.after, AdjustKeyStateForButton(c.before, c.button, c.press));
  }
}

// Several codes share a byte, and only lParam's extended bit tells them apart. VK_NUMPAD7 and
// VK_HOME are both 0x47, VK_MULTIPLY and VK_SNAPSHOT both 0x37, and VK_OEM_2 and VK_DIVIDE both
// 0x35. VK_F11 jumps to 0x57 after VK_F10's 0x44, which tests the gap in kFunctionScanCodes.
TEST(X11InputMapTest, ScanCodeFromVirtualKey) {
  const struct {
    WORD vk;
    unsigned scan;
  } kCases[] = {
      {VK_ESCAPE, 0x01},   {VK_BACK, 0x0E},      {VK_TAB, 0x0F},
      {VK_RETURN, 0x1C},   {VK_SPACE, 0x39},     {VK_CAPITAL, 0x3A},
      {VK_SHIFT, 0x2A},    {VK_LSHIFT, 0x2A},    {VK_RSHIFT, 0x36},
      {VK_CONTROL, 0x1D},  {VK_RCONTROL, 0x1D},  {VK_MENU, 0x38},
      {VK_RMENU, 0x38},    {VK_LWIN, 0x5B},      {VK_RWIN, 0x5C},
      {VK_APPS, 0x5D},     {VK_F1, 0x3B},        {VK_F10, 0x44},
      {VK_F11, 0x57},      {VK_F12, 0x58},       {VK_F13, 0x64},
      {VK_F24, 0x76},      {VK_NUMLOCK, 0x45},   {VK_PAUSE, 0x45},
      {VK_SCROLL, 0x46},   {VK_SNAPSHOT, 0x37},  {VK_MULTIPLY, 0x37},
      {VK_NUMPAD0, 0x52},  {VK_NUMPAD1, 0x4F},   {VK_NUMPAD5, 0x4C},
      {VK_NUMPAD7, 0x47},  {VK_NUMPAD9, 0x49},   {VK_SUBTRACT, 0x4A},
      {VK_ADD, 0x4E},      {VK_DECIMAL, 0x53},   {VK_DIVIDE, 0x35},
      {VK_HOME, 0x47},     {VK_UP, 0x48},        {VK_PRIOR, 0x49},
      {VK_LEFT, 0x4B},     {VK_CLEAR, 0x4C},     {VK_RIGHT, 0x4D},
      {VK_END, 0x4F},      {VK_DOWN, 0x50},      {VK_NEXT, 0x51},
      {VK_INSERT, 0x52},   {VK_DELETE, 0x53},    {VK_OEM_MINUS, 0x0C},
      {VK_OEM_PLUS, 0x0D}, {VK_OEM_4, 0x1A},     {VK_OEM_6, 0x1B},
      {VK_OEM_1, 0x27},    {VK_OEM_7, 0x28},     {VK_OEM_3, 0x29},
      {VK_OEM_5, 0x2B},    {VK_OEM_COMMA, 0x33}, {VK_OEM_PERIOD, 0x34},
      {VK_OEM_2, 0x35},    {VK_OEM_102, 0x56},   {0, 0},
      {VK_SEPARATOR, 0},   {VK_VOLUME_UP, 0},    {VK_LBUTTON, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "vk 0x" << std::hex << c.vk);
    EXPECT_EQ(c.scan, ScanCodeFromVirtualKey(c.vk));
  }
}

// The letter and digit rows of a PC keyboard have consecutive codes.
TEST(X11InputMapTest, ScanCodesFollowKeyboardRows) {
  // kLetterScanCodes is indexed alphabetically, but the codes run in physical row order. Walking
  // each row from its first code catches a byte in the wrong slot. In "1234567890", '0' at index 9
  // expects 0x02 + 9 = 0x0B, the special case for '0'.
  const struct {
    const char* row;
    unsigned first;
  } kRows[] = {
      {"1234567890", 0x02},
      {"QWERTYUIOP", 0x10},
      {"ASDFGHJKL", 0x1E},
      {"ZXCVBNM", 0x2C},
  };
  for (const auto& r : kRows) {
    // The loop stops at the row string's terminating NUL.
    for (unsigned i = 0; r.row[i]; ++i) {
      SCOPED_TRACE(testing::Message() << "key " << r.row[i]);
      EXPECT_EQ(r.first + i,
                ScanCodeFromVirtualKey(static_cast<WORD>(r.row[i])));
    }
  }
}

// Every key the keysym map produces has a scan code to go in lParam.
TEST(X11InputMapTest, EveryMappedKeyHasScanCode) {
  // Each row's generic vk is looked up, so both Shift rows check VK_SHIFT's 0x2A. Right Shift's
  // 0x36 is checked through the sided lookup in KeyEventToMessage.
  for (const KeysymCase& c : kKeysymCases) {
    if (c.vk == 0)
      continue;
    SCOPED_TRACE(testing::Message() << "vk 0x" << std::hex << c.vk);
    EXPECT_NE(0u, ScanCodeFromVirtualKey(c.vk));
  }
}

// The pieces together, as the message core combines them for one X key
// event (the state mask giving Alt and Control).
TEST(X11InputMapTest, KeyEventToMessage) {
  const struct {
    const char* what;
    unsigned long keysym;
    bool up;
    bool alt;
    bool control;
    UINT message;
    uint32_t lparam;
  } kCases[] = {
      {"Escape down", XK_Escape, false, false, false, WM_KEYDOWN, 0x00010001},
      {"Escape up", XK_Escape, true, false, false, WM_KEYUP, 0xC0010001},
      {"keypad Enter", XK_KP_Enter, false, false, false, WM_KEYDOWN,
       0x011C0001},
      {"right Shift", XK_Shift_R, false, false, false, WM_KEYDOWN, 0x00360001},
      {"Alt+F4", XK_F4, false, true, false, WM_SYSKEYDOWN, 0x203E0001},
      {"right Ctrl up", XK_Control_R, true, false, true, WM_KEYUP, 0xC11D0001},
      {"Alt+Left", XK_Left, false, true, false, WM_SYSKEYDOWN, 0x214B0001},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    VirtualKey key = VirtualKeyFromKeysym(c.keysym);
    WORD sided = SidedVirtualKeyFromKeysym(c.keysym);
    // The sided code is tried first so right Shift gets 0x36 rather than VK_SHIFT's 0x2A, giving
    // "right Shift" the lParam 0x00360001. Right Control has the same byte either way, 0x1D, and
    // relies on key.extended for bit 24.
    unsigned scan = ScanCodeFromVirtualKey(sided ? sided : key.vk);
    EXPECT_EQ(c.message, KeyMessage(key.vk, c.up, c.alt, c.control));
    // previously_down is always false here, so key-up rows get bit 30 only from key_up. "right
    // Ctrl up" is 1 | 0x1D << 16 | bits 24, 30 and 31, which is 0xC11D0001. Its message is
    // WM_KEYUP because Control is down.
    EXPECT_EQ(static_cast<LPARAM>(c.lparam),
              KeyMessageLParam(scan, key.extended, c.alt, false, c.up));
  }
}

}  // namespace
}  // namespace win32
