/*
 * Turns the mouse and key data of Windows messages, plus a keyboard-state reader, into the
 * engine's EVENTFLAG bit set. Held keys come from the high bit and lock keys from the low bit of
 * the reader's value, so tests can pass a fake keyboard instead of GetKeyState. Each function
 * starts from zero and only ORs flags in, so no flag clears another.
 */
#include "browser/osr/input_modifiers.h"

#include "internal/cef_browser_types.h"

namespace client {
namespace {

bool IsKeyDown(const KeyStateReader& key_state, int virtual_key) {
  return (key_state(virtual_key) & 0x8000) != 0;
}

bool IsKeyToggled(const KeyStateReader& key_state, int virtual_key) {
  return (key_state(virtual_key) & 0x0001) != 0;
}

}  // namespace

// Control, Shift and the mouse buttons come from the message's key-state word, which has no Alt
// bit. So Alt is the only modifier read from the keyboard, and a Shift held now but absent from
// wparam is not reported.
int GetCefMouseModifiers(WPARAM wparam, const KeyStateReader& key_state) {
  int modifiers = 0;
  if (wparam & MK_CONTROL)
    modifiers |= EVENTFLAG_CONTROL_DOWN;
  if (wparam & MK_SHIFT)
    modifiers |= EVENTFLAG_SHIFT_DOWN;
  if (IsKeyDown(key_state, VK_MENU))
    modifiers |= EVENTFLAG_ALT_DOWN;
  if (wparam & MK_LBUTTON)
    modifiers |= EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (wparam & MK_MBUTTON)
    modifiers |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (wparam & MK_RBUTTON)
    modifiers |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
  // Low bit set from GetKeyState indicates "toggled".
  if (IsKeyToggled(key_state, VK_NUMLOCK))
    modifiers |= EVENTFLAG_NUM_LOCK_ON;
  if (IsKeyToggled(key_state, VK_CAPITAL))
    modifiers |= EVENTFLAG_CAPS_LOCK_ON;
  return modifiers;
}

int GetCefKeyboardModifiers(WPARAM wparam, LPARAM lparam, const KeyStateReader& key_state) {
  int modifiers = 0;
  if (IsKeyDown(key_state, VK_SHIFT))
    modifiers |= EVENTFLAG_SHIFT_DOWN;
  if (IsKeyDown(key_state, VK_CONTROL))
    modifiers |= EVENTFLAG_CONTROL_DOWN;
  if (IsKeyDown(key_state, VK_MENU))
    modifiers |= EVENTFLAG_ALT_DOWN;
  if (IsKeyToggled(key_state, VK_NUMLOCK))
    modifiers |= EVENTFLAG_NUM_LOCK_ON;
  if (IsKeyToggled(key_state, VK_CAPITAL))
    modifiers |= EVENTFLAG_CAPS_LOCK_ON;

  // Bit 24 of a key message's lParam is the extended-key flag; the switch uses it to tell keypad
  // keys from their twins elsewhere on the keyboard.
  const bool extended = (lparam & (1 << 24)) != 0;
  switch (wparam) {
    case VK_RETURN:
      // The keypad's Enter is the extended one.
      if (extended)
        modifiers |= EVENTFLAG_IS_KEY_PAD;
      break;
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
      // The keypad's navigation keys are the ones that are not extended.
      if (!extended)
        modifiers |= EVENTFLAG_IS_KEY_PAD;
      break;
    case VK_NUMLOCK:
    case VK_NUMPAD0:
    case VK_NUMPAD1:
    case VK_NUMPAD2:
    case VK_NUMPAD3:
    case VK_NUMPAD4:
    case VK_NUMPAD5:
    case VK_NUMPAD6:
    case VK_NUMPAD7:
    case VK_NUMPAD8:
    case VK_NUMPAD9:
    case VK_DIVIDE:
    case VK_MULTIPLY:
    case VK_SUBTRACT:
    case VK_ADD:
    case VK_DECIMAL:
    case VK_CLEAR:
      modifiers |= EVENTFLAG_IS_KEY_PAD;
      break;
    // The generic code does not say which side was pressed, so the left key is checked first: with
    // both down only EVENTFLAG_IS_LEFT is set, and with neither reported down no side flag is set.
    // Control and Alt follow the same rule.
    case VK_SHIFT:
      if (IsKeyDown(key_state, VK_LSHIFT))
        modifiers |= EVENTFLAG_IS_LEFT;
      else if (IsKeyDown(key_state, VK_RSHIFT))
        modifiers |= EVENTFLAG_IS_RIGHT;
      break;
    case VK_CONTROL:
      if (IsKeyDown(key_state, VK_LCONTROL))
        modifiers |= EVENTFLAG_IS_LEFT;
      else if (IsKeyDown(key_state, VK_RCONTROL))
        modifiers |= EVENTFLAG_IS_RIGHT;
      break;
    case VK_MENU:
      if (IsKeyDown(key_state, VK_LMENU))
        modifiers |= EVENTFLAG_IS_LEFT;
      else if (IsKeyDown(key_state, VK_RMENU))
        modifiers |= EVENTFLAG_IS_RIGHT;
      break;
    // The Windows keys have their own side-specific codes, so no keyboard lookup is needed.
    case VK_LWIN:
      modifiers |= EVENTFLAG_IS_LEFT;
      break;
    case VK_RWIN:
      modifiers |= EVENTFLAG_IS_RIGHT;
      break;
  }
  return modifiers;
}

}  // namespace client
