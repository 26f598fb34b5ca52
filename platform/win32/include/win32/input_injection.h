// Synthetic input on the display (the XTest extension), as a person at the
// screen would give it: for tools and end-to-end tests. Not a Windows API:
// the layer's own extension.
#pragma once

#include <string>

namespace win32 {

// Presses and releases a key by its X key name ("Escape", "Return", "a",
// "F5", "KP_Enter"); modifiers can be given as "ctrl+a", "shift+Tab", "alt+x".
bool InjectKey(const std::string& name, std::string* error);
// Types each character of `text` (ASCII).
bool InjectText(const std::string& text, std::string* error);
// Moves the pointer to screen coordinates.
bool InjectMove(int x, int y, std::string* error);
// Moves there and clicks a button (1 left, 2 middle, 3 right, 4/5 wheel).
bool InjectClick(int x, int y, int button, std::string* error);

}  // namespace win32
