// The engine's keyboard and mouse events in the form Input.dispatchKeyEvent
// and Input.dispatchMouseEvent take them.
//
// The program sends Windows-style key events: a virtual-key code, the
// WM_KEYDOWN lParam as the native code, modifier flags (with keypad and
// left/right flags for the keys that have twins) and, for KEYEVENT_CHAR, the
// UTF-16 character in |windows_key_code| and |character|. DevTools wants the
// DOM's names ("key" and "code"), a location and its own modifier bits.
// Printable keys are named as a US layout would name them unless the event
// carries the character. Pure functions, any thread.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_DOM_KEY_MAP_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_DOM_KEY_MAP_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/cef_types_wrappers.h"

namespace cef_internal {

// DevTools modifier bits.
enum DevToolsModifier {
  kDevToolsAlt = 1,
  kDevToolsCtrl = 2,
  kDevToolsMeta = 4,
  kDevToolsShift = 8,
};

// DOM KeyboardEvent.location values.
enum DomKeyLocation {
  kDomLocationStandard = 0,
  kDomLocationLeft = 1,
  kDomLocationRight = 2,
  kDomLocationNumpad = 3,
};

// The parameters of one Input.dispatchKeyEvent call.
struct DevToolsKeyEvent {
  // "rawKeyDown", "keyDown", "keyUp" or "char".
  std::string_view type;
  // DOM key value: "Enter", "ArrowLeft", "a", "A", "F5"; "Unidentified" for
  // a key we cannot name.
  std::string key;
  // DOM code: "KeyA", "Numpad5", "ShiftRight"; empty when unknown (and for
  // "char" events, which stand for no physical key).
  std::string_view code;
  int windows_virtual_key_code = 0;
  // Chromium on Windows reads this as a virtual key; ours is the lParam, so
  // the virtual key is passed here too.
  int native_virtual_key_code = 0;
  int location = kDomLocationStandard;
  int modifiers = 0;
  // UTF-8; set for "char" events only, so that a raw key-down followed by a
  // char types the character once.
  std::string text;
  std::string unmodified_text;
  // The key sits on the number pad (location 3).
  bool is_keypad = false;
  bool is_system_key = false;
  // A key-down of a key that was already down (lParam bit 30).
  bool auto_repeat = false;
};

// Event flags (cef_event_flags_t) to DevTools modifiers.
int DevToolsModifiersFromFlags(uint32_t flags);

DevToolsKeyEvent DevToolsKeyEventFromCef(const CefKeyEvent& event);

// The params object of Input.dispatchKeyEvent; text fields only when set.
nlohmann::json DevToolsKeyEventParams(const DevToolsKeyEvent& event);

// MBT_LEFT / MBT_MIDDLE / MBT_RIGHT to "left" / "middle" / "right"; "none"
// for anything else.
std::string_view DevToolsMouseButton(int button_type);

// The mouse-button flags of an event (left 16, middle 32, right 64) to the
// DevTools "buttons" bitmask (left 1, right 2, middle 4).
int DevToolsMouseButtons(uint32_t flags);

// Input.dispatchMouseEvent params for the engine's three mouse calls. The
// event's position is in view coordinates (DIP), as DevTools wants it.
// A press or release of |button_type| with the page's click count.
nlohmann::json DevToolsMouseClickParams(const CefMouseEvent& event,
                                        int button_type,
                                        bool mouse_up,
                                        int click_count);
// A move; the button held (if any) rides along so that drags select. A
// move that leaves the view goes to (-1, -1), outside every element, so
// the page sees the mouse leave.
nlohmann::json DevToolsMouseMoveParams(const CefMouseEvent& event,
                                       bool mouse_leave);
// A wheel turn. The engine's deltas are positive for wheel up / left, the
// page's for scrolling down / right, so both signs flip.
nlohmann::json DevToolsMouseWheelParams(const CefMouseEvent& event,
                                        int delta_x,
                                        int delta_y);

// Appends |c| as UTF-8; a lone surrogate appends U+FFFD.
void AppendUtf16UnitAsUtf8(char16_t c, std::string* out);

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_DOM_KEY_MAP_H_
