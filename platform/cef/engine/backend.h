// The seam between the engine core and a web back end.
//
// The core (browsers, frames, handlers, threads) knows nothing of how pages
// are loaded, run and painted; a Backend does that. Its calls follow what a
// DevTools-driven Chromium offers (see DESIGN.md's mapping table): one view
// per browser (a page target), frames named by the back end's own frame keys
// (DevTools frame ids), navigation, script, input and screencast-like paints.
// The fake back end (backend/fake) implements the same interface for tests.
//
// Threads: the core calls every Backend method on the UI thread. A back end
// reports through BackendClient on the UI thread too; one with threads of its
// own posts its reports there (CefPostTask(TID_UI, ...)). Reports about a view
// that was closed are ignored by the core.
//
// Lifetime: one Backend per browser process, made and started by
// CefInitialize, stopped and destroyed by CefShutdown. The BackendClient
// outlives the back end's Start..Stop.

#ifndef QUILLON_CEF_ENGINE_BACKEND_H_
#define QUILLON_CEF_ENGINE_BACKEND_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cef_base.h"
#include "cef_pdf_print_callback.h"
#include "internal/cef_browser_types.h"
#include "internal/cef_types_net.h"
#include "internal/cef_types_wrappers.h"
#include "request_pipeline.h"

class CefDragData;

namespace cef_internal {

// What the core asks for when it creates a view.
struct BackendViewParams {
  // The browser id; the back end names the view by it in every report.
  int view_id = 0;
  // The view size in logical pixels and the device scale factor.
  int width = 0;
  int height = 0;
  float scale = 1.0f;
  bool hidden = false;
  bool transparent = false;
  int frame_rate = 30;
  // 0, or the view id of the opener (a pop-up the page asked for).
  int opener_view_id = 0;
  // The first URL; empty means about:blank with no load reported.
  std::string url;
};

// One navigation of a frame.
struct BackendNavigation {
  std::string url;
  std::string method = "GET";
  // Extra request headers (name -> value).
  std::multimap<std::string, std::string> headers;
  std::string post_data;
  std::string referrer;
  // A document given as text (CefFrame::LoadString): shown as |url|
  // without a request.
  bool has_content = false;
  std::string content;
};

// A frame as the back end knows it.
struct BackendFrame {
  std::string key;
  // Empty for the main frame.
  std::string parent_key;
  std::string name;
  std::string url;
};

// A request the back end is about to make (a navigation of a frame, or a
// resource of its document).
struct BackendRequest {
  // The frame it belongs to; for a frame the core does not know yet (the
  // first navigation of a new sub-frame), its parent and name too.
  std::string frame_key;
  std::string parent_frame_key;
  std::string frame_name;
  bool is_navigation = true;
  cef_resource_type_t resource_type = RT_MAIN_FRAME;
  cef_transition_type_t transition_type = TT_EXPLICIT;
  std::string url;
  std::string method = "GET";
  std::string referrer;
  std::multimap<std::string, std::string> headers;
  std::string post_data;
};

// One entry of a view's session history, as the back end keeps it.
struct BackendHistoryEntry {
  std::string url;
  // The URL first asked for, before redirects; empty when it is |url|.
  std::string original_url;
  std::string title;
  cef_transition_type_t transition_type = TT_EXPLICIT;
};

// The answer to Backend::GetHistory: entries oldest first and the index of
// the current one. |known| false means the back end cannot tell (the view
// is gone, or the back end keeps no list).
struct BackendHistory {
  bool known = false;
  std::vector<BackendHistoryEntry> entries;
  int current_index = -1;
};

// Edit commands forwarded to a frame.
enum class BackendEditCommand {
  kUndo,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kDelete,
  kSelectAll,
};

// What was under the pointer when the page asked for a context menu.
struct BackendContextMenu {
  std::string frame_key;
  int x = 0;
  int y = 0;
  int type_flags = 0;  // cef_context_menu_type_flags_t
  int edit_flags = 0;  // cef_context_menu_edit_state_flags_t
  int media_type = 0;  // cef_context_menu_media_type_t
  bool is_editable = false;
  std::string link_url;
  std::string source_url;
  std::string page_url;
  std::string frame_url;
  std::string selection_text;
};

// Reports of a back end. UI thread.
class BackendClient {
 public:
  // The view exists; loads of its first URL follow.
  virtual void OnViewCreated(int view_id) = 0;
  // The view could not be created (the browser then closes).
  virtual void OnViewCreateFailed(int view_id) = 0;

  // Loading state of the whole view, with the history flags.
  virtual void OnLoadingStateChanged(int view_id,
                                     bool loading,
                                     bool can_go_back,
                                     bool can_go_forward) = 0;
  // A frame committed a new document (|frame| carries its URL and name; an
  // unknown key is a new frame), or, with |same_document|, changed its URL
  // inside the document (fragment, history API).
  virtual void OnFrameNavigated(int view_id,
                                const BackendFrame& frame,
                                bool same_document) = 0;
  // The frame left the page.
  virtual void OnFrameDetached(int view_id, const std::string& frame_key) = 0;
  // The frame's document finished loading; |http_status| of its main
  // resource (0 when not HTTP).
  virtual void OnFrameLoadEnd(int view_id,
                              const std::string& frame_key,
                              int http_status) = 0;
  // The navigation of a frame to |url| failed. For a frame the core does not
  // know yet (a first navigation), |frame| describes it.
  virtual void OnFrameLoadError(int view_id,
                                const BackendFrame& frame,
                                cef_errorcode_t error,
                                const std::string& error_text,
                                const std::string& url) = 0;
  virtual void OnTitleChanged(int view_id, const std::string& title) = 0;
  // The main document's icons: the absolute URLs of its icon links in
  // document order, or the site's /favicon.ico when it has none (http and
  // https pages). Reported when the list differs from the last one.
  virtual void OnFaviconURLChanged(int view_id,
                                   const std::vector<std::string>& icon_urls) {}
  virtual void OnFocusedFrameChanged(int view_id,
                                     const std::string& frame_key) {}

  // A painted frame: |buffer| holds width x height BGRA pixels, valid during
  // the call.
  virtual void OnPaint(int view_id,
                       cef_paint_element_type_t type,
                       const std::vector<CefRect>& dirty_rects,
                       const void* buffer,
                       int width,
                       int height) = 0;
  virtual void OnCursorChanged(int view_id, cef_cursor_type_t type) {}

  // The renderer of the view ended; a later navigation brings a new one.
  virtual void OnRendererGone(int view_id, cef_termination_status_t status) = 0;

  // The page wants a new window. The core answers with
  // Backend::ResolvePopup(popup_id, ...).
  virtual void OnPopupRequested(int view_id,
                                int popup_id,
                                const std::string& frame_key,
                                const std::string& target_url,
                                const std::string& target_name,
                                cef_window_open_disposition_t disposition,
                                bool user_gesture,
                                const CefPopupFeatures& features) = 0;

  // A script dialog (alert/confirm/prompt/before-unload); answered with
  // Backend::AnswerDialog(view_id, dialog_id, ...).
  virtual void OnJavaScriptDialog(int view_id,
                                  int dialog_id,
                                  const std::string& origin_url,
                                  cef_jsdialog_type_t type,
                                  const std::string& message,
                                  const std::string& default_prompt) = 0;

  // Focus inside the page moved; |editable| when onto an editable node.
  virtual void OnFocusedNodeChanged(int view_id,
                                    const std::string& frame_key,
                                    bool editable) {}
  virtual void OnContextMenuRequested(int view_id,
                                      const BackendContextMenu& menu) {}
  virtual void OnConsoleMessage(int view_id,
                                const std::string& message,
                                const std::string& source,
                                int line) {}
  // Result of Backend::Find.
  virtual void OnFindResult(int view_id,
                            int identifier,
                            int count,
                            const CefRect& selection,
                            int active_match,
                            bool final_update) {}
  // The page started a drag: its data, the operations it allows, and where
  // the pointer is (view coordinates). True when the program runs the drag
  // (it later calls Backend::DragSourceEndedAt and
  // DragSourceSystemDragEnded); false ends the page's drag at once.
  virtual bool OnStartDragging(int view_id,
                               CefRefPtr<CefDragData> data,
                               cef_drag_operations_mask_t allowed,
                               int x,
                               int y) {
    return false;
  }
  // The operation a drop would do in the drag under way into the view, as
  // the page decided it; reported when it changes.
  virtual void OnDragOperationChanged(int view_id,
                                      cef_drag_operations_mask_t operation) {}
  // The IME composition in the view changed: its range in the focused
  // field's text and each composed character's bounds (view coordinates);
  // an invalid range (-1, -1) and no bounds once it ended.
  virtual void OnImeCompositionRangeChanged(
      int view_id,
      const CefRange& range,
      const std::vector<CefRect>& character_bounds) {}

  // The page bridge (renderer_host.h's page messages), page -> renderer host.
  virtual void OnPageMessage(int view_id, const std::string& json) {}

  // Who answers |request|: the core runs the request pipeline
  // (request_pipeline.h: OnBeforeBrowse, OnBeforeResourceLoad, resource
  // handlers, scheme handler factories) and tells |sink| the outcome on the
  // IO thread. After RequestSink::OnSendToNetwork the back end fetches the
  // request itself and reports the answer through the returned job. Null
  // when nobody can decide (the view is closing): the back end drops the
  // request as ERR_ABORTED.
  // The server (or proxy) of a request of |frame_key| asks for credentials:
  // the program's GetAuthCredentials decides. |done| runs once, on the IO
  // thread: (true, user, password) to retry with them, or (false, ...) to
  // give up (the back end then shows the server's 401/407 answer).
  virtual void OnAuthRequired(
      int view_id,
      const std::string& frame_key,
      bool is_proxy,
      const std::string& host,
      int port,
      const std::string& realm,
      const std::string& scheme,
      std::function<void(bool ok,
                         const CefString& user,
                         const CefString& password)> done) {
    done(false, CefString(), CefString());
  }

  // A certificate error (|error| is one of the ERR_CERT_* codes) for |url|:
  // the program's OnCertificateError decides. |done| runs once, on the UI
  // thread: true to go on anyway, false to fail the request with |error|.
  virtual void OnCertificateError(int view_id,
                                  const std::string& frame_key,
                                  cef_errorcode_t error,
                                  const std::string& url,
                                  CefRefPtr<CefSSLInfo> ssl_info,
                                  std::function<void(bool allow)> done) {
    done(false);
  }

  // A document of |frame_key| asks for |new_size| bytes of storage: the
  // program's OnQuotaRequest decides. |done| runs once, on the UI thread.
  virtual void OnQuotaRequest(int view_id,
                              const std::string& frame_key,
                              int64_t new_size,
                              std::function<void(bool granted)> done) {
    done(false);
  }

  virtual CefRefPtr<RequestJob> OnBeforeRequest(
      int view_id,
      const BackendRequest& request,
      std::shared_ptr<RequestSink> sink) {
    return nullptr;
  }

 protected:
  virtual ~BackendClient() = default;
};

// Calls of the core. UI thread. Calls about an unknown or closed view do
// nothing.
class Backend {
 public:
  virtual ~Backend() = default;

  // Begins serving; false when the back end cannot run (the engine then does
  // not start).
  virtual bool Start(BackendClient* client) = 0;
  // Closes every view; no report follows.
  virtual void Stop() = 0;

  virtual void CreateView(const BackendViewParams& params) = 0;
  // The view goes; no report about it follows.
  virtual void CloseView(int view_id) = 0;

  // Navigation of a frame (empty key: the main frame).
  virtual void Navigate(int view_id,
                        const std::string& frame_key,
                        const BackendNavigation& navigation) = 0;
  virtual void Reload(int view_id, bool ignore_cache) = 0;
  virtual void StopLoading(int view_id) = 0;
  // |offset| -1 back, +1 forward.
  virtual void GoToOffset(int view_id, int offset) = 0;

  virtual void ExecuteScript(int view_id,
                             const std::string& frame_key,
                             const std::string& code,
                             const std::string& script_url,
                             int start_line) = 0;
  virtual void EditCommand(int view_id,
                           const std::string& frame_key,
                           BackendEditCommand command) = 0;
  // The frame's HTML (|text| false) or text content; |done| runs on the UI
  // thread, with an empty string when the frame is gone.
  virtual void GetFrameContent(
      int view_id,
      const std::string& frame_key,
      bool text,
      std::function<void(const std::string&)> done) = 0;

  // The view's session history. |done| runs once, on the UI thread (it may
  // run before GetHistory returns). A back end without a list of its own
  // keeps this default: the core then tells only the current entry.
  virtual void GetHistory(int view_id,
                          std::function<void(const BackendHistory&)> done) {
    done(BackendHistory());
  }

  // View geometry and visibility.
  virtual void Resize(int view_id, int width, int height, float scale) = 0;
  virtual void SetHidden(int view_id, bool hidden) = 0;
  virtual void Invalidate(int view_id, cef_paint_element_type_t type) = 0;
  virtual void SetFrameRate(int view_id, int frame_rate) = 0;
  virtual void SetZoomLevel(int view_id, double level) = 0;

  // Input.
  virtual void SendMouseClick(int view_id,
                              const CefMouseEvent& event,
                              cef_mouse_button_type_t button,
                              bool mouse_up,
                              int click_count) = 0;
  virtual void SendMouseMove(int view_id,
                             const CefMouseEvent& event,
                             bool mouse_leave) = 0;
  virtual void SendMouseWheel(int view_id,
                              const CefMouseEvent& event,
                              int delta_x,
                              int delta_y) = 0;
  virtual void SendKey(int view_id, const CefKeyEvent& event) = 0;
  virtual void SendFocus(int view_id, bool focus) = 0;
  virtual void SendCaptureLost(int view_id) = 0;

  // IME.
  virtual void ImeSetComposition(
      int view_id,
      const CefString& text,
      const std::vector<CefCompositionUnderline>& underlines,
      const CefRange& replacement_range,
      const CefRange& selection_range) = 0;
  virtual void ImeCommitText(int view_id,
                             const CefString& text,
                             const CefRange& replacement_range,
                             int relative_cursor_pos) = 0;
  virtual void ImeFinishComposingText(int view_id, bool keep_selection) = 0;
  virtual void ImeCancelComposition(int view_id) = 0;

  // Drag and drop.
  virtual void DragTargetEnter(int view_id,
                               CefRefPtr<CefDragData> data,
                               const CefMouseEvent& event,
                               cef_drag_operations_mask_t allowed) = 0;
  virtual void DragTargetOver(int view_id,
                              const CefMouseEvent& event,
                              cef_drag_operations_mask_t allowed) = 0;
  virtual void DragTargetLeave(int view_id) = 0;
  virtual void DragTargetDrop(int view_id, const CefMouseEvent& event) = 0;
  virtual void DragSourceEndedAt(int view_id,
                                 int x,
                                 int y,
                                 cef_drag_operations_mask_t op) = 0;
  virtual void DragSourceSystemDragEnded(int view_id) = 0;

  // Find in page; results come through BackendClient::OnFindResult.
  virtual void Find(int view_id,
                    int identifier,
                    const CefString& text,
                    bool forward,
                    bool match_case,
                    bool find_next) = 0;
  virtual void StopFinding(int view_id, bool clear_selection) = 0;

  // Answers of the core to the back end's questions.
  // |allow| false cancels the pop-up; otherwise it becomes a view with
  // |params| (its view_id is the new browser's id).
  virtual void ResolvePopup(int view_id,
                            int popup_id,
                            bool allow,
                            const BackendViewParams& params) = 0;
  virtual void AnswerDialog(int view_id,
                            int dialog_id,
                            bool success,
                            const std::string& user_input) = 0;

  // The page bridge, renderer host -> page.
  virtual void SendPageMessage(int view_id, const std::string& json) {}
  // The renderer host ended: pages waiting for its answers must not wait
  // for ever (messages sent to it from now on are answered by the core).
  virtual void RendererHostGone() {}

  // Prints the view's document to a PDF file at |path|; |done| runs once,
  // on the UI thread, with whether the file was written.
  virtual void PrintToPDF(int view_id,
                          const std::string& path,
                          const CefPdfPrintSettings& settings,
                          std::function<void(bool ok)> done) {
    done(false);
  }
};

// Makes the back end CefInitialize starts. Replaceable (tests); null means
// the product's own, the Chromium back end. Tests of the core and of the
// program use the fake one (backend/fake/use_fake_backend.h).
using BackendFactory = std::function<std::unique_ptr<Backend>()>;
void SetBackendFactory(BackendFactory factory);

// The running back end, or null. UI thread.
Backend* GetBackend();

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_BACKEND_H_
