// Private to the platform layer: the X input method behind IMM32. Each thread
// with windows has its own X input method on its own connection (a server's,
// or libX11's own for Compose and dead keys when no server runs) and an X
// input context per window that has had the focus.
//
// Threads: every function runs on the thread that owns the window named.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "window_core.h"

namespace win32 {

enum class ImeKey {
  kNone,       // No input context: look the key up without one.
  kFiltered,   // The input method took the key.
  kCommitted,  // The input method's committed text, already sent as IME
               // messages.
  kText,       // A key for the window, with `chars` its text (may be empty).
};

struct FilteredKey {
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  DWORD time = 0;
  POINT pt{};
};

// Runs a key event for `target` (the window with the focus, of this thread)
// through the window's input context. `ev` is rewritten to the target's X
// window. A filtered key press is kept, as `processed`, until the input
// method answers: it reaches the window as WM_KEYDOWN with VK_PROCESSKEY
// when the input method composes with it, and not at all when the input
// method gives it back (it then arrives again, unfiltered).
ImeKey ImeProcessKey(const std::shared_ptr<WindowData>& target,
                     XEvent* ev,
                     const FilteredKey& processed,
                     std::u16string* chars);

// X events for the input method's own windows and protocol; true when the
// input method took the event.
bool ImeFilterEvent(XEvent* ev);

// The focus moved from `from` to `to` (either may be null).
void ImeFocusChanged(HWND from, HWND to);

// The window is being destroyed: its input context goes.
void ImeForgetWindow(HWND hwnd);

// DefWindowProcW for WM_IME_COMPOSITION (a result becomes WM_IME_CHAR
// messages) and WM_IME_CHAR (becomes WM_CHAR).
LRESULT ImeDefWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace win32
