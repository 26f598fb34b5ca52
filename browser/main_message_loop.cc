/*
 * Keeps one process-wide pointer to the live loop: the constructor sets it, the destructor clears
 * it, and Instance returns it.
 */
#include "browser/main_message_loop.h"

#include "base/cef_logging.h"

namespace client {
namespace {
MainMessageLoop* g_main_message_loop = nullptr;
}  // namespace

MainMessageLoop::MainMessageLoop() {
  // A second loop constructed while one is alive fails this check.
  DCHECK(!g_main_message_loop);
  g_main_message_loop = this;
}

MainMessageLoop::~MainMessageLoop() {
  g_main_message_loop = nullptr;
}

MainMessageLoop* MainMessageLoop::Instance() {
  return g_main_message_loop;
}

void MainMessageLoop::PostClosure(std::function<void()> closure) {
  PostMainTask(CefCreateClosureTask(std::move(closure)));
}

}  // namespace client
