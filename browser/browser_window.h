// The owner of one engine browser and the client handler of its callbacks,
// as its creator (the command window, a root window) sees it. All operations
// run on the main thread.
#pragma once

#include <string>
#include <vector>

#include "cef_browser.h"
#include "cef_render_handler.h"
#include "cef_request_context.h"
#include "windows.h"

namespace client {

struct CommandRecord;

class BrowserWindow {
 public:
  // The creator's side: notified on the main thread. After BrowserWindowGone
  // the delegate may delete the browser window.
  class Delegate {
   public:
    virtual void BrowserCreated(CefRefPtr<CefBrowser> browser) = 0;
    virtual void BrowserWindowGone() = 0;
    virtual void AddressChanged(const std::string& url) = 0;
    virtual void TitleChanged(const std::string& title) = 0;
    virtual void FullscreenChanged(bool fullscreen) = 0;
    virtual void LoadingStateChanged(bool is_loading, bool can_go_back, bool can_go_forward) = 0;
    virtual void DraggableRegionsChanged(const std::vector<CefDraggableRegion>& regions) = 0;

   protected:
    virtual ~Delegate() {}
  };

  virtual ~BrowserWindow() {}

  // Creates the engine browser in `parent` from the player's command record.
  virtual void CreateBrowserV2(HWND parent, const CommandRecord* record,
                               const CefBrowserSettings& settings,
                               CefRefPtr<CefRequestContext> request_context) = 0;
  virtual void ShowView() = 0;
  virtual void HideView() = 0;
  virtual void SetViewBounds(int x, int y, size_t width, size_t height) = 0;
  virtual void FocusView(bool focus) = 0;
  virtual void SetScaleFactor(float scale_factor) = 0;
  virtual float ScaleFactor() const = 0;
  virtual HWND NativeHandle() const = 0;

  // The browser: null before creation and after closing.
  CefRefPtr<CefBrowser> CurrentBrowser() const { return browser; }
  // True from the engine's report that the browser is closing; never cleared.
  bool IsClosing() const { return closing; }

 protected:
  explicit BrowserWindow(Delegate* delegate) : delegate(delegate), closing(false) {}

  Delegate* delegate;  // The creator; outlives this object.
  CefRefPtr<CefBrowser> browser;
  bool closing;
};

}  // namespace client
