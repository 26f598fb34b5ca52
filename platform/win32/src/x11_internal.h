// Private to the platform layer: the X11 side of windows. Only files of the
// platform layer include this header (and with it <X11/Xlib.h>).
#pragma once

#include <X11/Xlib.h>

#include <functional>

#include "windows.h"

namespace win32 {

// The calling thread's X connection, opened on first use and closed when the
// thread ends. Null when no display can be opened.
Display* ThreadDisplay();

// The X id behind a displayable window (ours or another process's); 0 for
// message-only windows and null handles.
::Window XWindowOf(HWND hwnd);

// True when `hwnd` is a message-only window of this process.
bool IsMessageOnlyHandle(HWND hwnd);

// Runs `fn` with X errors trapped on `display` and synchronised; returns
// false when any X request made inside failed (BadWindow and the like).
bool WithXErrorsTrapped(Display* display, const std::function<void()>& fn);

// The class background brush of a window of this process (null if none).
HBRUSH ClassBackgroundBrush(HWND hwnd);

}  // namespace win32
