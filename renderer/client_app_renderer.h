// The renderer process's application object: its render-process handler
// passes every callback on to a set of delegates. Callbacks arrive on the
// renderer's main thread; the set is filled in the constructor only.
#pragma once

#include <set>

#include "common/client_app.h"

namespace client {

// Derives from both ClientApp and CefRenderProcessHandler, so GetRenderProcessHandler can return
// the object itself. The handler overrides are private, so callers reach them through a
// CefRenderProcessHandler pointer.
class ClientAppRenderer : public ClientApp, public CefRenderProcessHandler {
 public:
  // Work of the renderer process's delegates; every operation has an empty
  // default (or returns null or false).
  class Delegate : public virtual CefBaseRefCounted {
   public:
    // Each operation takes the application object as its first argument. A delegate can reach the
    // application through it without keeping its own reference.
    virtual void OnRenderThreadCreated(CefRefPtr<ClientAppRenderer> app,
                                       CefRefPtr<CefListValue> extra_info) {}
    virtual void OnWebKitInitialized(CefRefPtr<ClientAppRenderer> app) {}
    virtual void OnBrowserCreated(CefRefPtr<ClientAppRenderer> app,
                                  CefRefPtr<CefBrowser> browser) {}
    virtual void OnBrowserDestroyed(CefRefPtr<ClientAppRenderer> app,
                                    CefRefPtr<CefBrowser> browser) {}
    // The application asks delegates in turn and stops at the first non-null handler. A delegate
    // that wants to provide a handler must not come after another delegate that also returns one.
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<ClientAppRenderer> app) {
      return nullptr;
    }
    // Returning true claims the navigation: the application returns true at once and skips the
    // remaining delegates.
    virtual bool OnBeforeNavigation(CefRefPtr<ClientAppRenderer> app,
                                    CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request,
                                    cef_navigation_type_t navigation_type, bool is_redirect) {
      return false;
    }
    virtual void OnContextCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {}
    virtual void OnContextReleased(CefRefPtr<ClientAppRenderer> app,
                                   CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {}
    virtual void OnUncaughtException(CefRefPtr<ClientAppRenderer> app,
                                     CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context,
                                     CefRefPtr<CefV8Exception> exception,
                                     CefRefPtr<CefV8StackTrace> stackTrace) {}
    virtual void OnFocusedNodeChanged(CefRefPtr<ClientAppRenderer> app,
                                      CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefDOMNode> node) {}
    // Returning true claims the message and stops dispatch to the remaining delegates. False lets
    // the next delegate try.
    virtual bool OnProcessMessageReceived(CefRefPtr<ClientAppRenderer> app,
                                          CefRefPtr<CefBrowser> browser,
                                          CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) {
      return false;
    }
  };

  // A set of reference-counted pointers: a delegate inserted twice is held once. The set keeps
  // every delegate alive for as long as the application object lives.
  typedef std::set<CefRefPtr<Delegate>> DelegateSet;

  // Logs a debug line, then fills the delegate set. Nothing is added to the set after
  // construction.
  ClientAppRenderer();

 private:
  // Creates the renderer process's delegates.
  static void CreateDelegates(DelegateSet& delegates);

  // CefApp methods.
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefRenderProcessHandler methods.
  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override;
  void OnWebKitInitialized() override;
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override;
  bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefRequest> request, NavigationType navigation_type,
                          bool is_redirect) override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stackTrace) override;
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // Filled only by the constructor and read by every callback. All callbacks arrive on the
  // renderer's main thread, so there is no locking.
  DelegateSet delegates;

  // Reference counting lets CEF and the delegates, through the CefRefPtr each callback passes,
  // share ownership of the application object.
  IMPLEMENT_REFCOUNTING(ClientAppRenderer);
  DISALLOW_COPY_AND_ASSIGN(ClientAppRenderer);
};

}  // namespace client
