// CefDragHandler: drags entering a browser and draggable regions. UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_DRAG_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_DRAG_HANDLER_H_

#include <vector>

#include "cef_base.h"
#include "cef_browser.h"

class CefDragData;

class CefDragHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_drag_operations_mask_t DragOperationsMask;

  // Return true to refuse the drag.
  virtual bool OnDragEnter(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefDragData> dragData,
                           DragOperationsMask mask) {
    return false;
  }
  virtual void OnDraggableRegionsChanged(
      CefRefPtr<CefBrowser> browser,
      const std::vector<CefDraggableRegion>& regions) {}
};

#endif  // QUILLON_CEF_INCLUDE_CEF_DRAG_HANDLER_H_
