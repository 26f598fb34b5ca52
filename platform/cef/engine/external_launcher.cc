/*
 * Holds one process-wide launcher function behind a mutex. LaunchExternalProtocol copies it under
 * the lock and calls the copy outside it, so replacing the launcher never waits on a running
 * launch.
 */
#include "external_launcher.h"

#include <mutex>
#include <utility>

namespace cef_internal {
namespace {

std::mutex& LauncherLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

ExternalLauncher& Launcher() {
  static ExternalLauncher* launcher = new ExternalLauncher;
  return *launcher;
}

}  // namespace

void SetExternalProtocolLauncher(ExternalLauncher launcher) {
  std::lock_guard<std::mutex> hold(LauncherLock());
  Launcher() = std::move(launcher);
}

bool LaunchExternalProtocol(const CefString& url) {
  ExternalLauncher launcher;
  {
    std::lock_guard<std::mutex> hold(LauncherLock());
    launcher = Launcher();
  }
  if (!launcher)
    return false;
  // Run outside the lock: a launcher may take its time.
  launcher(url.ToString());
  return true;
}

}  // namespace cef_internal
