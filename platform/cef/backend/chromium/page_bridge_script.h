// The bootstrap script of the page bridge: the page half of the link between
// a document and the renderer host (renderer_protocol.h's page messages).
//
// The back end registers it with Page.addScriptToEvaluateOnNewDocument, so
// it runs in every new document before the page's own scripts. It keeps what
// it needs of the page's globals (prompt, JSON, the event binding) in its
// closure, makes a per-document secret, and:
//   - announces the document synchronously: an exchange carrying
//     {type: "context_created"} that the back end answers once the renderer
//     host's OnContextCreated ran (the answer is the context_ready message:
//     globals and extensions to install);
//   - turns calls of native functions into synchronous round trips
//     (native_call -> native_result), serving call_function, eval,
//     set_global, delete_global and dom_snapshot (pieces of a whole-document
//     snapshot for VisitDOM) that arrive meanwhile;
//   - passes the page's storage quota requests (webkitPersistentStorage.
//     requestQuota) to the engine as reports and waits for quota_result;
//   - takes messages the renderer host sends while the page is idle through
//     the function window[kPageBridgeDeliverName](secret, json), which the
//     back end calls with Runtime.evaluate;
//   - reports focus changes, context menus the page did not cancel and
//     uncaught exceptions through the Runtime binding kPageBridgeBindingName
//     (taken off the global object before any page script runs);
//   - reports, through the same binding, the operation the page chose for
//     a drag over it (each trusted dragenter and dragover, read after the
//     page's handlers: cancelled or not, and the drop effect the page set,
//     tracked through a wrapped DataTransfer.dropEffect setter since
//     reading it back cannot tell "none" from never set) and the range and
//     character rectangles of an IME composition when they change (trusted
//     compositionstart and compositionupdate; the end is the engine's own;
//     CSS pixels of the top document's viewport as far as same-origin
//     frames allow; a textarea is measured in a hidden copy in a closed
//     shadow root, added to the document for the measurement and removed
//     at once).
//
// An exchange is a synchronous POST to kPageBridgeUrl, which the back end
// holds in its request interception and answers in-process; where the
// document cannot make one (CSP connect-src, a sync-xhr permissions policy,
// unload) it is a prompt instead, and after a refused request the document
// keeps to prompts. (Chromium passes no synchronous request through a
// service worker, so no worker of the page sees a message.) Chromium cuts a
// prompt's text at about 10000 characters, so a longer message goes in
// prompts of secret + "+" + piece, answered with the secret alone, before
// the last piece as above.
//
// Wire format, page -> engine:
//   request body:    secret + <message JSON>
//   prompt text:     kPageBridgeMarker + secret + <message JSON>
//   binding payload: secret + <message JSON>
// engine -> page (request and prompt answers, deliveries): secret +
// <message JSON>, where {type: "none"} means nothing more for now. Text
// without the page's secret is ignored by both sides (a request without it
// fails), so a page cannot forge bridge messages.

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
// Where the script sends its messages (a synchronous POST of secret +
// message JSON, answered 200 with secret + answer JSON), and its host. No
// request to that host may reach the network or the program: the page
// bridge answers or fails every one.
extern const char kPageBridgeUrl[];
extern const char kPageBridgeHost[];
// True when |url| is on the bridge's host (any scheme or port).
bool IsPageBridgeUrl(const std::string& url);
// Length of the per-document secret, in characters (hex digits).
constexpr size_t kPageBridgeSecretLength = 32;

// The script's source text.
const std::string& PageBridgeScript();

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_PAGE_BRIDGE_SCRIPT_H_
