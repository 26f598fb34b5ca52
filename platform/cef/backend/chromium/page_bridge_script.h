// The bootstrap script of the page bridge: the page half of the link between
// a document and the renderer host (renderer_protocol.h's page messages).
//
// The back end registers it with Page.addScriptToEvaluateOnNewDocument, so
// it runs in every new document before the page's own scripts. It keeps what
// it needs of the page's globals (prompt, JSON, the event binding) in its
// closure, makes a per-document secret, and:
//   - announces the document synchronously: a bridge prompt carrying
//     {type: "context_created"} that the back end answers once the renderer
//     host's OnContextCreated ran (the answer is the context_ready message:
//     globals and extensions to install);
//   - turns calls of native functions into synchronous prompt round trips
//     (native_call -> native_result), serving call_function, eval,
//     set_global and delete_global that arrive meanwhile;
//   - takes messages the renderer host sends while the page is idle through
//     the function window[kPageBridgeDeliverName](secret, json), which the
//     back end calls with Runtime.evaluate;
//   - reports focus changes, context menus the page did not cancel and
//     uncaught exceptions through the Runtime binding kPageBridgeBindingName
//     (taken off the global object before any page script runs).
//
// Wire format, page -> engine:
//   prompt text:     kPageBridgeMarker + secret + <message JSON>
//   binding payload: secret + <message JSON>
// engine -> page (prompt answers and deliveries): secret + <message JSON>,
// where {type: "none"} means nothing more for now. Text without the page's
// secret is ignored by both sides, so a page cannot forge bridge messages.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_PAGE_BRIDGE_SCRIPT_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_PAGE_BRIDGE_SCRIPT_H_

#include <string>

namespace cef_internal {

// Starts the message of every bridge prompt (control characters, so no
// ordinary page dialog starts with it by accident).
extern const char kPageBridgeMarker[];
// The Runtime binding the script takes for its reports.
extern const char kPageBridgeBindingName[];
// The global function (non-writable, non-configurable) that takes messages
// delivered while the page is idle.
extern const char kPageBridgeDeliverName[];
// Length of the per-document secret, in characters (hex digits).
constexpr size_t kPageBridgeSecretLength = 32;

// The script's source text.
const std::string& PageBridgeScript();

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_PAGE_BRIDGE_SCRIPT_H_
