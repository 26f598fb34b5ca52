// CefRenderHandler: the host side of a windowless browser. The engine asks it
// for the view's geometry and gives it every painted frame.
//
// UI thread. GetViewRect must answer for the browser to paint; OnPaint's
// |buffer| holds |width| x |height| BGRA pixels (premultiplied alpha, rows
// top to bottom, no padding) and is valid only during the call.

#ifndef QUILLON_CEF_INCLUDE_CEF_RENDER_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_RENDER_HANDLER_H_

#include <vector>

#include "cef_base.h"
#include "cef_browser.h"
#include "internal/cef_types_wrappers.h"

class CefDragData;

class CefRenderHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_cursor_type_t CursorType;
  typedef cef_drag_operations_mask_t DragOperation;
  typedef cef_drag_operations_mask_t DragOperationsMask;
  typedef cef_paint_element_type_t PaintElementType;
  typedef std::vector<CefRect> RectList;

  // The root window rectangle in screen coordinates; false to use the view
  // rectangle.
  virtual bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
    return false;
  }
  // The view rectangle relative to the screen, in logical pixels.
  virtual bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
    return false;
  }
  virtual bool GetScreenPoint(CefRefPtr<CefBrowser> browser,
                              int viewX,
                              int viewY,
                              int& screenX,
                              int& screenY) {
    return false;
  }
  virtual bool GetScreenInfo(CefRefPtr<CefBrowser> browser,
                             CefScreenInfo& screen_info) {
    return false;
  }

  // A pop-up widget (a <select> list) shows or hides, or moves.
  virtual void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {}
  virtual void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) {
  }

  virtual void OnPaint(CefRefPtr<CefBrowser> browser,
                       PaintElementType type,
                       const RectList& dirtyRects,
                       const void* buffer,
                       int width,
                       int height) {}

  virtual void OnCursorChange(CefRefPtr<CefBrowser> browser,
                              CefCursorHandle cursor,
                              CursorType type,
                              const CefCursorInfo& custom_cursor_info) {}

  // The page starts dragging; return false to cancel, true after starting a
  // platform drag (end it with DragSourceEndedAt/DragSourceSystemDragEnded).
  virtual bool StartDragging(CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefDragData> drag_data,
                             DragOperationsMask allowed_ops,
                             int x,
                             int y) {
    return false;
  }
  virtual void UpdateDragCursor(CefRefPtr<CefBrowser> browser,
                                DragOperation operation) {}

  virtual void OnScrollOffsetChanged(CefRefPtr<CefBrowser> browser,
                                     double x,
                                     double y) {}

  // The IME composition's character bounds changed.
  virtual void OnImeCompositionRangeChanged(CefRefPtr<CefBrowser> browser,
                                            const CefRange& selected_range,
                                            const RectList& character_bounds) {}
};

#endif  // QUILLON_CEF_INCLUDE_CEF_RENDER_HANDLER_H_
