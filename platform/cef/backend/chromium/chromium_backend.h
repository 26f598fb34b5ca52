// The back end that drives headless Chromium over its DevTools pipe.
//
// One Chromium process per back end (Start..Stop), one page target per view,
// attached as a flattened session. What works so far:
//   - views: Target.createTarget + attachToTarget, device metrics from the
//     view size and scale, the Page/Runtime/Network domains;
//   - main-frame and sub-frame navigation reports: loading state from the
//     main frame's frameStartedLoading/frameStoppedLoading, commits from
//     frameNavigated (navigatedWithinDocument for same-document changes),
//     load end with the HTTP status of the frame's document response, load
//     errors from Page.navigate's errorText, the title read from the
//     document when it is parsed and when it is loaded; the history flags
//     from Page.getNavigationHistory; reload, stop and history moves;
//   - scripts: Runtime.evaluate in the frame's default execution context;
//   - paints: the screencast (JPEG), decoded to BGRA, dirty rectangles from a
//     diff with the previous frame, each frame acknowledged once reported;
//     Invalidate repaints the kept frame; resize and hide/show.
//   - frame content: Runtime.evaluate of the document's HTML or text.
// Not driven yet (the calls do nothing): edit commands, zoom, frame rate,
// input, IME, drag and drop, find, pop-ups, dialogs, the page bridge, the
// request pipeline (Fetch), extra headers and post data of a navigation,
// LoadString documents, and titles set by a script after the load. With a
// device scale factor above 1 the screencast still sends frames of the view's
// logical size (Chromium scales them down); they are reported at that size.
//
// Threads: UI thread only, like every Backend. DevTools answers and events
// are posted to the UI thread and run there.
//
// Lifetime: Stop() ends Chromium (no process is left) and drops every view;
// nothing is reported after it. The destructor runs Stop().

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_BACKEND_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_BACKEND_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/chromium/chromium_process.h"
#include "backend/chromium/frame_decoder.h"
#include "engine/backend.h"

namespace cef_internal {

class ChromiumBackend : public Backend {
 public:
  // |options| start Chromium; an empty profile_dir takes the global request
  // context's cache path (CefSettings.cache_path), and a temporary profile
  // when that is empty too.
  explicit ChromiumBackend(ChromiumLaunchOptions options = {});
  ~ChromiumBackend() override;

  ChromiumBackend(const ChromiumBackend&) = delete;
  ChromiumBackend& operator=(const ChromiumBackend&) = delete;

  // Chromium's pid while it runs (0 otherwise), and its profile folder
  // (empty before Start()); for tests.
  pid_t chromium_pid() const;
  std::string profile_dir() const;

  // Backend:
  bool Start(BackendClient* client) override;
  void Stop() override;
  void CreateView(const BackendViewParams& params) override;
  void CloseView(int view_id) override;
  void Navigate(int view_id,
                const std::string& frame_key,
                const BackendNavigation& navigation) override;
  void Reload(int view_id, bool ignore_cache) override;
  void StopLoading(int view_id) override;
  void GoToOffset(int view_id, int offset) override;
  void ExecuteScript(int view_id,
                     const std::string& frame_key,
                     const std::string& code,
                     const std::string& script_url,
                     int start_line) override;
  void EditCommand(int view_id,
                   const std::string& frame_key,
                   BackendEditCommand command) override {}
  void GetFrameContent(int view_id,
                       const std::string& frame_key,
                       bool text,
                       std::function<void(const std::string&)> done) override;
  void Resize(int view_id, int width, int height, float scale) override;
  void SetHidden(int view_id, bool hidden) override;
  void Invalidate(int view_id, cef_paint_element_type_t type) override;
  void SetFrameRate(int view_id, int frame_rate) override {}
  void SetZoomLevel(int view_id, double level) override {}
  void SendMouseClick(int view_id,
                      const CefMouseEvent& event,
                      cef_mouse_button_type_t button,
                      bool mouse_up,
                      int click_count) override {}
  void SendMouseMove(int view_id,
                     const CefMouseEvent& event,
                     bool mouse_leave) override {}
  void SendMouseWheel(int view_id,
                      const CefMouseEvent& event,
                      int delta_x,
                      int delta_y) override {}
  void SendKey(int view_id, const CefKeyEvent& event) override {}
  void SendFocus(int view_id, bool focus) override {}
  void SendCaptureLost(int view_id) override {}
  void ImeSetComposition(int view_id,
                         const CefString& text,
                         const std::vector<CefCompositionUnderline>& underlines,
                         const CefRange& replacement_range,
                         const CefRange& selection_range) override {}
  void ImeCommitText(int view_id,
                     const CefString& text,
                     const CefRange& replacement_range,
                     int relative_cursor_pos) override {}
  void ImeFinishComposingText(int view_id, bool keep_selection) override {}
  void ImeCancelComposition(int view_id) override {}
  void DragTargetEnter(int view_id,
                       CefRefPtr<CefDragData> data,
                       const CefMouseEvent& event,
                       cef_drag_operations_mask_t allowed) override {}
  void DragTargetOver(int view_id,
                      const CefMouseEvent& event,
                      cef_drag_operations_mask_t allowed) override {}
  void DragTargetLeave(int view_id) override {}
  void DragTargetDrop(int view_id, const CefMouseEvent& event) override {}
  void DragSourceEndedAt(int view_id,
                         int x,
                         int y,
                         cef_drag_operations_mask_t op) override {}
  void DragSourceSystemDragEnded(int view_id) override {}
  void Find(int view_id,
            int identifier,
            const CefString& text,
            bool forward,
            bool match_case,
            bool find_next) override {}
  void StopFinding(int view_id, bool clear_selection) override {}
  void ResolvePopup(int view_id,
                    int popup_id,
                    bool allow,
                    const BackendViewParams& params) override {}
  void AnswerDialog(int view_id,
                    int dialog_id,
                    bool success,
                    const std::string& user_input) override {}

 private:
  struct View;

  View* FindView(int view_id);
  DevToolsClient* client();
  // Sends |method| to the view's session; |callback| runs only while the
  // view (and the back end's run) still exists.
  void SendToView(int view_id,
                  const std::string& method,
                  nlohmann::json params,
                  std::function<void(View*, const DevToolsResult&)> callback);
  void Subscribe(View* view,
                 const std::string& method,
                 void (ChromiumBackend::*handler)(View*,
                                                  const nlohmann::json&));

  void OnTargetCreated(int view_id, const DevToolsResult& result);
  void OnAttached(int view_id, const DevToolsResult& result);
  void FinishCreate(View* view, const std::string& main_frame_id);
  void FailCreate(int view_id, const std::string& why);
  void ApplyMetrics(View* view);
  void StartScreencast(View* view);
  void StopScreencast(View* view);
  // The index of the first entry of the view's own history in |entries|
  // (Page.getNavigationHistory's).
  static int FirstHistoryIndex(View* view, const nlohmann::json& entries);
  // Takes the flags from Page.getNavigationHistory's |history|.
  void SetHistoryFlags(View* view, const nlohmann::json& history);
  void OnNavigateAnswer(View* view,
                        const std::string& frame_key,
                        const std::string& url,
                        const DevToolsResult& result);

  // Event handlers, one per DevTools event of a view's session.
  void OnFrameStartedLoading(View* view, const nlohmann::json& params);
  void OnFrameNavigated(View* view, const nlohmann::json& params);
  void OnNavigatedWithinDocument(View* view, const nlohmann::json& params);
  void OnFrameStoppedLoading(View* view, const nlohmann::json& params);
  void OnFrameDetached(View* view, const nlohmann::json& params);
  void OnResponseReceived(View* view, const nlohmann::json& params);
  void OnContextCreated(View* view, const nlohmann::json& params);
  void OnContextDestroyed(View* view, const nlohmann::json& params);
  void OnContextsCleared(View* view, const nlohmann::json& params);
  void OnScreencastFrame(View* view, const nlohmann::json& params);
  void OnTargetCrashed(View* view, const nlohmann::json& params);
  // The main document's title, asked for when it is parsed and loaded.
  void OnDocumentReady(View* view, const nlohmann::json& params);
  void OnChromiumExit(const ChromiumExit& exit);

  std::string FrameKeyFor(View* view, const std::string& frame_key) const;

  ChromiumLaunchOptions options_;
  BackendClient* client_ = nullptr;
  std::unique_ptr<ChromiumProcess> process_;
  // Bumped at every Start() and Stop(): an answer of an earlier run finds
  // another generation and is dropped.
  std::shared_ptr<int> generation_;
  std::map<int, std::unique_ptr<View>> views_;
  std::vector<uint8_t> scratch_;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_BACKEND_H_
