// A top-level desktop window that hosts one browser. Root windows are opened
// only by the test pages' new-window command; the manager owns them.
//
// Reference counted and safe to reference from any thread; the last release
// deletes the object on the main thread.
#pragma once

#include <atomic>

#include "cef_browser.h"
#include "cef_request_context.h"
#include "windows.h"

namespace client {

class RootWindow {
 public:
  // What a root window needs of its owner (the root-window manager). Called
  // on the main thread.
  class Delegate {
   public:
    // The request context for the browser of `root_window`.
    virtual CefRefPtr<CefRequestContext> RequestContextFor(RootWindow* root_window) = 0;
    // The user asked to exit the application.
    virtual void ExitRequested(RootWindow* root_window) = 0;
    // Both the native window and the browser of `root_window` are gone.
    virtual void RootWindowGone(RootWindow* root_window) = 0;

   protected:
    virtual ~Delegate() {}
  };

  enum ShowMode {
    ModeNormal,
    ModeMinimized,
    ModeMaximized,
  };

  virtual void ShowAs(ShowMode mode) = 0;
  virtual void HideWindow() = 0;
  virtual void SetWindowBounds(int x, int y, size_t width, size_t height) = 0;
  // `force` destroys the native window at once; otherwise the browser closes first.
  virtual void CloseWindow(bool force) = 0;
  virtual void SetScaleFactor(float scale_factor) = 0;
  virtual float ScaleFactor() const = 0;
  // The browser shown, or null before creation and after closing.
  virtual CefRefPtr<CefBrowser> CurrentBrowser() const = 0;
  virtual HWND NativeHandle() const = 0;

  void AddRef() const { ref_count_.fetch_add(1); }
  // The last release deletes on the main thread (posted there when needed).
  bool Release() const;
  bool HasOneRef() const { return ref_count_.load() == 1; }

 protected:
  RootWindow() {}
  virtual ~RootWindow() {}

 private:
  mutable std::atomic<int> ref_count_{0};
};

}  // namespace client
