// The native child window in which an off-screen browser becomes visible. It
// asks the engine for a windowless browser, receives the render callbacks of
// its ClientHandlerOsr, uploads every frame into one OpenGL texture through
// its FrameRenderer, draws and swaps, and turns the window's mouse, keyboard
// focus and IME messages into engine input.
//
// Threads: the window, its GL context, the browser and every input handler
// live on the engine's UI thread. The operations marked "UI" may be called
// from any thread: elsewhere they post themselves, with copies of their
// arguments and a reference to this object, to the UI thread and return.
// The delegate is told of the native window on the main thread.
//
// Lifetime: reference counted (thread-safe); the object is always destroyed
// on the UI thread, whichever thread drops the last reference. The client
// handler reaches this object through a plain pointer, so from the moment a
// browser is asked for until the engine reports it closed (and the handler
// has been detached) the object also holds a reference to itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/command_record.h"
#include "browser/client_handler_osr.h"
#include "browser/osr/frame_renderer.h"
#include "browser/osr/osr_ime_handler_win.h"
#include "browser/osr/renderer_settings.h"
#include "cef_base.h"
#include "cef_browser.h"
#include "cef_request_context.h"
#include "windows.h"

namespace client {

class OsrWindowWin : public ClientHandlerOsr::OsrDelegate {
 public:
  // The owner (BrowserWindowOsrWin). Main thread.
  class Delegate {
   public:
    // The native window exists.
    virtual void NativeWindowCreated(HWND hwnd) = 0;

   protected:
    virtual ~Delegate() {}
  };

  // Any thread. `delegate` is not owned; it stays valid until DetachDelegate.
  OsrWindowWin(Delegate* delegate, const RendererSettings& settings);

  // Reference counting for CefRefPtr; the last Release destroys the object
  // on the UI thread.
  void AddRef() const;
  bool Release() const;
  bool HasOneRef() const;
  bool HasAtLeastOneRef() const;

  // UI. Creates the native window in `parent` at `rect` (device pixels) and
  // asks the engine for a windowless browser of `start_url`. Input stays
  // off: there is no record that allows it.
  void CreateBrowser(HWND parent,
                     const RECT& rect,
                     CefRefPtr<ClientHandlerOsr> handler,
                     const CefBrowserSettings& settings,
                     CefRefPtr<CefRequestContext> request_context,
                     const std::string& start_url);
  // UI. The same from the player's record (copied at the time of the call):
  // its rectangle, its URL and its input switch.
  void CreateBrowserV2(HWND parent,
                       CefRefPtr<ClientHandlerOsr> handler,
                       const CefBrowserSettings& settings,
                       CefRefPtr<CefRequestContext> request_context,
                       const CommandRecord* record);
  // UI. Places the window of a popup browser that already exists.
  void ShowAsPopup(HWND parent, const RECT& rect);
  // UI. Tells the engine that the view is visible (and focused) or hidden;
  // the native window stays visible either way.
  void ShowView();
  void HideView();
  // UI.
  void SetViewBounds(int x, int y, size_t width, size_t height);
  // UI. Gives the native window the keyboard focus.
  void FocusView();
  // UI.
  void SetScaleFactor(float scale);

  // Main thread. The owner is going away: NativeWindowCreated is not called
  // any more.
  void DetachDelegate();
  // Any thread (runs on the UI thread). The owner is gone: the browser is
  // closed at once, or as soon as the engine delivers it.
  void Abandon();

  // UI thread. Coalesces redraws into one every 33 ms.
  void ScheduleRender();

  // UI thread. For the owner and for tests.
  HWND hwnd() const { return hwnd_; }
  CefRefPtr<CefBrowser> browser() const { return browser_; }
  bool render_queued() const { return render_queued_; }
  // Frames shown so far (buffer swaps).
  int frames_shown() const { return frames_shown_; }
  HGLRC gl_context() const { return hglrc_; }
  FrameRenderer& renderer() { return renderer_; }
  OsrImeHandlerWin* ime_handler() { return ime_handler_.get(); }

  // ClientHandlerOsr::OsrDelegate (UI thread).
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
  bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  bool GetScreenPoint(CefRefPtr<CefBrowser> browser,
                      int view_x,
                      int view_y,
                      int& screen_x,
                      int& screen_y) override;
  bool GetScreenInfo(CefRefPtr<CefBrowser> browser,
                     CefScreenInfo& screen_info) override;
  void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
  void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
  void OnPaint(CefRefPtr<CefBrowser> browser,
               CefRenderHandler::PaintElementType type,
               const CefRenderHandler::RectList& dirty_rects,
               const void* buffer,
               int width,
               int height) override;
  void OnCursorChange(CefRefPtr<CefBrowser> browser,
                      CefCursorHandle cursor,
                      CefRenderHandler::CursorType type,
                      const CefCursorInfo& custom_cursor_info) override;
  bool StartDragging(CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefDragData> drag_data,
                     CefRenderHandler::DragOperationsMask allowed_ops,
                     int x,
                     int y) override;
  void UpdateDragCursor(CefRefPtr<CefBrowser> browser,
                        CefRenderHandler::DragOperation operation) override;
  void OnImeCompositionRangeChanged(
      CefRefPtr<CefBrowser> browser,
      const CefRange& selection_range,
      const CefRenderHandler::RectList& character_bounds) override;

 private:
  ~OsrWindowWin() override;

  void CreateNativeWindow(HWND parent, const RECT& requested);
  void DestroyNativeWindow();
  void CreateEngineBrowser(CefRefPtr<ClientHandlerOsr> handler,
                           const CefBrowserSettings& settings,
                           CefRefPtr<CefRequestContext> request_context,
                           const CefString& url);
  void NotifyNativeWindowCreated(HWND hwnd);

  // False when the window has no GL context (none could be made).
  bool SetUpGl();
  void TearDownGl();
  void RenderNow();

  static void RegisterOsrClass(uint32_t clear_color);
  static LRESULT CALLBACK OsrWndProc(HWND hwnd,
                                     UINT message,
                                     WPARAM wparam,
                                     LPARAM lparam);

  // Input (the window procedure's handlers).
  void OnMouseEvent(UINT message, WPARAM wparam, LPARAM lparam);
  void OnKeyEvent(UINT message, WPARAM wparam, LPARAM lparam);
  void OnCaptureLost();
  void OnFocus(bool set_focus);
  void OnSize();
  void OnPaintMessage();
  // IME messages: the input method's composition reaches the page.
  void OnImeSetContext(UINT message, WPARAM wparam, LPARAM lparam);
  void OnImeStartComposition();
  void OnImeComposition(LPARAM lparam);
  void OnImeCancelComposition();
  bool OnEraseBackground();
  // True when the click series must start over at (x, y) at `now`.
  bool ClickSeriesCancelled(int x, int y, double now) const;
  bool IsOverPopup(int x, int y) const;
  int PopupOffsetX() const;
  int PopupOffsetY() const;
  void ApplyPopupOffset(int* x, int* y) const;
  bool InputEnabled() const { return command_record_.input_enabled != 0; }

  mutable CefRefCount ref_count_;

  Delegate* delegate_;  // Not owned; read and cleared on the main thread only.
  FrameRenderer renderer_;
  const RendererSettings settings_;
  HWND hwnd_;
  HDC hdc_;
  HGLRC hglrc_;
  std::unique_ptr<OsrImeHandlerWin> ime_handler_;
  RECT placement_;  // Device pixels; only the size is used.
  float scale_;
  CefRefPtr<CefBrowser> browser_;
  uint32_t drag_op_;
  bool popup_pass_;
  bool render_queued_;
  bool view_hidden_;

  // Mouse state.
  POINT drag_prev_;
  POINT drag_cur_;
  bool rotating_;
  bool leave_tracked_;
  int series_x_;
  int series_y_;
  CefBrowserHost::MouseButtonType series_button_;
  int series_count_;
  double series_time_;
  bool press_on_page_;

  bool window_gone_;
  CommandRecord command_record_;

  // Held from the browser request until the engine reports it closed.
  CefRefPtr<OsrWindowWin> self_ref_;
  // The owner is gone: close the browser as soon as there is one.
  bool abandoned_;
  int frames_shown_;

  OsrWindowWin(const OsrWindowWin&) = delete;
  OsrWindowWin& operator=(const OsrWindowWin&) = delete;
};

}  // namespace client
