// The process-wide URL that marks a page as failed: written by the client
// handler when a load fails or the renderer ends, read by the command
// window's refresh, which then starts over from the player's URL.
// Written on the engine UI thread, read on the main thread (the same thread
// unless the multi-threaded loop is used).
#pragma once

#include "cef_base.h"

namespace client {

extern CefString recovery_url;

// The address of the last error page shown in a main frame (a data URL).
// A refresh while it shows starts over from the player's URL too: reloading
// the error page itself would keep the screen on it for good.
extern CefString error_page_url;

}  // namespace client
