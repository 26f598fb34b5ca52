/*
 * Releases one reference; the last release deletes the window on the main thread, or at once when
 * no main loop exists.
 */
#include "browser/root_window.h"

#include "browser/main_message_loop.h"

namespace client {

bool RootWindow::Release() const {
  if (ref_count_.fetch_sub(1) != 1)
    return false;
  MainMessageLoop* loop = MainMessageLoop::Instance();
  if (!loop || loop->OnMainThread()) {
    delete this;
  } else {
    const RootWindow* self = this;
    loop->PostClosure([self] { delete self; });
  }
  return true;
}

}  // namespace client
