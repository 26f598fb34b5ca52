// The off-screen (windowless) browser window: owns the OsrWindowWin that
// shows the engine's frames and feeds input back, and the ClientHandlerOsr
// wired to it. Every view operation goes to the OsrWindowWin.
//
// Threads: main thread (see BrowserWindow). The OsrWindowWin operations it
// calls hop to the engine's UI thread by themselves.
//
// Lifetime: the OsrWindowWin is reference counted and dies on the engine UI
// thread; this object drops its reference when the browser has closed, or
// at its own destruction, which then also closes a browser still alive.
#pragma once

#include <string>

#include "browser/browser_window.h"
#include "browser/client_handler_osr.h"
#include "browser/osr/osr_window_win.h"
#include "browser/osr/renderer_settings.h"

namespace client {

class BrowserWindowOsrWin : public BrowserWindow,
                            public OsrWindowWin::Delegate {
 public:
  // The plain path: a browser of `start_url`.
  BrowserWindowOsrWin(BrowserWindow::Delegate* delegate,
                      const std::string& start_url,
                      const RendererSettings& settings);
  // The player's path: the handler and the window copy `record`.
  BrowserWindowOsrWin(BrowserWindow::Delegate* delegate,
                      const CommandRecord* record,
                      const RendererSettings& settings);
  ~BrowserWindowOsrWin() override;

  // ClientHandler::Delegate (through BrowserWindow).
  void BrowserCloseFinished(CefRefPtr<CefBrowser> browser) override;

  // BrowserWindow.
  void CreateBrowser(HWND parent,
                     const CefRect& rect,
                     const CefBrowserSettings& settings,
                     CefRefPtr<CefRequestContext> request_context) override;
  void CreateBrowserV2(HWND parent,
                       const CommandRecord* record,
                       const CefBrowserSettings& settings,
                       CefRefPtr<CefRequestContext> request_context) override;
  void ConfigurePopup(HWND temp_parent,
                      CefWindowInfo& window_info,
                      CefRefPtr<CefClient>& client,
                      CefBrowserSettings& settings) override;
  void ShowAsPopup(HWND parent,
                   int x,
                   int y,
                   size_t width,
                   size_t height) override;
  void ShowView() override;
  void HideView() override;
  void SetViewBounds(int x, int y, size_t width, size_t height) override;
  void FocusView(bool focus) override;
  void SetScaleFactor(float scale_factor) override;
  float ScaleFactor() const override;
  HWND NativeHandle() const override;

  // OsrWindowWin::Delegate.
  void NativeWindowCreated(HWND hwnd) override;

  // For tests: the output window while this object holds it.
  CefRefPtr<OsrWindowWin> OutputWindow() const { return output_window; }

 private:
  bool blend_page;
  CefRefPtr<OsrWindowWin> output_window;
  HWND output_hwnd;
  float scale_factor;

  BrowserWindowOsrWin(const BrowserWindowOsrWin&) = delete;
  BrowserWindowOsrWin& operator=(const BrowserWindowOsrWin&) = delete;
};

}  // namespace client
