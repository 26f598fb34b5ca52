// CefRenderProcessHandler: the program's view of the renderer host process,
// reached through CefApp::GetRenderProcessHandler in the process started with
// --type=renderer.
//
// Every callback runs on the renderer host's main thread (TID_RENDERER), in
// this order for a page: OnRenderThreadCreated and OnWebKitInitialized once
// per process (before anything else), OnBrowserCreated per browser, then per
// document OnContextCreated ... OnContextReleased, with OnBeforeNavigation,
// OnFocusedNodeChanged, OnUncaughtException and OnProcessMessageReceived as
// they happen, and OnBrowserDestroyed last.

#ifndef QUILLON_CEF_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_

#include "cef_base.h"
#include "cef_dom.h"
#include "cef_load_handler.h"
#include "cef_process_message.h"
#include "cef_v8.h"
#include "cef_values.h"

class CefBrowser;
class CefFrame;
class CefRequest;

class CefRenderProcessHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_navigation_type_t NavigationType;

  // |extra_info| is the list the browser process filled in
  // CefBrowserProcessHandler::OnRenderProcessThreadCreated (read-only).
  virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {}

  // The script engine is ready: register extensions here.
  virtual void OnWebKitInitialized() {}

  virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) {}
  virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {}

  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }

  // A navigation started by the page; return true to cancel it.
  virtual bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request,
                                  NavigationType navigation_type,
                                  bool is_redirect) {
    return false;
  }

  // A frame's script context was made, before the page's scripts run; the
  // context is entered during the call, and globals set on
  // context->GetGlobal() here exist when the page's first script runs.
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) {}

  // The context is going away (navigation, frame removed, browser closed);
  // its values become invalid after this call.
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {}

  // A script exception nobody caught.
  virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context,
                                   CefRefPtr<CefV8Exception> exception,
                                   CefRefPtr<CefV8StackTrace> stackTrace) {}

  // The focus moved to |node| (a snapshot), or away from every node (null).
  virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefDOMNode> node) {}

  // Return true when the message was handled.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                        CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message) {
    return false;
  }
};

#endif  // QUILLON_CEF_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_
