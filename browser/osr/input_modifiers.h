// The engine's event flags for the off-screen window's mouse and key
// messages. `key_state` reads the keyboard as GetKeyState does (down: high
// bit; toggled: low bit); tests give their own.
#pragma once

#include <functional>

#include "windows.h"

namespace client {

using KeyStateReader = std::function<SHORT(int virtual_key)>;

// From a mouse message's key-state word and the keyboard.
int GetCefMouseModifiers(WPARAM wparam, const KeyStateReader& key_state = GetKeyState);

// From a key message's wParam (virtual key) and lParam (extended-key bit).
int GetCefKeyboardModifiers(WPARAM wparam, LPARAM lparam,
                            const KeyStateReader& key_state = GetKeyState);

}  // namespace client
