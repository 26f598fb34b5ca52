#include "x11_input_map.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include "win32/user.h"

namespace win32 {
namespace {

struct KeysymEntry {
  unsigned long keysym;
  WORD vk;
  bool extended;
};

// Keysyms outside the contiguous ranges (letters, digits, F keys, keypad
// digits), which are computed. The first entry for a (vk, extended) pair is
// the one KeysymFromVirtualKey answers; later ones are aliases.
constexpr KeysymEntry kKeysyms[] = {
    {XK_Escape, VK_ESCAPE, false},
    {XK_Tab, VK_TAB, false},
    {XK_ISO_Left_Tab, VK_TAB, false},  // Shift+Tab on most layouts.
    {XK_BackSpace, VK_BACK, false},
    {XK_Return, VK_RETURN, false},
    {XK_space, VK_SPACE, false},

    // The navigation block sends E0-prefixed codes.
    {XK_Home, VK_HOME, true},
    {XK_End, VK_END, true},
    {XK_Prior, VK_PRIOR, true},
    {XK_Next, VK_NEXT, true},
    {XK_Insert, VK_INSERT, true},
    {XK_Delete, VK_DELETE, true},
    {XK_Left, VK_LEFT, true},
    {XK_Up, VK_UP, true},
    {XK_Right, VK_RIGHT, true},
    {XK_Down, VK_DOWN, true},

    // The same codes from the keypad (NumLock off) are not extended.
    {XK_KP_Home, VK_HOME, false},
    {XK_KP_End, VK_END, false},
    {XK_KP_Prior, VK_PRIOR, false},
    {XK_KP_Next, VK_NEXT, false},
    {XK_KP_Insert, VK_INSERT, false},
    {XK_KP_Delete, VK_DELETE, false},
    {XK_KP_Left, VK_LEFT, false},
    {XK_KP_Up, VK_UP, false},
    {XK_KP_Right, VK_RIGHT, false},
    {XK_KP_Down, VK_DOWN, false},
    {XK_KP_Begin, VK_CLEAR, false},
    {XK_Clear, VK_CLEAR, false},

    {XK_KP_Multiply, VK_MULTIPLY, false},
    {XK_KP_Add, VK_ADD, false},
    {XK_KP_Subtract, VK_SUBTRACT, false},
    {XK_KP_Decimal, VK_DECIMAL, false},
    // Layouts with a decimal comma put KP_Separator on the same key, which
    // Windows still reports as VK_DECIMAL.
    {XK_KP_Separator, VK_DECIMAL, false},
    {XK_KP_Divide, VK_DIVIDE, true},
    {XK_KP_Enter, VK_RETURN, true},

    {XK_Shift_L, VK_SHIFT, false},
    {XK_Shift_R, VK_SHIFT, false},
    {XK_Control_L, VK_CONTROL, false},
    {XK_Control_R, VK_CONTROL, true},
    {XK_Alt_L, VK_MENU, false},
    {XK_Alt_R, VK_MENU, true},
    // Right Alt is AltGr on most non-US layouts; some keymaps put Meta on
    // the Alt keys.
    {XK_ISO_Level3_Shift, VK_MENU, true},
    {XK_Meta_L, VK_MENU, false},
    {XK_Meta_R, VK_MENU, true},
    {XK_Super_L, VK_LWIN, true},
    {XK_Super_R, VK_RWIN, true},
    {XK_Menu, VK_APPS, true},

    {XK_Num_Lock, VK_NUMLOCK, true},
    {XK_Caps_Lock, VK_CAPITAL, false},
    {XK_Scroll_Lock, VK_SCROLL, false},
    {XK_Pause, VK_PAUSE, false},
    {XK_Break, VK_CANCEL, true},  // Control+Pause.
    {XK_Print, VK_SNAPSHOT, true},

    // US punctuation, by the key's unshifted keysym.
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
    {XK_less, VK_OEM_102, false},  // The extra key left of Z.
};

struct SidedEntry {
  unsigned long keysym;
  WORD vk;
};

// First entry per code is the one KeysymFromVirtualKey answers.
constexpr SidedEntry kSidedKeysyms[] = {
    {XK_Shift_L, VK_LSHIFT},
    {XK_Shift_R, VK_RSHIFT},
    {XK_Control_L, VK_LCONTROL},
    {XK_Control_R, VK_RCONTROL},
    {XK_Alt_L, VK_LMENU},
    {XK_Alt_R, VK_RMENU},
    {XK_Meta_L, VK_LMENU},
    {XK_Meta_R, VK_RMENU},
    {XK_ISO_Level3_Shift, VK_RMENU},
};

// Keypad navigation keysym and the digit keysym the same key gives with
// NumLock.
struct KeypadPair {
  unsigned long navigation;
  unsigned long digit;
};

constexpr KeypadPair kKeypadPairs[] = {
    {XK_KP_Insert, XK_KP_0},       {XK_KP_End, XK_KP_1},
    {XK_KP_Down, XK_KP_2},         {XK_KP_Next, XK_KP_3},
    {XK_KP_Left, XK_KP_4},         {XK_KP_Begin, XK_KP_5},
    {XK_KP_Right, XK_KP_6},        {XK_KP_Home, XK_KP_7},
    {XK_KP_Up, XK_KP_8},           {XK_KP_Prior, XK_KP_9},
    {XK_KP_Delete, XK_KP_Decimal},
};

constexpr int kFunctionKeyCount = 24;

// Set-1 scan codes of the US layout's letters, 'A' to 'Z'.
constexpr unsigned char kLetterScanCodes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// VK_F1..VK_F24. F11/F12 came late to the PC keyboard and F13 on later
// still, hence the gaps.
constexpr unsigned char kFunctionScanCodes[kFunctionKeyCount] = {
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76,
};

// VK_NUMPAD0..VK_NUMPAD9: the keypad keys' codes, shared with the navigation
// keys on the same keys.
constexpr unsigned char kNumpadScanCodes[10] = {
    0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49,
};

struct ScanEntry {
  WORD vk;
  unsigned char scan;
};

// E0-prefixed keys reuse the byte of the key they once shared a code with
// (keypad Home and Home, slash and keypad divide), so one byte per code
// serves both.
constexpr ScanEntry kScanCodes[] = {
    {VK_ESCAPE, 0x01},     {VK_OEM_MINUS, 0x0C}, {VK_OEM_PLUS, 0x0D},
    {VK_BACK, 0x0E},       {VK_TAB, 0x0F},       {VK_OEM_4, 0x1A},
    {VK_OEM_6, 0x1B},      {VK_RETURN, 0x1C},    {VK_CONTROL, 0x1D},
    {VK_LCONTROL, 0x1D},   {VK_RCONTROL, 0x1D},  {VK_OEM_1, 0x27},
    {VK_OEM_7, 0x28},      {VK_OEM_3, 0x29},     {VK_SHIFT, 0x2A},
    {VK_LSHIFT, 0x2A},     {VK_OEM_5, 0x2B},     {VK_OEM_COMMA, 0x33},
    {VK_OEM_PERIOD, 0x34}, {VK_OEM_2, 0x35},     {VK_DIVIDE, 0x35},
    {VK_RSHIFT, 0x36},     {VK_MULTIPLY, 0x37},  {VK_SNAPSHOT, 0x37},
    {VK_MENU, 0x38},       {VK_LMENU, 0x38},     {VK_RMENU, 0x38},
    {VK_SPACE, 0x39},      {VK_CAPITAL, 0x3A},   {VK_NUMLOCK, 0x45},
    {VK_PAUSE, 0x45},      {VK_SCROLL, 0x46},    {VK_CANCEL, 0x46},
    {VK_HOME, 0x47},       {VK_UP, 0x48},        {VK_PRIOR, 0x49},
    {VK_SUBTRACT, 0x4A},   {VK_LEFT, 0x4B},      {VK_CLEAR, 0x4C},
    {VK_RIGHT, 0x4D},      {VK_ADD, 0x4E},       {VK_END, 0x4F},
    {VK_DOWN, 0x50},       {VK_NEXT, 0x51},      {VK_INSERT, 0x52},
    {VK_DELETE, 0x53},     {VK_DECIMAL, 0x53},   {VK_OEM_102, 0x56},
    {VK_LWIN, 0x5B},       {VK_RWIN, 0x5C},      {VK_APPS, 0x5D},
};

bool IsAltKey(WORD vk) {
  return vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU;
}

bool IsControlKey(WORD vk) {
  return vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL;
}

}  // namespace

VirtualKey VirtualKeyFromKeysym(unsigned long keysym) {
  VirtualKey key;
  if (keysym >= XK_a && keysym <= XK_z) {
    key.vk = static_cast<WORD>('A' + (keysym - XK_a));
  } else if (keysym >= XK_A && keysym <= XK_Z) {
    key.vk = static_cast<WORD>('A' + (keysym - XK_A));
  } else if (keysym >= XK_0 && keysym <= XK_9) {
    key.vk = static_cast<WORD>('0' + (keysym - XK_0));
  } else if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
    key.vk = static_cast<WORD>(VK_NUMPAD0 + (keysym - XK_KP_0));
  } else if (keysym >= XK_F1 && keysym < XK_F1 + kFunctionKeyCount) {
    key.vk = static_cast<WORD>(VK_F1 + (keysym - XK_F1));
  } else {
    for (const KeysymEntry& entry : kKeysyms) {
      if (entry.keysym == keysym) {
        key.vk = entry.vk;
        key.extended = entry.extended;
        break;
      }
    }
  }
  return key;
}

WORD SidedVirtualKeyFromKeysym(unsigned long keysym) {
  for (const SidedEntry& entry : kSidedKeysyms) {
    if (entry.keysym == keysym)
      return entry.vk;
  }
  return 0;
}

unsigned long KeysymFromVirtualKey(WORD vk, bool extended) {
  if (vk >= 'A' && vk <= 'Z')
    return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9')
    return XK_0 + (vk - '0');
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
    return XK_KP_0 + (vk - VK_NUMPAD0);
  if (vk >= VK_F1 && vk < VK_F1 + kFunctionKeyCount)
    return XK_F1 + (vk - VK_F1);
  for (const SidedEntry& entry : kSidedKeysyms) {
    if (entry.vk == vk)
      return entry.keysym;
  }
  for (const KeysymEntry& entry : kKeysyms) {
    if (entry.vk == vk && entry.extended == extended)
      return entry.keysym;
  }
  // The code exists only the other way (Escape is never extended, keypad
  // divide always is).
  for (const KeysymEntry& entry : kKeysyms) {
    if (entry.vk == vk)
      return entry.keysym;
  }
  return 0;
}

unsigned long KeypadKeysymForNumLock(unsigned long keysym,
                                     bool num_lock,
                                     bool shift_down) {
  if (num_lock == shift_down)
    return keysym;
  for (const KeypadPair& pair : kKeypadPairs) {
    if (pair.navigation == keysym)
      return pair.digit;
  }
  return keysym;
}

LPARAM KeyMessageLParam(unsigned scan_code,
                        bool extended,
                        bool alt_down,
                        bool previously_down,
                        bool key_up) {
  DWORD value = 1;
  value |= (static_cast<DWORD>(scan_code) & 0xFF) << 16;
  if (extended)
    value |= 1u << 24;
  if (alt_down)
    value |= 1u << 29;
  if (previously_down || key_up)
    value |= 1u << 30;
  if (key_up)
    value |= 1u << 31;
  // Through DWORD so bit 31 does not spread into the upper half of LPARAM.
  return static_cast<LPARAM>(value);
}

UINT KeyMessage(WORD vk, bool key_up, bool alt_down, bool control_down) {
  const bool alt = alt_down || (IsAltKey(vk) && !key_up);
  const bool control = control_down || (IsControlKey(vk) && !key_up);
  const bool system = !control && (alt || vk == VK_F10);
  if (system)
    return key_up ? WM_SYSKEYUP : WM_SYSKEYDOWN;
  return key_up ? WM_KEYUP : WM_KEYDOWN;
}

WORD MouseKeyStateFromXState(unsigned int state) {
  WORD mk = 0;
  if (state & ShiftMask)
    mk |= MK_SHIFT;
  if (state & ControlMask)
    mk |= MK_CONTROL;
  if (state & Button1Mask)
    mk |= MK_LBUTTON;
  if (state & Button2Mask)
    mk |= MK_MBUTTON;
  if (state & Button3Mask)
    mk |= MK_RBUTTON;
  return mk;
}

UINT ButtonMessage(unsigned int button, bool press) {
  switch (button) {
    case Button1:
      return press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case Button2:
      return press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    case Button3:
      return press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    default:
      return 0;
  }
}

bool WheelStepFromButton(unsigned int button, WheelStep* step) {
  WheelStep result;
  switch (button) {
    case 4:
      result = {false, WHEEL_DELTA};
      break;
    case 5:
      result = {false, -WHEEL_DELTA};
      break;
    case 6:
      result = {true, -WHEEL_DELTA};
      break;
    case 7:
      result = {true, WHEEL_DELTA};
      break;
    default:
      return false;
  }
  if (step)
    *step = result;
  return true;
}

WORD AdjustKeyStateForButton(WORD mk_state, unsigned int button, bool press) {
  WORD flag = 0;
  switch (button) {
    case 1:
      flag = MK_LBUTTON;
      break;
    case 2:
      flag = MK_MBUTTON;
      break;
    case 3:
      flag = MK_RBUTTON;
      break;
    case 8:
      flag = MK_XBUTTON1;
      break;
    case 9:
      flag = MK_XBUTTON2;
      break;
    default:
      return mk_state;
  }
  return static_cast<WORD>(press ? (mk_state | flag) : (mk_state & ~flag));
}

unsigned ScanCodeFromVirtualKey(WORD vk) {
  if (vk >= 'A' && vk <= 'Z')
    return kLetterScanCodes[vk - 'A'];
  // '1'..'9' are 0x02..0x0A and '0' follows them.
  if (vk == '0')
    return 0x0B;
  if (vk >= '1' && vk <= '9')
    return 0x02 + (vk - '1');
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
    return kNumpadScanCodes[vk - VK_NUMPAD0];
  if (vk >= VK_F1 && vk < VK_F1 + kFunctionKeyCount)
    return kFunctionScanCodes[vk - VK_F1];
  for (const ScanEntry& entry : kScanCodes) {
    if (entry.vk == vk)
      return entry.scan;
  }
  return 0;
}

}  // namespace win32
