// Pure mappings from X11 input (keysyms, button numbers, state masks) to the
// values of Windows input messages: virtual-key codes, scan codes, key lParam
// layout, mouse key-state flags and wheel steps. No X connection is used, so
// every function is safe to call from any thread.
#pragma once

#include "win32/base_types.h"

namespace win32 {

struct VirtualKey {
  WORD vk = 0;
  // Windows sets lParam bit 24 for keys that send an E0 prefix: the right-hand
  // Control and Alt, the navigation block, keypad Enter and divide, and so on.
  bool extended = false;
};

// The virtual key of an X keysym; pass the keycode's unshifted keysym (index
// 0). Letters give 'A'..'Z' in either case, digits '0'..'9'. The generic
// modifier codes are returned (VK_SHIFT, VK_CONTROL, VK_MENU); see
// SidedVirtualKeyFromKeysym for the left/right ones. Keypad keys give the
// navigation codes, not extended, for their XK_KP_Home.. keysyms and the
// VK_NUMPADn codes for XK_KP_0..; index 0 of a keypad keycode is the
// navigation keysym, so run it through KeypadKeysymForNumLock first. Unknown
// keysyms give vk 0.
VirtualKey VirtualKeyFromKeysym(unsigned long keysym);

// VK_LSHIFT/VK_RSHIFT, VK_LCONTROL/VK_RCONTROL or VK_LMENU/VK_RMENU for the
// modifier keysyms; 0 for every other keysym.
WORD SidedVirtualKeyFromKeysym(unsigned long keysym);

// A keysym that produces `vk`, for injecting input in tests and tools.
// `extended` picks between keys sharing a code (keypad Enter or Return, the
// keypad or the main navigation keys, right or left Control and Alt); a code
// that exists only one way is found whatever `extended` says. Letters give
// the lower-case keysym, as index 0 of a keycode holds. The sided modifier
// codes (VK_RCONTROL, ...) are accepted too. 0 when nothing produces `vk`.
unsigned long KeysymFromVirtualKey(WORD vk, bool extended);

// With NumLock on (and Shift up, which inverts it, as X does), the keypad
// navigation keysyms XK_KP_Home.. become the digit keysyms XK_KP_7.. and
// XK_KP_Delete becomes XK_KP_Decimal; any other keysym is returned unchanged.
unsigned long KeypadKeysymForNumLock(unsigned long keysym,
                                     bool num_lock,
                                     bool shift_down);

// The lParam of WM_KEYDOWN/WM_KEYUP/WM_SYSKEYDOWN/WM_SYSKEYUP: repeat count 1
// (bits 0-15), scan code (16-23), extended (24), Alt down (29), previous key
// state (30, always set for key up), transition (31, set for key up). The
// value is the 32-bit pattern, not sign-extended.
LPARAM KeyMessageLParam(unsigned scan_code,
                        bool extended,
                        bool alt_down,
                        bool previously_down,
                        bool key_up);

// WM_SYSKEYDOWN/WM_SYSKEYUP when Alt is down and Control is not, or for F10
// without Control; WM_KEYDOWN/WM_KEYUP otherwise. `alt_down`/`control_down`
// are the modifier state of the event (an X state mask, which is the state
// before the event); the press of an Alt or Control key counts that modifier
// as down, since Windows already has it down when the message is made.
UINT KeyMessage(WORD vk, bool key_up, bool alt_down, bool control_down);

// The MK_ flags for an X state mask: Shift, Control and buttons 1-3. X keeps
// no mask bits for buttons 8/9, so MK_XBUTTON1/2 are never set here.
WORD MouseKeyStateFromXState(unsigned int state);

// WM_LBUTTONDOWN/UP for X button 1, WM_MBUTTON.. for 2, WM_RBUTTON.. for 3;
// 0 for the wheel buttons and any other.
UINT ButtonMessage(unsigned int button, bool press);

struct WheelStep {
  bool horizontal;
  int delta;  // WHEEL_DELTA units; positive is up (vertical) or right.
};

// The wheel step of a wheel-button press: 4 up, 5 down, 6 left, 7 right.
// False (and `step` untouched) for any other button. `step` may be null.
bool WheelStepFromButton(unsigned int button, WheelStep* step);

// The MK_ state of a mouse message made for a press or release of `button`:
// X reports the state before the event, Windows after it, so the button's
// own flag is set on a press and cleared on a release. Buttons 8/9 use
// MK_XBUTTON1/2. Other buttons leave `mk_state` unchanged.
WORD AdjustKeyStateForButton(WORD mk_state, unsigned int button, bool press);

// The set-1 scan code of a virtual key (the byte after any E0 prefix), for
// lParam bits 16-23; 0 when unknown. Shared codes (VK_HOME for keypad and
// main Home, VK_RETURN for both Enters) have the same byte both ways. The
// generic VK_SHIFT gives left Shift's code; pass VK_RSHIFT for the right one.
unsigned ScanCodeFromVirtualKey(WORD vk);

}  // namespace win32
