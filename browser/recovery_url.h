// The process-wide URL that marks a page as failed: written by the client
// handler when a load fails or the renderer ends, read by the command
// window's refresh, which then starts over from the player's URL.
// Written on the engine UI thread, read on the main thread (the same thread
// unless the multi-threaded loop is used).
#pragma once

#include "cef_base.h"

namespace client {

extern CefString recovery_url;

}  // namespace client
