/*
 * Wraps a reference-counted OsrWindowWin and the ClientHandlerOsr wired to it, and passes browser
 * creation, popup setup and view operations through to that window. Both constructors build the
 * output window first, because the handler is handed a pointer to it. Each forwarding method
 * checks output_window, since the reference is dropped once the browser close finishes or at
 * destruction; after that these calls do nothing. NativeHandle stays null until the output window
 * reports its HWND through NativeWindowCreated.
 */
#include "browser/browser_window_osr_win.h"

#include "shared/geometry_util.h"

namespace client {

BrowserWindowOsrWin::BrowserWindowOsrWin(BrowserWindow::Delegate* delegate,
                                         const std::string& start_url,
                                         const RendererSettings& settings)
    : BrowserWindow(delegate),
      blend_page(settings.blend_page),
      output_hwnd(nullptr),
      scale_factor(ScreenScaleFactor()) {
  // Must precede the handler, which receives output_window.get().
  output_window = new OsrWindowWin(this, settings);
  handler_ref = new ClientHandlerOsr(this, output_window.get(), start_url);
}

BrowserWindowOsrWin::BrowserWindowOsrWin(BrowserWindow::Delegate* delegate,
                                         const CommandRecord* record,
                                         const RendererSettings& settings)
    : BrowserWindow(delegate),
      blend_page(settings.blend_page),
      output_hwnd(nullptr),
      scale_factor(ScreenScaleFactor()) {
  output_window = new OsrWindowWin(this, settings);
  handler_ref = new ClientHandlerOsr(this, output_window.get(), record);
}

BrowserWindowOsrWin::~BrowserWindowOsrWin() {
  // First, so that closing the browser below cannot notify this object.
  if (handler_ref)
    handler_ref->DetachDelegate();
  if (output_window) {
    // Gone before its browser: the window closes the browser (now, or when
    // it arrives) and lives on until the engine reports it closed.
    output_window->DetachDelegate();
    output_window->Abandon();
    output_window = nullptr;
  }
}

void BrowserWindowOsrWin::BrowserCloseFinished(CefRefPtr<CefBrowser> browser) {
  // The window destroys itself on the UI thread with its last reference.
  output_window = nullptr;
  BrowserWindow::BrowserCloseFinished(browser);
}

void BrowserWindowOsrWin::CreateBrowser(
    HWND parent,
    const CefRect& rect,
    const CefBrowserSettings& settings,
    CefRefPtr<CefRequestContext> request_context) {
  if (!output_window || !handler_ref)
    return;
  // CefRect holds a size while RECT holds edges, so (5, 6, 120, 80) becomes {5, 6, 125, 86}.
  RECT wnd_rect = {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  // The downcast holds only because both constructors store a ClientHandlerOsr in handler_ref.
  ClientHandlerOsr* handler = static_cast<ClientHandlerOsr*>(handler_ref.get());
  output_window->CreateBrowser(parent, wnd_rect, handler, settings,
                               request_context, handler->StartUrl());
}

void BrowserWindowOsrWin::CreateBrowserV2(
    HWND parent,
    const CommandRecord* record,
    const CefBrowserSettings& settings,
    CefRefPtr<CefRequestContext> request_context) {
  if (!output_window || !handler_ref)
    return;
  output_window->CreateBrowserV2(
      parent, static_cast<ClientHandlerOsr*>(handler_ref.get()), settings,
      request_context, record);
}

void BrowserWindowOsrWin::ConfigurePopup(HWND temp_parent,
                                         CefWindowInfo& window_info,
                                         CefRefPtr<CefClient>& client,
                                         CefBrowserSettings& settings) {
  // blend_page becomes the popup's transparency flag, so popups paint the way this window does.
  window_info.SetAsWindowless(temp_parent, blend_page);
  // Popups share this window's handler instead of getting their own.
  client = handler_ref;
}

void BrowserWindowOsrWin::ShowAsPopup(HWND parent,
                                      int x,
                                      int y,
                                      size_t width,
                                      size_t height) {
  if (!output_window)
    return;
  // Width and height are converted to edges here, so 10 by 20 at (3, 4) gives {3, 4, 13, 24}.
  RECT rect = {x, y, x + static_cast<LONG>(width),
               y + static_cast<LONG>(height)};
  output_window->ShowAsPopup(parent, rect);
}

void BrowserWindowOsrWin::ShowView() {
  if (output_window)
    output_window->ShowView();
}

void BrowserWindowOsrWin::HideView() {
  if (output_window)
    output_window->HideView();
}

void BrowserWindowOsrWin::SetViewBounds(int x,
                                        int y,
                                        size_t width,
                                        size_t height) {
  if (output_window)
    output_window->SetViewBounds(x, y, width, height);
}

void BrowserWindowOsrWin::FocusView(bool focus) {
  // Taking the focus away is left to whoever takes it.
  if (output_window && focus)
    output_window->FocusView();
}

void BrowserWindowOsrWin::SetScaleFactor(float scale_factor) {
  // A value equal to the current one, or outside 1 to 4, is dropped. For example, 0.5 and 4.5
  // leave the scale as it is, and a second 4.0 in a row never reaches the output window.
  if (scale_factor == this->scale_factor || scale_factor < 1.0f ||
      scale_factor > 4.0f)
    return;
  // This is kept even without an output window, so ScaleFactor still reports the accepted value.
  this->scale_factor = scale_factor;
  if (output_window)
    output_window->SetScaleFactor(scale_factor);
}

float BrowserWindowOsrWin::ScaleFactor() const {
  return scale_factor;
}

HWND BrowserWindowOsrWin::NativeHandle() const {
  return output_hwnd;
}

void BrowserWindowOsrWin::NativeWindowCreated(HWND hwnd) {
  // The output window calls this on creation, possibly after CreateBrowser has already returned;
  // until then NativeHandle returns null.
  output_hwnd = hwnd;
}

}  // namespace client
