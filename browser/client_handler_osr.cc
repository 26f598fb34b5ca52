/*
 * Off-screen client handler: each render callback, and the two life-span callbacks, go unchanged
 * to the OsrDelegate window while it is attached. Once it is detached, questions answer false and
 * notifications are dropped. The osr_delegate pointer is read and cleared only on the engine's UI
 * thread, which DetachOsrDelegate reaches by posting itself, so a callback never sees it cleared
 * halfway through. The window hears of life-span events before ClientHandler's own handling runs.
 */
#include "browser/client_handler_osr.h"

#include "base/cef_logging.h"
#include "cef_task.h"

namespace client {

ClientHandlerOsr::ClientHandlerOsr(Delegate* delegate,
                                   OsrDelegate* osr_delegate,
                                   const std::string& start_url)
    : ClientHandler(delegate, start_url), osr_delegate(osr_delegate) {}

ClientHandlerOsr::ClientHandlerOsr(Delegate* delegate,
                                   OsrDelegate* osr_delegate,
                                   const CommandRecord* record)
    : ClientHandler(delegate, record), osr_delegate(osr_delegate) {}

void ClientHandlerOsr::DetachOsrDelegate() {
  if (!CefCurrentlyOn(TID_UI)) {
    // Holding a reference keeps the handler alive until the posted task runs, even if every other
    // reference is dropped first.
    CefRefPtr<ClientHandlerOsr> self(this);
    CefPostTask(TID_UI,
                CefCreateClosureTask([self] { self->DetachOsrDelegate(); }));
    return;
  }
  // From here on, every render callback skips the window and every bool query returns false.
  osr_delegate = nullptr;
}

// The window hears first, so it already holds the browser when the base class counts it (the
// window sees a count of 0) and relays BrowserReady.
void ClientHandlerOsr::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // The window stores the browser before anyone hears that it is ready.
  if (osr_delegate)
    osr_delegate->OnAfterCreated(browser);
  // Counts the browser and relays BrowserReady, after the window has stored it.
  ClientHandler::OnAfterCreated(browser);
}

// Again the window goes first, so it sees the browser while it is still counted (count 1), before
// the base class relays BrowserCloseFinished.
void ClientHandlerOsr::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (osr_delegate)
    osr_delegate->OnBeforeClose(browser);
  ClientHandler::OnBeforeClose(browser);
}

bool ClientHandlerOsr::GetRootScreenRect(CefRefPtr<CefBrowser> browser,
                                         CefRect& rect) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Short-circuits: with no window the answer is false and `rect` is not written.
  return osr_delegate && osr_delegate->GetRootScreenRect(browser, rect);
}

bool ClientHandlerOsr::GetViewRect(CefRefPtr<CefBrowser> browser,
                                   CefRect& rect) {
  DCHECK(CefCurrentlyOn(TID_UI));
  return osr_delegate && osr_delegate->GetViewRect(browser, rect);
}

bool ClientHandlerOsr::GetScreenPoint(CefRefPtr<CefBrowser> browser,
                                      int view_x,
                                      int view_y,
                                      int& screen_x,
                                      int& screen_y) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // The window alone converts view to screen coordinates; when detached, the outputs are left as
  // the caller set them.
  return osr_delegate && osr_delegate->GetScreenPoint(browser, view_x, view_y,
                                                      screen_x, screen_y);
}

bool ClientHandlerOsr::GetScreenInfo(CefRefPtr<CefBrowser> browser,
                                     CefScreenInfo& screen_info) {
  DCHECK(CefCurrentlyOn(TID_UI));
  return osr_delegate && osr_delegate->GetScreenInfo(browser, screen_info);
}

void ClientHandlerOsr::OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (osr_delegate)
    osr_delegate->OnPopupShow(browser, show);
}

void ClientHandlerOsr::OnPopupSize(CefRefPtr<CefBrowser> browser,
                                   const CefRect& rect) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (osr_delegate)
    osr_delegate->OnPopupSize(browser, rect);
}

// `buffer` is passed through as the engine's own pointer, not copied, so the window must finish
// with it before returning.
void ClientHandlerOsr::OnPaint(CefRefPtr<CefBrowser> browser,
                               CefRenderHandler::PaintElementType type,
                               const CefRenderHandler::RectList& dirty_rects,
                               const void* buffer,
                               int width,
                               int height) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (osr_delegate)
    osr_delegate->OnPaint(browser, type, dirty_rects, buffer, width, height);
}

void ClientHandlerOsr::OnCursorChange(CefRefPtr<CefBrowser> browser,
                                      CefCursorHandle cursor,
                                      CefRenderHandler::CursorType type,
                                      const CefCursorInfo& custom_cursor_info) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (osr_delegate)
    osr_delegate->OnCursorChange(browser, cursor, type, custom_cursor_info);
}

bool ClientHandlerOsr::StartDragging(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefDragData> drag_data,
    CefRenderHandler::DragOperationsMask allowed_ops,
    int x,
    int y) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // The window's answer is returned as is; with no window the drag is refused.
  return osr_delegate &&
         osr_delegate->StartDragging(browser, drag_data, allowed_ops, x, y);
}

void ClientHandlerOsr::UpdateDragCursor(
    CefRefPtr<CefBrowser> browser,
    CefRenderHandler::DragOperation operation) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (osr_delegate)
    osr_delegate->UpdateDragCursor(browser, operation);
}

void ClientHandlerOsr::OnImeCompositionRangeChanged(
    CefRefPtr<CefBrowser> browser,
    const CefRange& selection_range,
    const CefRenderHandler::RectList& character_bounds) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (osr_delegate)
    osr_delegate->OnImeCompositionRangeChanged(browser, selection_range,
                                               character_bounds);
}

}  // namespace client
