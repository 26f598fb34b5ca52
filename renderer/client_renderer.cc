/*
 * Provides one renderer delegate with three jobs. When crash reporting is on, it sets crash keys
 * as the render thread starts. It creates the renderer side of the message router once WebKit is
 * initialized, then forwards script-context events and process messages to that router. It reports
 * to the browser process each time focus moves between an editable node and anything else. The
 * router stays null until OnWebKitInitialized, so context events before then are skipped and
 * messages go unclaimed.
 */
#include "renderer/client_renderer.h"

#include "cef_crash_util.h"
#include "wrapper/cef_message_router.h"

namespace client {
namespace renderer {
namespace {

// Must match the value in the browser's client handler.
const char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";

class ClientRenderDelegate : public ClientAppRenderer::Delegate {
 public:
  ClientRenderDelegate() : last_node_editable(false) {}

  void OnRenderThreadCreated(CefRefPtr<ClientAppRenderer> app,
                             CefRefPtr<CefListValue> extra_info) override {
    if (CefCrashReportingEnabled()) {
      // Set some crash keys for testing purposes.
      CefSetCrashKeyValue("testkey1", "value1_renderer");
      CefSetCrashKeyValue("testkey2", "value2_renderer");
      CefSetCrashKeyValue("testkey3", "value3_renderer");
    }
  }

  void OnWebKitInitialized(CefRefPtr<ClientAppRenderer> app) override {
    // Create the renderer-side router for query handling.
    CefMessageRouterConfig config;
    // Runs once per process, because WebKit is initialized once. Every later context event and
    // process message depends on this router existing.
    router = CefMessageRouterRendererSide::Create(config);
  }

  void OnContextCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
    if (router)
      router->OnContextCreated(browser, frame, context);
  }

  void OnContextReleased(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
    if (router)
      router->OnContextReleased(browser, frame, context);
  }

  void OnFocusedNodeChanged(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) override {
    // A null node, meaning focus moved to nothing, counts as not editable. A text field after
    // nothing therefore sends true, and nothing after a text field sends false.
    bool is_editable = (node.get() && node->IsEditable());
    // Only a change is reported. Starting from false, a button sends nothing, a text field sends
    // true, and a second text field sends nothing.
    if (is_editable != last_node_editable) {
      // Notify the browser of the change in focused element type.
      last_node_editable = is_editable;
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kFocusedNodeChangedMessage);
      // The browser side reads the new state from argument 0 as a bool.
      message->GetArgumentList()->SetBool(0, is_editable);
      browser->SendProcessMessage(PID_BROWSER, message);
    }
  }

  bool OnProcessMessageReceived(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    // Short-circuits to false before the router exists. After that, the router decides whether the
    // message is one of its own.
    return router && router->OnProcessMessageReceived(browser, source_process, message);
  }

 private:
  // Per process, not per browser or frame.
  bool last_node_editable;
  // Handles the renderer side of query routing.
  CefRefPtr<CefMessageRouterRendererSide> router;

  IMPLEMENT_REFCOUNTING(ClientRenderDelegate);
  DISALLOW_COPY_AND_ASSIGN(ClientRenderDelegate);
};

}  // namespace

void CreateDelegates(ClientAppRenderer::DelegateSet& delegates) {
  // Each call adds a new delegate, and the set's CefRefPtr takes ownership of it.
  delegates.insert(new ClientRenderDelegate);
}

}  // namespace renderer
}  // namespace client
