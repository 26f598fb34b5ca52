/*
 * Table tests for both modifier functions. Each case feeds a fake keyboard built by Keyboard, so
 * results do not depend on the machine's real key state.
 */
#include "browser/osr/input_modifiers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "internal/cef_browser_types.h"

namespace client {
namespace {

// A keyboard with these keys down and these toggled.
KeyStateReader Keyboard(std::set<int> down, std::set<int> toggled = {}) {
  // The sets are captured by value, so the reader stays valid after the caller's sets are gone; a
  // key in both sets reads as 0x8001.
  return [down, toggled](int vk) -> SHORT {
    SHORT state = 0;
    if (down.count(vk))
      state = static_cast<SHORT>(state | 0x8000);
    if (toggled.count(vk))
      state = static_cast<SHORT>(state | 0x0001);
    return state;
  };
}

// The extended-key bit of a key message's lParam, the only lParam bit the keyboard function reads.
constexpr LPARAM kExtended = 1 << 24;

// For Shift, Control and Alt a case holds both the generic and the side-specific code, because the
// generic one yields the _DOWN flag and the side-specific one yields IS_LEFT or IS_RIGHT.
TEST(InputModifiersTest, KeyboardFlagsByKey) {
  struct Case {
    WPARAM vk;
    LPARAM lparam;
    std::set<int> down;
    int expected;
  } cases[] = {
      {VK_RETURN, kExtended, {}, EVENTFLAG_IS_KEY_PAD},  // Keypad Enter.
      {VK_RETURN, 0, {}, 0},                             // Main Enter.
      {VK_LEFT, kExtended, {}, 0},                       // Arrow key.
      {VK_LEFT, 0, {}, EVENTFLAG_IS_KEY_PAD},            // Keypad 4 without Num Lock.
      {VK_HOME, 0, {}, EVENTFLAG_IS_KEY_PAD},
      {VK_DELETE, kExtended, {}, 0},
      {VK_NUMPAD5, 0, {}, EVENTFLAG_IS_KEY_PAD},
      {VK_DIVIDE, kExtended, {}, EVENTFLAG_IS_KEY_PAD},
      {VK_CLEAR, 0, {}, EVENTFLAG_IS_KEY_PAD},
      {VK_SHIFT, 0, {VK_SHIFT, VK_LSHIFT}, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_LEFT},
      {VK_SHIFT, 0, {VK_SHIFT, VK_RSHIFT}, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_RIGHT},
      {VK_CONTROL, kExtended, {VK_CONTROL, VK_RCONTROL},
       EVENTFLAG_CONTROL_DOWN | EVENTFLAG_IS_RIGHT},
      {VK_MENU, 0, {VK_MENU, VK_LMENU}, EVENTFLAG_ALT_DOWN | EVENTFLAG_IS_LEFT},
      {VK_LWIN, kExtended, {}, EVENTFLAG_IS_LEFT},
      {VK_RWIN, kExtended, {}, EVENTFLAG_IS_RIGHT},
      {'A', 0, {VK_SHIFT, VK_CONTROL}, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetCefKeyboardModifiers(c.vk, c.lparam, Keyboard(c.down)), c.expected)
        << "vk " << c.vk << " lparam " << c.lparam;
  }
  // Lock state is checked apart from the table, whose keyboards hold keys down but never toggle
  // any.
  EXPECT_EQ(GetCefKeyboardModifiers('A', 0, Keyboard({}, {VK_NUMLOCK, VK_CAPITAL})),
            EVENTFLAG_NUM_LOCK_ON | EVENTFLAG_CAPS_LOCK_ON);
}

// The cases mix message bits with keyboard state to show that only Alt and the lock keys are taken
// from the keyboard.
TEST(InputModifiersTest, MouseFlagsFromTheKeyStateWord) {
  struct Case {
    WPARAM wparam;
    std::set<int> down;
    std::set<int> toggled;
    int expected;
  } cases[] = {
      {0, {}, {}, 0},
      {MK_SHIFT | MK_LBUTTON, {}, {}, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_LEFT_MOUSE_BUTTON},
      {MK_CONTROL | MK_RBUTTON, {}, {}, EVENTFLAG_CONTROL_DOWN | EVENTFLAG_RIGHT_MOUSE_BUTTON},
      {MK_MBUTTON, {VK_MENU}, {}, EVENTFLAG_MIDDLE_MOUSE_BUTTON | EVENTFLAG_ALT_DOWN},
      // Shift held on the keyboard but not in the message: the message wins.
      {0, {VK_SHIFT}, {VK_CAPITAL}, EVENTFLAG_CAPS_LOCK_ON},
      {0, {}, {VK_NUMLOCK}, EVENTFLAG_NUM_LOCK_ON},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetCefMouseModifiers(c.wparam, Keyboard(c.down, c.toggled)), c.expected)
        << "wparam " << c.wparam;
}

}  // namespace
}  // namespace client
