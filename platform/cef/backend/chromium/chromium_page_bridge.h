// The page side of the Chromium back end: what runs inside the page for the
// engine, and the questions a page asks.
//
// - The page bridge (page_bridge_script.h): the bootstrap script in every
//   new document; its synchronous requests to the reserved bridge URL held
//   by the Fetch domain and answered with Fetch.fulfillRequest (every other
//   request to that host fails, and none goes to chromium_fetch), its
//   prompts (the fallback) answered with Page.handleJavaScriptDialog, its
//   reports taken from a Runtime binding, and the renderer host's page
//   messages (renderer_protocol.h) routed to the right document. Context
//   ids and call ids are the bridge's own, unique across every view, so the
//   renderer host can tell documents and calls apart; a message that does
//   not carry its document's secret is dropped. When the renderer host
//   ends, calls waiting for it are answered with an exception.
// - Storage quota requests of the page (the bootstrap script's reports),
//   put to the program through BackendClient::OnQuotaRequest.
// - Script dialogs of the page (alert, confirm, prompt) through
//   BackendClient::OnJavaScriptDialog and AnswerDialog; a before-unload
//   dialog is accepted at once (an unattended screen must be able to leave
//   a page).
// - Pop-ups: Page.windowOpen asks OnPopupRequested; the page target Chromium
//   opens for it is closed in every case, and an allowed pop-up becomes a
//   view of its own through |create_view| (the back end's CreateView).
// - Focus changes and context menus reported by the bootstrap script, and
//   its reports of drags into the page and of IME compositions, handed to
//   the editing side (SetEditingReportHook).
// - Out-of-process frames (cross-site and sandboxed frames run in a
//   renderer of their own, as targets of their own): every page session
//   auto-attaches them, held before they run; each frame session gets the
//   bootstrap script, the binding and the request hold like a page, is
//   handed to the back end through the frame session hooks (frame events,
//   requests), and is then let run. Its documents, dialogs and reports are
//   its view's.
//
// Threads: UI thread only. DevTools events reach it through the client's
// poster (the UI thread).
//
// Lifetime: made by the back end once Chromium runs, destroyed before the
// DevTools client goes; after destruction no callback of it runs.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_PAGE_BRIDGE_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_PAGE_BRIDGE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/chromium/devtools_client.h"
#include "engine/backend.h"

namespace cef_internal {

class ChromiumPageBridge {
 public:
  using CreateViewFunction = std::function<void(const BackendViewParams&)>;
  using FrameSessionFunction =
      std::function<void(int view_id, const std::string& session_id)>;

  // |client| and |devtools| outlive the bridge.
  ChromiumPageBridge(BackendClient* client,
                     DevToolsClient* devtools,
                     CreateViewFunction create_view);
  ~ChromiumPageBridge();

  ChromiumPageBridge(const ChromiumPageBridge&) = delete;
  ChromiumPageBridge& operator=(const ChromiumPageBridge&) = delete;

  // A page target was attached as |session_id|: registers the bootstrap
  // script and the binding. Call it before the page's first navigation.
  void AttachView(int view_id,
                  const std::string& target_id,
                  const std::string& session_id);
  // The view goes; nothing about it is reported afterwards.
  void DetachView(int view_id);
  // Run when a frame session of a view is attached (before the frame runs)
  // and when it goes (with its frame's target, or with the view).
  void SetFrameSessionHooks(FrameSessionFunction attach,
                            FrameSessionFunction detach);
  // Takes the bootstrap script's reports of drags into the page and of IME
  // compositions ({type: "drag_operation"} and {type: "composition"}, with
  // the program's view id); run on the UI thread, only for genuine ones.
  using EditingReportFunction =
      std::function<void(int view_id, const nlohmann::json& report)>;
  void SetEditingReportHook(EditingReportFunction hook);

  // The renderer host ended: what the pages wait for from it is answered
  // now (native calls with an exception, announcements with no globals);
  // later messages are answered by the core (page_message_relay.cc).
  void RendererHostGone();
  // Chromium ended: every document of every view went with it, and the
  // renderer host releases their contexts.
  void ReleaseAllDocuments();

  // A page message of the renderer host (the view is found from the
  // message's context or call).
  void SendPageMessage(const std::string& json);
  void ResolvePopup(int view_id,
                    int popup_id,
                    bool allow,
                    const BackendViewParams& params);
  void AnswerDialog(int view_id,
                    int dialog_id,
                    bool success,
                    const std::string& user_input);

  // For tests: the number of documents of the view (its frame sessions'
  // included) that announced themselves to the renderer host.
  int AnnouncedDocuments(int view_id) const;
  // For tests: the view's frame sessions attached now.
  int FrameSessions(int view_id) const;
  // For tests: how many page targets Chromium opened for pop-ups were
  // closed so far.
  int closed_popup_targets() const { return closed_popup_targets_; }
  // For tests: exchanges of the bootstrap script answered so far, over
  // every view, through bridge requests and through prompts.
  int answered_requests() const { return answered_requests_; }
  int answered_prompts() const { return answered_prompts_; }
  // For tests: sends |method| to the view's page session (view id 0: to the
  // browser target); |done| gets the outcome on the UI thread.
  void SendForTest(int view_id,
                   const std::string& method,
                   nlohmann::json params,
                   std::function<void(const DevToolsResult&)> done);

 private:
  // One document (a default execution context) of a frame.
  struct Document {
    int devtools_context = 0;
    std::string frame_key;
    std::string secret;
    // The renderer host's id of the context, once announced.
    int64_t context_id = 0;
    // An exchange of this document (a prompt, or the bridge request
    // |open_request| when not empty) waits for its answer.
    bool exchange_open = false;
    std::string open_request;
    // The pieces so far of a long message sent by prompt.
    std::string partial;
    // The announcement waits for the renderer host's context_ready.
    bool awaiting_ready = false;
    // Round trips of the page still waiting for their answer
    // (context_created, native_call).
    int waiting = 0;
    // Messages for the page, kept until it asks.
    std::deque<std::string> inbox;
    // Calls of the renderer host into the page (call_function, eval) not
    // answered yet; answered with an exception if the document goes first,
    // since the renderer host may be waiting for them.
    std::vector<int64_t> host_calls;
  };
  enum class DialogKind { kNone, kBridge, kPage };
  // A page session (keyed by its view id) or the session of an
  // out-of-process frame (keyed by a negative number of its own).
  struct View {
    // The key in views_.
    int view_id = 0;
    // The program's view: |view_id| for a page, its page's for a frame.
    int owner = 0;
    // For a frame: the key of the session that attached it (it goes with
    // that one).
    int parent = 0;
    std::string target_id;
    std::string session_id;
    std::vector<int> subscriptions;
    std::map<int, Document> documents;           // by DevTools context id
    std::map<std::string, int> frame_documents;  // frame key -> context
    DialogKind dialog = DialogKind::kNone;
    std::string dialog_frame;
    int page_dialog_id = 0;
    // Pop-ups asked for whose page target has not appeared yet.
    std::deque<int> unmatched_popups;
    // Bridge requests (Fetch.requestPaused params) of frames whose document
    // Chromium has not reported yet; handled once it is.
    std::vector<nlohmann::json> parked;
  };
  struct Popup {
    int view_id = 0;
    std::string target_id;
    bool resolved = false;
  };
  struct CallRoute {
    int view_id = 0;
    int devtools_context = 0;
    nlohmann::json page_call;
  };

  View* FindView(int view_id);
  Document* FindDocument(View* view, int devtools_context);
  Document* FrameDocument(View* view, const std::string& frame_key);
  void Subscribe(View* view,
                 const std::string& method,
                 void (ChromiumPageBridge::*handler)(View*,
                                                     const nlohmann::json&));
  void SendToView(View* view, const std::string& method, nlohmann::json params);
  // Where the viewport of the frame |frame_key| (one of the documents of the
  // session |view_key|) lies in the program's view, in CSS pixels, as
  // Chromium lays the frames out: for frames whose parent a page's script
  // cannot reach. |done| gets false when Chromium cannot say (the frame or
  // its session went).
  using OriginFunction = std::function<void(bool ok, double x, double y)>;
  void FrameOrigin(int view_key,
                   const std::string& frame_key,
                   OriginFunction done);
  // A composition report of the page, in the coordinates of the view.
  void ReportComposition(View* view,
                         const std::string& frame_key,
                         nlohmann::json report);

  // DevTools events of a view.
  void OnContextCreated(View* view, const nlohmann::json& params);
  void OnFrameNavigated(View* view, const nlohmann::json& params);
  void OnContextDestroyed(View* view, const nlohmann::json& params);
  void OnContextsCleared(View* view, const nlohmann::json& params);
  void OnTargetCrashed(View* view, const nlohmann::json& params);
  void OnDialogOpening(View* view, const nlohmann::json& params);
  void OnDialogClosed(View* view, const nlohmann::json& params);
  void OnBindingCalled(View* view, const nlohmann::json& params);
  void OnWindowOpen(View* view, const nlohmann::json& params);
  // Frames of the session's document that Chromium put in another renderer.
  void OnAttachedToTarget(View* view, const nlohmann::json& params);
  void OnDetachedFromTarget(View* view, const nlohmann::json& params);
  // Subscriptions and the bridge's script of a page or frame session.
  void StartSession(View* view);
  // Drops one session (page or frame) and what waits in it.
  void DropSession(int key);
  // A target of the browser (pop-up pages appear here).
  // A new page of the browser, held before its first navigation.
  void OnPageAttached(const nlohmann::json& params);
  void OnTargetCreated(const nlohmann::json& params);

  void ReleaseDocument(View* view, int devtools_context);
  // A request to the bridge host paused by the Fetch domain.
  void OnRequestPaused(View* view, const nlohmann::json& params);
  // A message of the page's bootstrap script: |text| is secret + JSON; it
  // came in the bridge request |request_id|, or in a prompt when empty.
  void HandleBridgeMessage(View* view,
                           const std::string& frame_key,
                           const std::string& text,
                           const std::string& request_id);
  // Ends an exchange that carried no genuine message.
  void Reject(View* view, const std::string& request_id);
  void OnQuotaReport(View* view,
                     const std::string& frame_key,
                     const nlohmann::json& message);
  // Answers the document's open exchange with its next message, or with
  // "none" when it waits for nothing; keeps it open otherwise.
  void Flush(View* view, Document* document);
  void AnswerExchange(View* view, Document* document, const std::string& json);
  void DismissDialog(View* view);
  // Gives |json| to the page now if it waits for a message, else delivers
  // it while the page is idle.
  void Deliver(View* view,
               Document* document,
               const std::string& json,
               bool awaited);
  void ForwardToRenderer(View* view, nlohmann::json message);
  void CloseTarget(const std::string& target_id);

  BackendClient* const client_;
  DevToolsClient* const devtools_;
  const CreateViewFunction create_view_;
  // Expires with the bridge: callbacks of commands check it.
  std::shared_ptr<int> alive_;
  int target_subscription_ = 0;
  int attach_subscription_ = 0;
  std::map<int, std::unique_ptr<View>> views_;
  // Renderer-host context id -> (view, DevTools context).
  std::map<int64_t, std::pair<int, int>> contexts_;
  std::map<int64_t, CallRoute> calls_;
  std::map<int, Popup> popups_;
  // Numbers the renderer host knows contexts and calls by: never used twice
  // in a process, also by the bridge of a Chromium started again.
  static int64_t next_context_id_;
  static int64_t next_call_id_;
  int next_dialog_id_ = 1;
  int next_popup_id_ = 1;
  int next_frame_session_ = -1;
  FrameSessionFunction attach_frame_session_;
  FrameSessionFunction detach_frame_session_;
  EditingReportFunction editing_report_;
  // Composition reports so far, by the program's view: one placed later
  // (FrameOrigin) is dropped when a newer one was passed on meanwhile.
  std::map<int, int> composition_reports_;
  int closed_popup_targets_ = 0;
  int answered_requests_ = 0;
  int answered_prompts_ = 0;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_PAGE_BRIDGE_H_
