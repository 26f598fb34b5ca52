// CefClient: the handlers of one browser (or of several that share it).
//
// Every getter is asked on the UI thread, when the engine needs the handler
// (not cached), and may return null for "no handler". Process messages from
// the renderer host arrive in OnProcessMessageReceived, on the UI thread;
// return true when handled.

#ifndef QUILLON_CEF_INCLUDE_CEF_CLIENT_H_
#define QUILLON_CEF_INCLUDE_CEF_CLIENT_H_

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_context_menu_handler.h"
#include "cef_dialog_handler.h"
#include "cef_display_handler.h"
#include "cef_download_handler.h"
#include "cef_drag_handler.h"
#include "cef_find_handler.h"
#include "cef_focus_handler.h"
#include "cef_frame.h"
#include "cef_geolocation_handler.h"
#include "cef_jsdialog_handler.h"
#include "cef_keyboard_handler.h"
#include "cef_life_span_handler.h"
#include "cef_load_handler.h"
#include "cef_process_message.h"
#include "cef_render_handler.h"
#include "cef_request_handler.h"

class CefClient : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefDialogHandler> GetDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
  virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
  virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
  virtual CefRefPtr<CefFindHandler> GetFindHandler() { return nullptr; }
  virtual CefRefPtr<CefFocusHandler> GetFocusHandler() { return nullptr; }
  virtual CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }

  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                        CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message) {
    return false;
  }
};

#endif  // QUILLON_CEF_INCLUDE_CEF_CLIENT_H_
