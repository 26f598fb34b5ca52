/*
 * Checks the translation of key and mouse events into DevTools parameters. Each case builds a
 * CefKeyEvent or CefMouseEvent as the program would send it, passes it through
 * DevToolsKeyEventFromCef or one of the mouse builders, and compares the DOM key, code, location,
 * virtual key or whole JSON object with what is expected. One table of key rows drives a loop that
 * tests a raw key-down and then a key-up of the same event. Separate tables cover char events,
 * modifier bits and mouse buttons. Worked cases cover the final params objects. Each test builds
 * its own events, so no state is shared between them.
 */
#include "backend/chromium/dom_key_map.h"

#include <windows.h>

#include "gtest/gtest.h"

namespace cef_internal {
namespace {

// Short names for the event flags, so that each table row fits on one or two lines.
constexpr uint32_t kShift = EVENTFLAG_SHIFT_DOWN;
constexpr uint32_t kCtrl = EVENTFLAG_CONTROL_DOWN;
constexpr uint32_t kAlt = EVENTFLAG_ALT_DOWN;
constexpr uint32_t kPad = EVENTFLAG_IS_KEY_PAD;
constexpr uint32_t kLeft = EVENTFLAG_IS_LEFT;
constexpr uint32_t kRight = EVENTFLAG_IS_RIGHT;

// The lParam of a key message: scan code and the extended-key bit.
int LParam(int scan, bool extended = false) {
  // Bits 16 to 23 hold the scan code, bit 24 is the extended-key flag, and the low word is a
  // repeat count of 1. For example, LParam(0x1D, true) is 0x011D0001. Bit 30 stays clear, so an
  // event built this way is no auto-repeat unless a test ORs that bit in.
  return (scan << 16) | (extended ? 1 << 24 : 0) | 1;
}

// One row of the key table. An lparam of 0 gives no scan code and no extended bit, so those rows
// test naming from the virtual key and flags alone. sent_vk differs from vk only for the sided
// Shift, Control and Alt keys: VK_LSHIFT goes out as VK_SHIFT, while VK_LWIN and VK_RWIN keep
// their own codes.
struct KeyCase {
  const char* what;
  int vk;
  uint32_t flags;
  int lparam;
  char16_t character;  // As the event carries it; 0 for none.
  const char* key;
  const char* code;
  int location;
  int sent_vk;  // The virtual key DevTools gets.
};

// Several rows pin fallbacks. "shift by nothing" shows that a Shift with no side flag and no scan
// code is named left. "numpad 0 no flag" and "numpad + no flag" get location 3 from the virtual
// key alone. A carried character overrides the US name ('Q' with U+00E4 gives that letter), but
// the Ctrl+C control character 0x03 does not, so the key stays "c". 0xFF yields "Unidentified"
// with an empty code.
const KeyCase kKeyCases[] = {
    // Letters: case from Shift and Caps Lock; Ctrl does not change the key.
    {"a", 'A', 0, LParam(0x1E), 0, "a", "KeyA", 0, 'A'},
    {"shift a", 'A', kShift, LParam(0x1E), 0, "A", "KeyA", 0, 'A'},
    {"caps z", 'Z', EVENTFLAG_CAPS_LOCK_ON, 0, 0, "Z", "KeyZ", 0, 'Z'},
    {"caps shift q", 'Q', EVENTFLAG_CAPS_LOCK_ON | kShift, 0, 0, "q", "KeyQ", 0,
     'Q'},
    {"ctrl c", 'C', kCtrl, 0, 0x03, "c", "KeyC", 0, 'C'},
    {"a with its character", 'A', 0, 0, u'a', "a", "KeyA", 0, 'A'},
    {"layout character", 'Q', 0, 0, u'\u00e4', "\xc3\xa4", "KeyQ", 0, 'Q'},
    // Top-row digits.
    {"1", '1', 0, 0, 0, "1", "Digit1", 0, '1'},
    {"shift 1", '1', kShift, 0, 0, "!", "Digit1", 0, '1'},
    {"shift 0", '0', kShift, 0, 0, ")", "Digit0", 0, '0'},
    // Keypad digits and operators, with and without the keypad flag.
    {"numpad 5", VK_NUMPAD5, kPad, 0, 0, "5", "Numpad5", 3, VK_NUMPAD5},
    {"numpad 0 no flag", VK_NUMPAD0, 0, 0, 0, "0", "Numpad0", 3, VK_NUMPAD0},
    {"numpad *", VK_MULTIPLY, kPad, 0, 0, "*", "NumpadMultiply", 3,
     VK_MULTIPLY},
    {"numpad + no flag", VK_ADD, 0, 0, 0, "+", "NumpadAdd", 3, VK_ADD},
    {"numpad -", VK_SUBTRACT, kPad, 0, 0, "-", "NumpadSubtract", 3,
     VK_SUBTRACT},
    {"numpad .", VK_DECIMAL, kPad, 0, 0, ".", "NumpadDecimal", 3, VK_DECIMAL},
    {"numpad /", VK_DIVIDE, kPad, 0, 0, "/", "NumpadDivide", 3, VK_DIVIDE},
    // Keypad keys with Num Lock off: the navigation key on the pad.
    {"numpad home", VK_HOME, kPad, 0, 0, "Home", "Numpad7", 3, VK_HOME},
    {"numpad left", VK_LEFT, kPad, 0, 0, "ArrowLeft", "Numpad4", 3, VK_LEFT},
    {"numpad clear", VK_CLEAR, kPad, 0, 0, "Clear", "Numpad5", 3, VK_CLEAR},
    {"numpad insert", VK_INSERT, kPad, 0, 0, "Insert", "Numpad0", 3, VK_INSERT},
    {"numpad delete", VK_DELETE, kPad, 0, 0, "Delete", "NumpadDecimal", 3,
     VK_DELETE},
    {"numpad page down", VK_NEXT, kPad, 0, 0, "PageDown", "Numpad3", 3,
     VK_NEXT},
    // Navigation keys.
    {"home", VK_HOME, 0, LParam(0x47, true), 0, "Home", "Home", 0, VK_HOME},
    {"end", VK_END, 0, 0, 0, "End", "End", 0, VK_END},
    {"page up", VK_PRIOR, 0, 0, 0, "PageUp", "PageUp", 0, VK_PRIOR},
    {"page down", VK_NEXT, 0, 0, 0, "PageDown", "PageDown", 0, VK_NEXT},
    {"left", VK_LEFT, 0, 0, 0, "ArrowLeft", "ArrowLeft", 0, VK_LEFT},
    {"up", VK_UP, 0, 0, 0, "ArrowUp", "ArrowUp", 0, VK_UP},
    {"right", VK_RIGHT, 0, 0, 0, "ArrowRight", "ArrowRight", 0, VK_RIGHT},
    {"down", VK_DOWN, 0, 0, 0, "ArrowDown", "ArrowDown", 0, VK_DOWN},
    {"insert", VK_INSERT, 0, 0, 0, "Insert", "Insert", 0, VK_INSERT},
    {"delete", VK_DELETE, 0, 0, 0, "Delete", "Delete", 0, VK_DELETE},
    // Function keys.
    {"F1", VK_F1, 0, 0, 0, "F1", "F1", 0, VK_F1},
    {"F5", VK_F5, 0, 0, 0, "F5", "F5", 0, VK_F5},
    {"F12", VK_F12, kShift, 0, 0, "F12", "F12", 0, VK_F12},
    {"F24", VK_F1 + 23, 0, 0, 0, "F24", "F24", 0, VK_F1 + 23},
    // Modifier keys: the side from the flags, else from the lParam.
    {"shift left", VK_SHIFT, kShift | kLeft, 0, 0, "Shift", "ShiftLeft", 1,
     VK_SHIFT},
    {"shift right", VK_SHIFT, kShift | kRight, 0, 0, "Shift", "ShiftRight", 2,
     VK_SHIFT},
    {"shift right by scan code", VK_SHIFT, kShift, LParam(0x36), 0, "Shift",
     "ShiftRight", 2, VK_SHIFT},
    {"shift by nothing", VK_SHIFT, kShift, 0, 0, "Shift", "ShiftLeft", 1,
     VK_SHIFT},
    {"lshift", VK_LSHIFT, 0, 0, 0, "Shift", "ShiftLeft", 1, VK_SHIFT},
    {"rshift", VK_RSHIFT, 0, 0, 0, "Shift", "ShiftRight", 2, VK_SHIFT},
    {"ctrl left", VK_CONTROL, kCtrl | kLeft, LParam(0x1D), 0, "Control",
     "ControlLeft", 1, VK_CONTROL},
    {"ctrl right", VK_CONTROL, kCtrl | kRight, LParam(0x1D, true), 0, "Control",
     "ControlRight", 2, VK_CONTROL},
    {"ctrl right by extended bit", VK_CONTROL, kCtrl, LParam(0x1D, true), 0,
     "Control", "ControlRight", 2, VK_CONTROL},
    {"rcontrol", VK_RCONTROL, 0, 0, 0, "Control", "ControlRight", 2,
     VK_CONTROL},
    {"alt left", VK_MENU, kAlt | kLeft, 0, 0, "Alt", "AltLeft", 1, VK_MENU},
    {"alt right", VK_MENU, kAlt | kRight, 0, 0, "Alt", "AltRight", 2, VK_MENU},
    {"lmenu", VK_LMENU, 0, 0, 0, "Alt", "AltLeft", 1, VK_MENU},
    {"left windows", VK_LWIN, kLeft, 0, 0, "Meta", "MetaLeft", 1, VK_LWIN},
    {"right windows", VK_RWIN, kRight, 0, 0, "Meta", "MetaRight", 2, VK_RWIN},
    // Enter and the keypad's Enter.
    {"enter", VK_RETURN, 0, LParam(0x1C), 0, "Enter", "Enter", 0, VK_RETURN},
    {"keypad enter", VK_RETURN, kPad, LParam(0x1C, true), 0, "Enter",
     "NumpadEnter", 3, VK_RETURN},
    {"keypad enter by extended bit", VK_RETURN, 0, LParam(0x1C, true), 0,
     "Enter", "NumpadEnter", 3, VK_RETURN},
    // Editing and others.
    {"escape", VK_ESCAPE, 0, 0, 0, "Escape", "Escape", 0, VK_ESCAPE},
    {"tab", VK_TAB, 0, 0, 0, "Tab", "Tab", 0, VK_TAB},
    {"shift tab", VK_TAB, kShift, 0, 0, "Tab", "Tab", 0, VK_TAB},
    {"backspace", VK_BACK, 0, 0, 0, "Backspace", "Backspace", 0, VK_BACK},
    {"space", VK_SPACE, 0, 0, 0, " ", "Space", 0, VK_SPACE},
    {"caps lock", VK_CAPITAL, 0, 0, 0, "CapsLock", "CapsLock", 0, VK_CAPITAL},
    {"num lock", VK_NUMLOCK, kPad, 0, 0, "NumLock", "NumLock", 3, VK_NUMLOCK},
    {"context menu", VK_APPS, 0, 0, 0, "ContextMenu", "ContextMenu", 0,
     VK_APPS},
    {"print screen", VK_SNAPSHOT, 0, 0, 0, "PrintScreen", "PrintScreen", 0,
     VK_SNAPSHOT},
    {"pause", VK_PAUSE, 0, 0, 0, "Pause", "Pause", 0, VK_PAUSE},
    {"browser back", 0xA6, 0, 0, 0, "BrowserBack", "BrowserBack", 0, 0xA6},
    {"unknown", 0xFF, 0, 0, 0, "Unidentified", "", 0, 0xFF},
    // Punctuation on a US layout, plain and shifted.
    {";", VK_OEM_1, 0, 0, 0, ";", "Semicolon", 0, VK_OEM_1},
    {":", VK_OEM_1, kShift, 0, 0, ":", "Semicolon", 0, VK_OEM_1},
    {"=", VK_OEM_PLUS, 0, 0, 0, "=", "Equal", 0, VK_OEM_PLUS},
    {"+", VK_OEM_PLUS, kShift, 0, 0, "+", "Equal", 0, VK_OEM_PLUS},
    {",", VK_OEM_COMMA, 0, 0, 0, ",", "Comma", 0, VK_OEM_COMMA},
    {"_", VK_OEM_MINUS, kShift, 0, 0, "_", "Minus", 0, VK_OEM_MINUS},
    {".", VK_OEM_PERIOD, 0, 0, 0, ".", "Period", 0, VK_OEM_PERIOD},
    {"?", VK_OEM_2, kShift, 0, 0, "?", "Slash", 0, VK_OEM_2},
    {"`", VK_OEM_3, 0, 0, 0, "`", "Backquote", 0, VK_OEM_3},
    {"{", VK_OEM_4, kShift, 0, 0, "{", "BracketLeft", 0, VK_OEM_4},
    {"backslash", VK_OEM_5, 0, 0, 0, "\\", "Backslash", 0, VK_OEM_5},
    {"]", VK_OEM_6, 0, 0, 0, "]", "BracketRight", 0, VK_OEM_6},
    {"quote", VK_OEM_7, kShift, 0, 0, "\"", "Quote", 0, VK_OEM_7},
    {"punctuation by character", VK_OEM_1, 0, 0, u'\u00f6', "\xc3\xb6",
     "Semicolon", 0, VK_OEM_1},
};

TEST(DomKeyMapTest, KeyDownNamesEveryFamily) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.what);
    CefKeyEvent event;
    event.type = KEYEVENT_RAWKEYDOWN;
    event.windows_key_code = c.vk;
    event.native_key_code = c.lparam;
    event.modifiers = c.flags;
    event.character = c.character;
    // Only the type changes before the key-up call below; every other field is reused. This shows
    // that naming does not depend on the event type.
    DevToolsKeyEvent out = DevToolsKeyEventFromCef(event);
    EXPECT_EQ("rawKeyDown", out.type);
    EXPECT_EQ(c.key, out.key);
    EXPECT_EQ(c.code, out.code);
    EXPECT_EQ(c.location, out.location);
    EXPECT_EQ(c.sent_vk, out.windows_virtual_key_code);
    // The native field gets the virtual key, never the lParam passed in native_key_code. The
    // "home" row sends LParam(0x47, true), yet it expects VK_HOME in both fields.
    EXPECT_EQ(c.sent_vk, out.native_virtual_key_code);
    // Only char events type text.
    EXPECT_TRUE(out.text.empty());
    // is_keypad follows location 3 exactly, including rows that lack kPad, such as "keypad enter
    // by extended bit".
    EXPECT_EQ(c.location == 3, out.is_keypad);

    // Key-up names the key the same way.
    event.type = KEYEVENT_KEYUP;
    DevToolsKeyEvent up = DevToolsKeyEventFromCef(event);
    EXPECT_EQ("keyUp", up.type);
    EXPECT_EQ(out.key, up.key);
    EXPECT_EQ(out.code, up.code);
    EXPECT_EQ(out.location, up.location);
  }
}

// One event object is mutated step by step, so each expectation also depends on the fields set
// before it.
TEST(DomKeyMapTest, EventTypesAndRepeat) {
  CefKeyEvent event;
  event.windows_key_code = 'A';
  event.type = KEYEVENT_KEYDOWN;
  EXPECT_EQ("keyDown", DevToolsKeyEventFromCef(event).type);
  EXPECT_FALSE(DevToolsKeyEventFromCef(event).auto_repeat);
  // lParam bit 30: the key was already down.
  event.native_key_code = LParam(0x1E) | (1 << 30);
  EXPECT_TRUE(DevToolsKeyEventFromCef(event).auto_repeat);
  // The bit-30 lParam is still set here, so a false result shows that repeat is reported only for
  // key-downs.
  event.type = KEYEVENT_KEYUP;
  EXPECT_FALSE(DevToolsKeyEventFromCef(event).auto_repeat);
  event.type = KEYEVENT_RAWKEYDOWN;
  // is_system_key is copied through unchanged.
  event.is_system_key = 1;
  EXPECT_TRUE(DevToolsKeyEventFromCef(event).is_system_key);
}

// For char events, the key name comes from the character. Carriage return, tab, 0x08 and 0x1B
// become Enter, Tab, Backspace and Escape, while another control character such as 0x01 gives
// "Unidentified". A lone surrogate gives "Unidentified" as the key and U+FFFD as the text. An
// unmodified character of 0 falls back to the character, so "no unmodified" expects "x".
TEST(DomKeyMapTest, CharEventsCarryText) {
  struct Case {
    const char* what;
    char16_t character;
    char16_t unmodified;
    uint32_t flags;
    const char* key;
    const char* text;
    const char* unmodified_text;
    int location;
  } cases[] = {
      {"a", u'a', u'a', 0, "a", "a", "a", 0},
      {"shift A", u'A', u'a', kShift, "A", "A", "a", 0},
      {"no unmodified", u'x', 0, 0, "x", "x", "x", 0},
      {"enter", u'\r', u'\r', 0, "Enter", "\r", "\r", 0},
      {"keypad enter", u'\r', u'\r', kPad, "Enter", "\r", "\r", 3},
      {"keypad digit", u'7', u'7', kPad, "7", "7", "7", 3},
      {"tab", u'\t', u'\t', 0, "Tab", "\t", "\t", 0},
      {"backspace", 0x08, 0x08, 0, "Backspace", "\x08", "\x08", 0},
      {"escape", 0x1B, 0x1B, 0, "Escape", "\x1b", "\x1b", 0},
      {"ctrl a", 0x01, u'a', kCtrl, "Unidentified", "\x01", "a", 0},
      {"e acute", u'\u00e9', u'\u00e9', 0, "\xc3\xa9", "\xc3\xa9", "\xc3\xa9",
       0},
      {"euro", u'\u20ac', u'\u20ac', kAlt | kCtrl, "\xe2\x82\xac",
       "\xe2\x82\xac", "\xe2\x82\xac", 0},
      {"lone surrogate", 0xD83D, 0xD83D, 0, "Unidentified", "\xef\xbf\xbd",
       "\xef\xbf\xbd", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CefKeyEvent event;
    event.type = KEYEVENT_CHAR;
    // A char event's key code is the character itself ('a' is 0x61, which
    // as a virtual key would be the keypad's 1).
    event.windows_key_code = c.character;
    event.character = c.character;
    event.unmodified_character = c.unmodified;
    event.modifiers = c.flags;
    DevToolsKeyEvent out = DevToolsKeyEventFromCef(event);
    EXPECT_EQ("char", out.type);
    EXPECT_EQ(c.key, out.key);
    EXPECT_EQ(c.text, out.text);
    EXPECT_EQ(c.unmodified_text, out.unmodified_text);
    // A char event never carries a DOM code, even with kPad set. Location 3 comes from the keypad
    // flag alone.
    EXPECT_EQ("", out.code);
    EXPECT_EQ(c.location, out.location);
    // The character is echoed as the virtual key: 'a' comes back as 0x61, not as the keypad key.
    EXPECT_EQ(c.character, out.windows_virtual_key_code);
  }
}

// DevTools bits are Alt 1, Ctrl 2, Meta 4 and Shift 8. EVENTFLAG_COMMAND_DOWN maps to Meta, and
// Shift+Ctrl+Alt adds up to 8+2+1=11. The second check shows that key events use the same mapping.
TEST(DomKeyMapTest, Modifiers) {
  struct Case {
    uint32_t flags;
    int modifiers;
  } cases[] = {
      {0, 0},
      {EVENTFLAG_ALT_DOWN, 1},
      {EVENTFLAG_CONTROL_DOWN, 2},
      {EVENTFLAG_COMMAND_DOWN, 4},
      {EVENTFLAG_SHIFT_DOWN, 8},
      {EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN, 11},
      // Lock, button and location flags are no modifiers.
      {EVENTFLAG_CAPS_LOCK_ON | EVENTFLAG_NUM_LOCK_ON |
           EVENTFLAG_LEFT_MOUSE_BUTTON | EVENTFLAG_IS_KEY_PAD |
           EVENTFLAG_IS_LEFT | EVENTFLAG_IS_RIGHT,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(c.modifiers, DevToolsModifiersFromFlags(c.flags));
    CefKeyEvent event;
    event.windows_key_code = 'K';
    event.modifiers = c.flags;
    EXPECT_EQ(c.modifiers, DevToolsKeyEventFromCef(event).modifiers);
  }
}

TEST(DomKeyMapTest, MouseButtons) {
  EXPECT_EQ("left", DevToolsMouseButton(MBT_LEFT));
  EXPECT_EQ("middle", DevToolsMouseButton(MBT_MIDDLE));
  EXPECT_EQ("right", DevToolsMouseButton(MBT_RIGHT));
  // Values outside the three MBT_ constants, above or below them, map to "none".
  EXPECT_EQ("none", DevToolsMouseButton(3));
  EXPECT_EQ("none", DevToolsMouseButton(-1));

  // The flag order (left, middle, right) and the DevTools order (left, right, middle) differ. So
  // the middle flag alone gives 4, left plus middle gives 1+4=5, and all three give 7 with Shift
  // ignored.
  struct Case {
    uint32_t flags;
    int buttons;
  } cases[] = {
      {0, 0},
      {EVENTFLAG_LEFT_MOUSE_BUTTON, 1},
      {EVENTFLAG_RIGHT_MOUSE_BUTTON, 2},
      {EVENTFLAG_MIDDLE_MOUSE_BUTTON, 4},
      {EVENTFLAG_LEFT_MOUSE_BUTTON | EVENTFLAG_MIDDLE_MOUSE_BUTTON, 5},
      {EVENTFLAG_LEFT_MOUSE_BUTTON | EVENTFLAG_RIGHT_MOUSE_BUTTON |
           EVENTFLAG_MIDDLE_MOUSE_BUTTON | EVENTFLAG_SHIFT_DOWN,
       7},
      {EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(c.buttons, DevToolsMouseButtons(c.flags));
  }
}

// The whole object is compared with ==, so an extra or missing field fails the test. The raw
// key-down has no text or unmodifiedText fields, while the char event has both.
TEST(DomKeyMapTest, KeyEventParams) {
  CefKeyEvent down;
  down.type = KEYEVENT_RAWKEYDOWN;
  down.windows_key_code = VK_RETURN;
  down.native_key_code = LParam(0x1C, true);
  // kPad adds no modifier bit, so only Ctrl's 2 appears. The keypad shows up as location 3 and
  // isKeypad instead.
  down.modifiers = kPad | kCtrl;
  EXPECT_EQ(nlohmann::json::parse(R"({
      "type": "rawKeyDown", "modifiers": 2, "key": "Enter",
      "code": "NumpadEnter", "windowsVirtualKeyCode": 13,
      "nativeVirtualKeyCode": 13, "location": 3, "isKeypad": true,
      "isSystemKey": false, "autoRepeat": false})"),
            DevToolsKeyEventParams(DevToolsKeyEventFromCef(down)));

  CefKeyEvent typed;
  typed.type = KEYEVENT_CHAR;
  typed.windows_key_code = u'B';
  typed.character = u'B';
  typed.unmodified_character = u'b';
  typed.modifiers = kShift;
  // Uppercase 'B' is 66, which appears as both virtual key codes. Shift gives modifiers 8, and the
  // unmodified character 'b' becomes unmodifiedText.
  EXPECT_EQ(nlohmann::json::parse(R"({
      "type": "char", "modifiers": 8, "key": "B", "code": "",
      "windowsVirtualKeyCode": 66, "nativeVirtualKeyCode": 66,
      "location": 0, "isKeypad": false, "isSystemKey": false,
      "autoRepeat": false, "text": "B", "unmodifiedText": "b"})"),
            DevToolsKeyEventParams(DevToolsKeyEventFromCef(typed)));
}

TEST(DomKeyMapTest, MouseEventParams) {
  CefMouseEvent event;
  event.x = 120;
  event.y = 45;
  event.modifiers = EVENTFLAG_LEFT_MOUSE_BUTTON | EVENTFLAG_SHIFT_DOWN;
  // clickCount comes from the argument, not the event. The left-button flag gives buttons 1, and
  // Shift gives modifiers 8.
  EXPECT_EQ(nlohmann::json::parse(R"({
      "type": "mousePressed", "x": 120, "y": 45, "modifiers": 8,
      "button": "left", "buttons": 1, "clickCount": 2})"),
            DevToolsMouseClickParams(event, MBT_LEFT, false, 2));

  event.modifiers = 0;
  // A release names its button even when no button flag remains, so button is "right" while
  // buttons is 0.
  EXPECT_EQ(nlohmann::json::parse(R"({
      "type": "mouseReleased", "x": 120, "y": 45, "modifiers": 0,
      "button": "right", "buttons": 0, "clickCount": 1})"),
            DevToolsMouseClickParams(event, MBT_RIGHT, true, 1));

  // A drag: the held button rides along with the move.
  event.modifiers = EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  // A move has no clickCount. The button name is taken from the held-button flags, here the middle
  // one.
  EXPECT_EQ(nlohmann::json::parse(R"({
      "type": "mouseMoved", "x": 120, "y": 45, "modifiers": 0,
      "button": "middle", "buttons": 4})"),
            DevToolsMouseMoveParams(event, false));
  event.modifiers = 0;
  // For a leave, only the position and button are checked: the coordinates become -1 whatever the
  // event's x and y are.
  nlohmann::json leave = DevToolsMouseMoveParams(event, true);
  EXPECT_EQ(-1, leave["x"]);
  EXPECT_EQ(-1, leave["y"]);
  EXPECT_EQ("none", leave["button"]);

  // Wheel up (positive) scrolls the page up: a negative DevTools delta.
  event.modifiers = EVENTFLAG_CONTROL_DOWN;
  // The deltas 30 and -120 come back as -30 and 120. A wheel event always names button "none", and
  // Ctrl still maps to modifiers 2.
  EXPECT_EQ(nlohmann::json::parse(R"({
      "type": "mouseWheel", "x": 120, "y": 45, "modifiers": 2,
      "button": "none", "buttons": 0, "deltaX": -30, "deltaY": 120})"),
            DevToolsMouseWheelParams(event, 30, -120));
}

}  // namespace
}  // namespace cef_internal
