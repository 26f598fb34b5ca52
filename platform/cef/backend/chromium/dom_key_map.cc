#include "backend/chromium/dom_key_map.h"

#include <cstddef>
#include <string>

#include "win32/text.h"

namespace cef_internal {

namespace {

// Event flags (cef_event_flags_t).
constexpr uint32_t kFlagCapsLock = 1 << 0;
constexpr uint32_t kFlagShift = 1 << 1;
constexpr uint32_t kFlagControl = 1 << 2;
constexpr uint32_t kFlagAlt = 1 << 3;
constexpr uint32_t kFlagLeftButton = 1 << 4;
constexpr uint32_t kFlagMiddleButton = 1 << 5;
constexpr uint32_t kFlagRightButton = 1 << 6;
constexpr uint32_t kFlagCommand = 1 << 7;
constexpr uint32_t kFlagKeyPad = 1 << 9;
constexpr uint32_t kFlagIsLeft = 1 << 10;
constexpr uint32_t kFlagIsRight = 1 << 11;

// The WM_KEYDOWN lParam that the program passes as the native code.
constexpr uint32_t kLParamExtended = 1u << 24;
constexpr uint32_t kLParamPreviousDown = 1u << 30;
constexpr int kScanCodeRightShift = 0x36;

// Windows virtual keys, the few that the code below names.
enum : int {
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,
  kVkClear = 0x0C,
  kVkPrior = 0x21,
  kVkNext = 0x22,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVkLWin = 0x5B,
  kVkRWin = 0x5C,
  kVkNumpad0 = 0x60,
  kVkNumpad9 = 0x69,
  kVkF1 = 0x70,
  kVkF24 = 0x87,
  kVkLShift = 0xA0,
  kVkRShift = 0xA1,
  kVkLControl = 0xA2,
  kVkRControl = 0xA3,
  kVkLMenu = 0xA4,
  kVkRMenu = 0xA5,
};

// A key whose name does not depend on the layout. |numpad_code| is the
// code when the keypad flag says the key sits on the number pad (the
// navigation keys double as keypad digits with Num Lock off).
struct NamedKey {
  int vk;
  std::string_view key;
  std::string_view code;
  std::string_view numpad_code;
};

constexpr NamedKey kNamedKeys[] = {
    {0x03, "Cancel", "Abort", ""},
    {0x08, "Backspace", "Backspace", ""},
    {0x09, "Tab", "Tab", ""},
    {kVkClear, "Clear", "NumpadClear", "Numpad5"},
    {kVkReturn, "Enter", "Enter", "NumpadEnter"},
    {0x13, "Pause", "Pause", ""},
    {0x14, "CapsLock", "CapsLock", ""},
    {0x15, "KanaMode", "KanaMode", ""},
    {0x17, "JunjaMode", "", ""},
    {0x18, "FinalMode", "", ""},
    {0x19, "KanjiMode", "Lang2", ""},
    {0x1B, "Escape", "Escape", ""},
    {0x1C, "Convert", "Convert", ""},
    {0x1D, "NonConvert", "NonConvert", ""},
    {0x1E, "Accept", "", ""},
    {0x1F, "ModeChange", "", ""},
    {kVkPrior, "PageUp", "PageUp", "Numpad9"},
    {kVkNext, "PageDown", "PageDown", "Numpad3"},
    {kVkEnd, "End", "End", "Numpad1"},
    {kVkHome, "Home", "Home", "Numpad7"},
    {kVkLeft, "ArrowLeft", "ArrowLeft", "Numpad4"},
    {kVkUp, "ArrowUp", "ArrowUp", "Numpad8"},
    {kVkRight, "ArrowRight", "ArrowRight", "Numpad6"},
    {kVkDown, "ArrowDown", "ArrowDown", "Numpad2"},
    {0x29, "Select", "Select", ""},
    {0x2A, "Print", "", ""},
    {0x2B, "Execute", "", ""},
    {0x2C, "PrintScreen", "PrintScreen", ""},
    {kVkInsert, "Insert", "Insert", "Numpad0"},
    {kVkDelete, "Delete", "Delete", "NumpadDecimal"},
    {0x2F, "Help", "Help", ""},
    {0x5D, "ContextMenu", "ContextMenu", ""},
    {0x5F, "Standby", "Sleep", ""},
    {0x90, "NumLock", "NumLock", ""},
    {0x91, "ScrollLock", "ScrollLock", ""},
    {0xA6, "BrowserBack", "BrowserBack", ""},
    {0xA7, "BrowserForward", "BrowserForward", ""},
    {0xA8, "BrowserRefresh", "BrowserRefresh", ""},
    {0xA9, "BrowserStop", "BrowserStop", ""},
    {0xAA, "BrowserSearch", "BrowserSearch", ""},
    {0xAB, "BrowserFavorites", "BrowserFavorites", ""},
    {0xAC, "BrowserHome", "BrowserHome", ""},
    {0xAD, "AudioVolumeMute", "AudioVolumeMute", ""},
    {0xAE, "AudioVolumeDown", "AudioVolumeDown", ""},
    {0xAF, "AudioVolumeUp", "AudioVolumeUp", ""},
    {0xB0, "MediaTrackNext", "MediaTrackNext", ""},
    {0xB1, "MediaTrackPrevious", "MediaTrackPrevious", ""},
    {0xB2, "MediaStop", "MediaStop", ""},
    {0xB3, "MediaPlayPause", "MediaPlayPause", ""},
    {0xB4, "LaunchMail", "LaunchMail", ""},
    {0xB5, "LaunchMediaPlayer", "MediaSelect", ""},
    {0xB6, "LaunchApplication1", "LaunchApp1", ""},
    {0xB7, "LaunchApplication2", "LaunchApp2", ""},
    {0xE5, "Process", "", ""},
    {0xF6, "Attn", "", ""},
    {0xFA, "Play", "", ""},
    {0xFB, "ZoomToggle", "", ""},
};

// A key that types a character: its US-layout characters without and with
// Shift. Letters and top-row digits are handled apart.
struct PrintableKey {
  int vk;
  char plain;
  char shifted;
  std::string_view code;
  bool numpad;
};

constexpr PrintableKey kPrintableKeys[] = {
    {0x20, ' ', ' ', "Space", false},
    {0x6A, '*', '*', "NumpadMultiply", true},
    {0x6B, '+', '+', "NumpadAdd", true},
    {0x6C, ',', ',', "NumpadComma", true},
    {0x6D, '-', '-', "NumpadSubtract", true},
    {0x6E, '.', '.', "NumpadDecimal", true},
    {0x6F, '/', '/', "NumpadDivide", true},
    {0xBA, ';', ':', "Semicolon", false},
    {0xBB, '=', '+', "Equal", false},
    {0xBC, ',', '<', "Comma", false},
    {0xBD, '-', '_', "Minus", false},
    {0xBE, '.', '>', "Period", false},
    {0xBF, '/', '?', "Slash", false},
    {0xC0, '`', '~', "Backquote", false},
    {0xDB, '[', '{', "BracketLeft", false},
    {0xDC, '\\', '|', "Backslash", false},
    {0xDD, ']', '}', "BracketRight", false},
    {0xDE, '\'', '"', "Quote", false},
    {0xE2, '\\', '|', "IntlBackslash", false},
};

constexpr std::string_view kLetterCodes[] = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
    "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
    "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
constexpr std::string_view kDigitCodes[] = {
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
    "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"};
constexpr std::string_view kNumpadCodes[] = {
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
    "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9"};
constexpr char kShiftedDigits[] = ")!@#$%^&*(";
constexpr std::string_view kFunctionKeys[] = {
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
    "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
    "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};

bool IsSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// A character that names a printable key: not a control character.
bool IsPrintable(char16_t c) {
  return c >= 0x20 && c != 0x7F && !IsSurrogate(c);
}

// Which of a pair of modifier keys was pressed: the generic virtual keys
// rely on the event's flags, else on the lParam (scan code 0x36 is the
// right Shift, the extended bit marks the right Ctrl and Alt), else left.
bool IsRightSide(int vk, uint32_t flags, uint32_t lparam) {
  switch (vk) {
    case kVkRShift:
    case kVkRControl:
    case kVkRMenu:
    case kVkRWin:
      return true;
    case kVkLShift:
    case kVkLControl:
    case kVkLMenu:
    case kVkLWin:
      return false;
  }
  if (flags & kFlagIsRight)
    return true;
  if (flags & kFlagIsLeft)
    return false;
  if (vk == kVkShift)
    return ((lparam >> 16) & 0xFF) == kScanCodeRightShift;
  return (lparam & kLParamExtended) != 0;
}

// Fills key, code, location and the virtual key of a modifier key; false
// for any other key.
bool MapModifierKey(int vk,
                    uint32_t flags,
                    uint32_t lparam,
                    DevToolsKeyEvent* out) {
  std::string_view key, left, right;
  int generic_vk = vk;
  switch (vk) {
    case kVkShift:
    case kVkLShift:
    case kVkRShift:
      key = "Shift", left = "ShiftLeft", right = "ShiftRight";
      generic_vk = kVkShift;
      break;
    case kVkControl:
    case kVkLControl:
    case kVkRControl:
      key = "Control", left = "ControlLeft", right = "ControlRight";
      generic_vk = kVkControl;
      break;
    case kVkMenu:
    case kVkLMenu:
    case kVkRMenu:
      key = "Alt", left = "AltLeft", right = "AltRight";
      generic_vk = kVkMenu;
      break;
    case kVkLWin:
    case kVkRWin:
      key = "Meta", left = "MetaLeft", right = "MetaRight";
      break;
    default:
      return false;
  }
  bool is_right = IsRightSide(vk, flags, lparam);
  out->key = std::string(key);
  out->code = is_right ? right : left;
  out->location = is_right ? kDomLocationRight : kDomLocationLeft;
  out->windows_virtual_key_code = generic_vk;
  return true;
}

// Fills key and code of a key-down or key-up (not char) event.
void MapKey(const CefKeyEvent& event, DevToolsKeyEvent* out) {
  const int vk = event.windows_key_code;
  const uint32_t flags = event.modifiers;
  const uint32_t lparam = static_cast<uint32_t>(event.native_key_code);
  const bool shift = (flags & kFlagShift) != 0;
  const bool keypad_flag = (flags & kFlagKeyPad) != 0;
  // The character, when the event carries one, names a printable key
  // better than a guess from the US layout.
  const bool has_char = IsPrintable(event.character);

  if (MapModifierKey(vk, flags, lparam, out))
    return;

  if (vk >= 'A' && vk <= 'Z') {
    bool upper = shift != ((flags & kFlagCapsLock) != 0);
    char c = static_cast<char>(upper ? vk : vk - 'A' + 'a');
    out->key = std::string(1, c);
    out->code = kLetterCodes[vk - 'A'];
  } else if (vk >= '0' && vk <= '9') {
    out->key = std::string(
        1, shift ? kShiftedDigits[vk - '0'] : static_cast<char>(vk));
    out->code = kDigitCodes[vk - '0'];
  } else if (vk >= kVkNumpad0 && vk <= kVkNumpad9) {
    out->key = std::string(1, static_cast<char>('0' + vk - kVkNumpad0));
    out->code = kNumpadCodes[vk - kVkNumpad0];
    out->location = kDomLocationNumpad;
  } else if (vk >= kVkF1 && vk <= kVkF24) {
    out->key = std::string(kFunctionKeys[vk - kVkF1]);
    out->code = kFunctionKeys[vk - kVkF1];
    return;
  } else {
    for (const PrintableKey& p : kPrintableKeys) {
      if (p.vk != vk)
        continue;
      out->key = std::string(1, shift ? p.shifted : p.plain);
      out->code = p.code;
      if (p.numpad)
        out->location = kDomLocationNumpad;
      if (has_char) {
        out->key.clear();
        AppendUtf16UnitAsUtf8(event.character, &out->key);
      }
      return;
    }
    for (const NamedKey& n : kNamedKeys) {
      if (n.vk != vk)
        continue;
      out->key = std::string(n.key);
      // The keypad's Enter has the extended bit; with the flag missing
      // the lParam still tells the two apart.
      bool on_keypad =
          keypad_flag || (vk == kVkReturn && (lparam & kLParamExtended));
      if (on_keypad && !n.numpad_code.empty()) {
        out->code = n.numpad_code;
        out->location = kDomLocationNumpad;
      } else {
        out->code = n.code;
      }
      return;
    }
    out->key = "Unidentified";
    out->code = {};
    return;
  }
  if (has_char) {
    out->key.clear();
    AppendUtf16UnitAsUtf8(event.character, &out->key);
  }
}

// The DOM key of a typed character: itself when printable, the name of the
// key that types it for the usual control characters.
std::string CharKey(char16_t c) {
  switch (c) {
    case 0x08:
      return "Backspace";
    case 0x09:
      return "Tab";
    case 0x0A:
    case 0x0D:
      return "Enter";
    case 0x1B:
      return "Escape";
  }
  std::string key;
  if (IsPrintable(c))
    AppendUtf16UnitAsUtf8(c, &key);
  else
    key = "Unidentified";
  return key;
}

}  // namespace

void AppendUtf16UnitAsUtf8(char16_t c, std::string* out) {
  // The shared converter makes a lone surrogate U+FFFD.
  out->append(win32::Utf16ToUtf8(std::u16string(1, c)));
}

int DevToolsModifiersFromFlags(uint32_t flags) {
  int m = 0;
  if (flags & kFlagAlt)
    m |= kDevToolsAlt;
  if (flags & kFlagControl)
    m |= kDevToolsCtrl;
  if (flags & kFlagCommand)
    m |= kDevToolsMeta;
  if (flags & kFlagShift)
    m |= kDevToolsShift;
  return m;
}

DevToolsKeyEvent DevToolsKeyEventFromCef(const CefKeyEvent& event) {
  DevToolsKeyEvent out;
  out.modifiers = DevToolsModifiersFromFlags(event.modifiers);
  out.windows_virtual_key_code = event.windows_key_code;
  out.is_system_key = event.is_system_key != 0;
  out.is_keypad = (event.modifiers & kFlagKeyPad) != 0;

  if (event.type == KEYEVENT_CHAR) {
    // A char event stands for the character only: its "key code" is the
    // character itself, and it has no physical key.
    out.type = "char";
    out.key = CharKey(event.character);
    AppendUtf16UnitAsUtf8(event.character, &out.text);
    char16_t unmodified = event.unmodified_character
                              ? event.unmodified_character
                              : event.character;
    AppendUtf16UnitAsUtf8(unmodified, &out.unmodified_text);
    if (out.is_keypad)
      out.location = kDomLocationNumpad;
    out.native_virtual_key_code = out.windows_virtual_key_code;
    return out;
  }

  switch (event.type) {
    case KEYEVENT_KEYDOWN:
      out.type = "keyDown";
      break;
    case KEYEVENT_KEYUP:
      out.type = "keyUp";
      break;
    default:
      out.type = "rawKeyDown";
      break;
  }
  MapKey(event, &out);
  if (event.type != KEYEVENT_KEYUP)
    out.auto_repeat = (static_cast<uint32_t>(event.native_key_code) &
                       kLParamPreviousDown) != 0;
  if (out.is_keypad && out.location == kDomLocationStandard)
    out.location = kDomLocationNumpad;
  // Keypad keys known by their virtual key or lParam count as keypad keys
  // even when the flag is missing.
  out.is_keypad = out.location == kDomLocationNumpad;
  out.native_virtual_key_code = out.windows_virtual_key_code;
  return out;
}

std::string_view DevToolsMouseButton(int button_type) {
  switch (button_type) {
    case MBT_LEFT:
      return "left";
    case MBT_MIDDLE:
      return "middle";
    case MBT_RIGHT:
      return "right";
  }
  return "none";
}

nlohmann::json DevToolsKeyEventParams(const DevToolsKeyEvent& event) {
  nlohmann::json params = {
      {"type", event.type},
      {"modifiers", event.modifiers},
      {"key", event.key},
      {"code", event.code},
      {"windowsVirtualKeyCode", event.windows_virtual_key_code},
      {"nativeVirtualKeyCode", event.native_virtual_key_code},
      {"location", event.location},
      {"isKeypad", event.is_keypad},
      {"isSystemKey", event.is_system_key},
      {"autoRepeat", event.auto_repeat},
  };
  if (!event.text.empty())
    params["text"] = event.text;
  if (!event.unmodified_text.empty())
    params["unmodifiedText"] = event.unmodified_text;
  return params;
}

namespace {

// The button a move carries: the first one held, as Chromium reports it.
std::string_view HeldButton(uint32_t flags) {
  if (flags & kFlagLeftButton)
    return "left";
  if (flags & kFlagMiddleButton)
    return "middle";
  if (flags & kFlagRightButton)
    return "right";
  return "none";
}

nlohmann::json MouseParams(std::string_view type,
                           const CefMouseEvent& event,
                           std::string_view button) {
  return {
      {"type", type},
      {"x", event.x},
      {"y", event.y},
      {"modifiers", DevToolsModifiersFromFlags(event.modifiers)},
      {"button", button},
      {"buttons", DevToolsMouseButtons(event.modifiers)},
  };
}

}  // namespace

nlohmann::json DevToolsMouseClickParams(const CefMouseEvent& event,
                                        int button_type,
                                        bool mouse_up,
                                        int click_count) {
  nlohmann::json params =
      MouseParams(mouse_up ? "mouseReleased" : "mousePressed", event,
                  DevToolsMouseButton(button_type));
  params["clickCount"] = click_count;
  return params;
}

nlohmann::json DevToolsMouseMoveParams(const CefMouseEvent& event,
                                       bool mouse_leave) {
  nlohmann::json params =
      MouseParams("mouseMoved", event, HeldButton(event.modifiers));
  if (mouse_leave) {
    params["x"] = -1;
    params["y"] = -1;
  }
  return params;
}

nlohmann::json DevToolsMouseWheelParams(const CefMouseEvent& event,
                                        int delta_x,
                                        int delta_y) {
  nlohmann::json params = MouseParams("mouseWheel", event, "none");
  params["deltaX"] = -delta_x;
  params["deltaY"] = -delta_y;
  return params;
}

int DevToolsMouseButtons(uint32_t flags) {
  int buttons = 0;
  if (flags & kFlagLeftButton)
    buttons |= 1;
  if (flags & kFlagRightButton)
    buttons |= 2;
  if (flags & kFlagMiddleButton)
    buttons |= 4;
  return buttons;
}

}  // namespace cef_internal
