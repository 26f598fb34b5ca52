/*
 * Each render-process callback walks the delegate set and passes the call on, with this
 * application object added as the first argument. Void callbacks reach every delegate.
 * GetLoadHandler returns the first non-null handler it finds. The two bool callbacks stop at the
 * first delegate that returns true. The constructor fills the set once, so every callback sees the
 * same delegates, visited in the set's sort order rather than the order they were added.
 */
#include "renderer/client_app_renderer.h"

#include "builtin_pages/performance_test.h"
#include "renderer/client_renderer.h"

namespace client {

ClientAppRenderer::ClientAppRenderer() {
  // The unit test captures debug output and checks for exactly this line, so changing its text
  // breaks that test.
  OutputDebugStringA("CreateDelegates\n");
  CreateDelegates(delegates);
}

// static
void ClientAppRenderer::CreateDelegates(DelegateSet& delegates) {
  // Both calls only insert into the same set. Calling them in a different order does not change
  // the order in which delegates are visited.
  renderer::CreateDelegates(delegates);
  performance_test::CreateDelegates(delegates);
}

void ClientAppRenderer::OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {
  // Passing `this` builds a CefRefPtr<ClientAppRenderer>, which holds a reference on the
  // application object while each delegate runs.
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnRenderThreadCreated(this, extra_info);
}

void ClientAppRenderer::OnWebKitInitialized() {
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnWebKitInitialized(this);
}

void ClientAppRenderer::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnBrowserCreated(this, browser);
}

void ClientAppRenderer::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnBrowserDestroyed(this, browser);
}

CefRefPtr<CefLoadHandler> ClientAppRenderer::GetLoadHandler() {
  CefRefPtr<CefLoadHandler> load_handler;
  // The loop condition tests load_handler, so the loop ends as soon as one delegate gives a
  // handler; later delegates are never asked. With an empty set the result stays null.
  for (auto it = delegates.begin(); it != delegates.end() && !load_handler.get(); ++it)
    load_handler = (*it)->GetLoadHandler(this);
  return load_handler;
}

bool ClientAppRenderer::OnBeforeNavigation(CefRefPtr<CefBrowser> browser,
                                           CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefRequest> request,
                                           NavigationType navigation_type, bool is_redirect) {
  for (auto it = delegates.begin(); it != delegates.end(); ++it) {
    // The first delegate that handles the navigation stops the loop, and CEF gets true; later
    // delegates never see this navigation.
    if ((*it)->OnBeforeNavigation(this, browser, frame, request, navigation_type, is_redirect))
      return true;
  }
  return false;
}

void ClientAppRenderer::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) {
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnContextCreated(this, browser, frame, context);
}

void ClientAppRenderer::OnContextReleased(CefRefPtr<CefBrowser> browser,
                                          CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefV8Context> context) {
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnContextReleased(this, browser, frame, context);
}

void ClientAppRenderer::OnUncaughtException(CefRefPtr<CefBrowser> browser,
                                            CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefV8Context> context,
                                            CefRefPtr<CefV8Exception> exception,
                                            CefRefPtr<CefV8StackTrace> stackTrace) {
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnUncaughtException(this, browser, frame, context, exception, stackTrace);
}

void ClientAppRenderer::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                                             CefRefPtr<CefFrame> frame,
                                             CefRefPtr<CefDOMNode> node) {
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnFocusedNodeChanged(this, browser, frame, node);
}

bool ClientAppRenderer::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                                 CefProcessId source_process,
                                                 CefRefPtr<CefProcessMessage> message) {
  for (auto it = delegates.begin(); it != delegates.end(); ++it) {
    // Returning true means the message is consumed, so later delegates never receive it.
    if ((*it)->OnProcessMessageReceived(this, browser, source_process, message))
      return true;
  }
  // Reached when the set is empty or when no delegate claimed the message.
  return false;
}

}  // namespace client
