// Owns the root windows of the browser process and is their delegate; makes
// and destroys the temporary parent window; quits the main loop when the last
// root window is gone. Created and destroyed by the main context on the main
// thread; its set and shared request context are touched only there.
#pragma once

#include <memory>
#include <set>

#include "browser/root_window.h"
#include "browser/temp_window.h"
#include "cef_command_line.h"

namespace client {

class RootWindowManager : public RootWindow::Delegate {
 public:
  explicit RootWindowManager(bool quit_when_last_window_closes);
  ~RootWindowManager() override;

  // Adds a root window to the set (on the main thread; posted there when
  // called elsewhere).
  void RegisterRootWindow(CefRefPtr<RootWindow> root_window);

  // The first root window, in set order, showing the browser with that id.
  CefRefPtr<RootWindow> FindWindowForBrowser(int browser_id);

  // Closes every root window (on the main thread).
  void CloseEveryWindow(bool force);

  // RootWindow::Delegate methods.
  CefRefPtr<CefRequestContext> RequestContextFor(RootWindow* root_window) override;
  void ExitRequested(RootWindow* root_window) override;
  void RootWindowGone(RootWindow* root_window) override;

 private:
  const bool quit_when_last_window_closes;
  bool request_context_per_browser;
  bool request_context_shared_cache;
  std::set<CefRefPtr<RootWindow>> root_windows;
  std::unique_ptr<TempParentWindow> temp_window;
  CefRefPtr<CefRequestContext> shared_request_context;

  RootWindowManager(const RootWindowManager&) = delete;
  RootWindowManager& operator=(const RootWindowManager&) = delete;
};

}  // namespace client
