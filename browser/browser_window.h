// The owner of one engine browser and of the client handler of its
// callbacks, as its creator (the command window, a root window) sees it. It
// sits between the client handler, whose delegate it is, and the creator: it
// keeps the browser, tracks whether it is closing, and passes page-state
// changes on.
//
// Threads: every operation and every Delegate call runs on the main thread,
// except ContextMenuOpening (engine UI thread; does nothing).
#pragma once

#include <string>
#include <vector>

#include "browser/client_handler.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_render_handler.h"
#include "cef_request_context.h"
#include "windows.h"

namespace client {

struct CommandRecord;

class BrowserWindow : public ClientHandler::Delegate {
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
    virtual void LoadingStateChanged(bool is_loading,
                                     bool can_go_back,
                                     bool can_go_forward) = 0;
    virtual void DraggableRegionsChanged(
        const std::vector<CefDraggableRegion>& regions) = 0;

   protected:
    virtual ~Delegate() {}
  };

  // ClientHandler::Delegate.
  void BrowserReady(CefRefPtr<CefBrowser> browser) override;
  void BrowserCloseStarted(CefRefPtr<CefBrowser> browser) override;
  void BrowserCloseFinished(CefRefPtr<CefBrowser> browser) override;
  void UrlChanged(const std::string& url) override;
  void TitleUpdated(const std::string& title) override;
  void FullscreenToggled(bool fullscreen) override;
  void LoadStateChanged(bool is_loading,
                        bool can_go_back,
                        bool can_go_forward) override;
  void DragRegionsChanged(
      const std::vector<CefDraggableRegion>& regions) override;

  // Destroying a browser window whose engine browser is still alive (or
  // still being created) is safe: the handler stops notifying it, and a
  // variant closes its engine browser.
  ~BrowserWindow() override;

  // Creates the engine browser in `parent` at `rect`, with the client
  // handler's start URL.
  virtual void CreateBrowser(HWND parent,
                             const CefRect& rect,
                             const CefBrowserSettings& settings,
                             CefRefPtr<CefRequestContext> request_context) = 0;
  // Creates the engine browser in `parent` from the player's command record
  // (its rectangle, URL and input switch).
  virtual void CreateBrowserV2(
      HWND parent,
      const CommandRecord* record,
      const CefBrowserSettings& settings,
      CefRefPtr<CefRequestContext> request_context) = 0;
  // Fills what a popup browser of this window is created with.
  virtual void ConfigurePopup(HWND temp_parent,
                              CefWindowInfo& window_info,
                              CefRefPtr<CefClient>& client,
                              CefBrowserSettings& settings) = 0;
  // Places the popup's native window.
  virtual void ShowAsPopup(HWND parent,
                           int x,
                           int y,
                           size_t width,
                           size_t height) = 0;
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
  // The client handler, until the browser has closed (then null). The
  // command window's scroll timer runs its page scripts through it.
  CefRefPtr<ClientHandler> ClientHandlerRef() const { return handler_ref; }

 protected:
  explicit BrowserWindow(Delegate* delegate)
      : delegate(delegate), closing(false) {}

  Delegate* delegate;  // The creator; outlives this object.
  CefRefPtr<CefBrowser> browser;
  CefRefPtr<ClientHandler> handler_ref;  // Made by the variant's constructor.
  bool closing;
};

}  // namespace client
