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
//     document when it is parsed, when it is loaded and whenever a small
//     observer script in the main document sees it change (a binding);
//     the history flags from Page.getNavigationHistory; reload, stop and
//     history moves;
//   - scripts: Runtime.evaluate in the frame's default execution context;
//   - paints: the screencast (JPEG), decoded to BGRA, dirty rectangles from a
//     diff with the previous frame; frames acknowledged no faster than the
//     view's frame rate, which paces Chromium; Invalidate repaints the kept
//     frame; resize, hide/show and new screen info. Chromium renders at
//     its --force-device-scale-factor (passed on from the engine's command
//     line, else 1) and sends frames of the logical size times that: a
//     view of a smaller scale gets them scaled down by Chromium, one of a
//     larger scale scaled up here, so frames always have the device size;
//   - input: mouse buttons with click counts, moves, leave, wheel, keys
//     (dom_key_map.h; a character outside the BMP sent as two char events
//     becomes one Input.insertText), focus (focus emulation, and the target
//     is activated; a view that loses focus is blurred only when another
//     view is the active target, headless Chromium cannot blur its last
//     one), capture lost (buttons still held once the calls under way
//     have run are let go without a click: a window gives up the capture
//     just before it passes on the release of an ordinary click);
//   - frame content: Runtime.evaluate of the document's HTML or text;
//   - a page whose renderer hangs (an endless script) while a navigation of
//     it waits to commit: the view gets a new target with the asked URL
//     (no renderer end reported: to the program it is a navigation that
//     moved to another renderer);
//   - Chromium ending or not answering a ping (ChromiumPingIsHung): every view's
//     renderer is reported gone, a fresh Chromium gives each view a new
//     target (no second OnViewCreated), a navigation asked for meanwhile is
//     kept, and a reload loads the view's last URL again.
//   - the session history for the core's navigation entries
//     (Page.getNavigationHistory, without the blank entry a target starts
//     with; internal custom-scheme URLs shown as the program's own);
//   - edit commands, zoom, IME, drag and drop, find and PDF:
//     chromium_editing.h.
// Requests belong to chromium_fetch, pop-ups, dialogs and page messages to
// chromium_page_bridge.

// Threads: UI thread only, like every Backend. DevTools answers and events
// are posted to the UI thread and run there.
//
// Lifetime: Stop() ends Chromium (no process is left) and drops every view;
// nothing is reported after it. The destructor runs Stop().

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_BACKEND_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_BACKEND_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/chromium/chromium_page_bridge.h"
#include "backend/chromium/chromium_process.h"
#include "backend/chromium/frame_decoder.h"
#include "engine/backend.h"

namespace cef_internal {

class ChromiumEditing;
class ChromiumFetch;

// The whole-Chromium hang check: a sign of life (Browser.getVersion) is
// asked for every kPingIntervalMs; one left unanswered is judged from the
// time since it was sent, the checks of ours that ran meanwhile (a process
// starved by a busy machine makes fewer) and whether Chromium's browser
// process used CPU meanwhile.
constexpr int kPingIntervalMs = 250;
constexpr int64_t kPingAnswerMs = 1000;
constexpr int kPingChecks = 4;
// How long a Chromium that keeps running may leave the sign of life
// unanswered.
constexpr int64_t kPingBusyAnswerMs = 10000;
struct ChromiumPingWait {
  int64_t waited_ms = 0;
  int checks = 0;
  bool chromium_ran = false;
};
// True when Chromium is to be taken as hung.
bool ChromiumPingIsHung(const ChromiumPingWait& wait);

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
  // The page bridge while Chromium runs (null otherwise); for tests.
  ChromiumPageBridge* page_bridge() { return bridge_.get(); }
  // For benchmarks: the time each of the last (up to 1024) painted frames
  // took from its arrival on the UI thread to the return of OnPaint
  // (decode, scaling, diff, the program's paint), in microseconds.
  const std::vector<int64_t>& paint_costs_us() const {
    return paint_costs_us_;
  }
  // The same, in CPU time of the UI thread (a busy machine stretches the
  // wall time, not this).
  const std::vector<int64_t>& paint_cpu_us() const { return paint_cpu_us_; }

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
                   BackendEditCommand command) override;
  void GetFrameContent(int view_id,
                       const std::string& frame_key,
                       bool text,
                       std::function<void(const std::string&)> done) override;
  void GetHistory(int view_id,
                  std::function<void(const BackendHistory&)> done) override;
  void Resize(int view_id, int width, int height, float scale) override;
  void SetHidden(int view_id, bool hidden) override;
  void Invalidate(int view_id, cef_paint_element_type_t type) override;
  void SetFrameRate(int view_id, int frame_rate) override;
  void SetZoomLevel(int view_id, double level) override;
  void SendMouseClick(int view_id,
                      const CefMouseEvent& event,
                      cef_mouse_button_type_t button,
                      bool mouse_up,
                      int click_count) override;
  void SendMouseMove(int view_id,
                     const CefMouseEvent& event,
                     bool mouse_leave) override;
  void SendMouseWheel(int view_id,
                      const CefMouseEvent& event,
                      int delta_x,
                      int delta_y) override;
  void SendKey(int view_id, const CefKeyEvent& event) override;
  void SendFocus(int view_id, bool focus) override;
  void SendCaptureLost(int view_id) override;
  void ImeSetComposition(int view_id,
                         const CefString& text,
                         const std::vector<CefCompositionUnderline>& underlines,
                         const CefRange& replacement_range,
                         const CefRange& selection_range) override;
  void ImeCommitText(int view_id,
                     const CefString& text,
                     const CefRange& replacement_range,
                     int relative_cursor_pos) override;
  void ImeFinishComposingText(int view_id, bool keep_selection) override;
  void ImeCancelComposition(int view_id) override;
  void DragTargetEnter(int view_id,
                       CefRefPtr<CefDragData> data,
                       const CefMouseEvent& event,
                       cef_drag_operations_mask_t allowed) override;
  void DragTargetOver(int view_id,
                      const CefMouseEvent& event,
                      cef_drag_operations_mask_t allowed) override;
  void DragTargetLeave(int view_id) override;
  void DragTargetDrop(int view_id, const CefMouseEvent& event) override;
  void DragSourceEndedAt(int view_id,
                         int x,
                         int y,
                         cef_drag_operations_mask_t op) override;
  void DragSourceSystemDragEnded(int view_id) override;
  void Find(int view_id,
            int identifier,
            const CefString& text,
            bool forward,
            bool match_case,
            bool find_next) override;
  void StopFinding(int view_id, bool clear_selection) override;
  void PrintToPDF(int view_id,
                  const std::string& path,
                  const CefPdfPrintSettings& settings,
                  std::function<void(bool ok)> done) override;
  // Pop-ups, dialogs and page messages: chromium_page_bridge.cc.
  void ResolvePopup(int view_id,
                    int popup_id,
                    bool allow,
                    const BackendViewParams& params) override;
  void AnswerDialog(int view_id,
                    int dialog_id,
                    bool success,
                    const std::string& user_input) override;
  void SendPageMessage(int view_id, const std::string& json) override;
  void RendererHostGone() override;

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
  // The browser answered the set-up: the view is reported created.
  void FinishCreate(View* view);
  // Sends the view's first navigation once it is created and its renderer
  // has run the set-up.
  void SendFirstNavigation(View* view);
  void FailCreate(int view_id, const std::string& why);
  void ApplyMetrics(View* view);
  void StartScreencast(View* view);
  void StopScreencast(View* view);
  // The index of the first entry of the view's own history in |entries|
  // (Page.getNavigationHistory's).
  static int FirstHistoryIndex(View* view, const nlohmann::json& entries);
  // Takes the flags from Page.getNavigationHistory's |history|.
  void SetHistoryFlags(View* view, const nlohmann::json& history);
  // Page.navigate of |navigation| in frame |key| (the engine handles an
  // external protocol itself).
  void SendNavigation(View* view,
                      const std::string& key,
                      const BackendNavigation& navigation);
  void OnNavigateAnswer(View* view,
                        const std::string& frame_key,
                        const std::string& url,
                        const DevToolsResult& result);
  // Whether the failure of the navigation |loader_id| is still to be
  // reported; the first caller for a loader gets true, the second false.
  static bool TakeFailureReport(View* view, const std::string& loader_id);
  // Chromium committed its error page in |frame|: the failure is reported
  // (with the URL that could not be reached and the net error Chromium
  // ended the request with) unless the navigation's answer did already.
  void ReportErrorPage(View* view,
                       const BackendFrame& frame,
                       const nlohmann::json& params);

  // A hung renderer. A main-frame navigation (a reload: empty |url|; a
  // history move: its entry's URL) is noted, and gets a serial. Until it
  // commits (or fails), WatchRenderer asks the view's renderer for a sign
  // of life, again and again while Chromium has not answered the navigation
  // yet. One left unanswered for kRendererAnswerMs while nothing commits
  // and no dialog is open means the page is stuck (an endless script), and
  // ReplaceHungPage closes its target and gives the view a new one that
  // loads the asked URL.
  int AskedMainNavigation(View* view, const std::string& url);
  // Chromium answered the navigation |serial|; |ended|: it failed or
  // became a download, and nothing is to commit.
  void NavigationAnswered(View* view, int serial, bool ended);
  void WatchRenderer(View* view, int serial);
  void ScheduleRendererJudgement(int view_id, int check);
  void JudgeRenderer(int view_id, int check);
  void ReplaceHungPage(int view_id);

  // Event handlers, one per DevTools event of a view's session.
  void OnFrameStartedLoading(View* view, const nlohmann::json& params);
  void OnFrameNavigated(View* view, const nlohmann::json& params);
  void OnNavigatedWithinDocument(View* view, const nlohmann::json& params);
  void OnFrameStoppedLoading(View* view, const nlohmann::json& params);
  void OnFrameDetached(View* view, const nlohmann::json& params);
  void OnResponseReceived(View* view, const nlohmann::json& params);
  void OnLoadingFailed(View* view, const nlohmann::json& params);
  void OnContextCreated(View* view, const nlohmann::json& params);
  void OnContextDestroyed(View* view, const nlohmann::json& params);
  void OnContextsCleared(View* view, const nlohmann::json& params);
  void OnScreencastFrame(View* view, const nlohmann::json& params);
  // Decodes a screencast frame and paints what changed.
  void PaintFrame(View* view,
                  const std::string& jpeg,
                  std::chrono::steady_clock::time_point arrived,
                  int64_t cpu_at_arrival);
  // Ends the hold on the blank page's frames (no page will commit) and
  // paints the last one kept.
  void ReleasePaints(View* view);
  // Acknowledges screencast frame |session| no sooner than one frame
  // interval (the view's frame rate) after the previous acknowledgement:
  // Chromium sends the next frame only then, so this paces the paints.
  void AckScreencastFrame(View* view, int session);
  // The title observer's report: the main document's title may have
  // changed.
  void OnBindingCalled(View* view, const nlohmann::json& params);
  void OnTargetCrashed(View* view, const nlohmann::json& params);
  void OnDialogOpening(View* view, const nlohmann::json& params);
  void OnDialogClosed(View* view, const nlohmann::json& params);
  void OnDragIntercepted(View* view, const nlohmann::json& params);
  // The main document's title, asked for when it is parsed and loaded.
  void OnDocumentReady(View* view, const nlohmann::json& params);
  // The session of an out-of-process frame of the view (the page bridge
  // attaches them): its frame events are the view's, and its requests go
  // to chromium_fetch. Defined in chromium_page_bridge.cc.
  void AttachFrameSession(int view_id, const std::string& session_id);
  void DetachFrameSession(int view_id, const std::string& session_id);
  void OnChromiumExit(const ChromiumExit& exit);
  // Ends the Chromium of this run with everything that belongs to it (its
  // sessions, the views' targets and the views).
  void StopChromium();
  // Starts a new Chromium for the views kept after one ended, and asks it
  // for their targets; when that fails, or after too many quick restarts,
  // tries again later.
  void RestartChromium();
  bool StartChromiumForViews();
  void ScheduleRestart(int delay_s);
  // Asks Chromium for the view's page target (none while Chromium is down).
  void RequestTarget(View* view);
  // Chromium stopped answering: it is ended and handled as if it died.
  void OnChromiumHung();
  // Asks Chromium for a sign of life now and then (Browser.getVersion); see
  // ChromiumPingIsHung for when one left unanswered means it hangs.
  void SchedulePing();
  void Ping();

  std::string FrameKeyFor(View* view, const std::string& frame_key) const;
  // Sends an Input.* command of a created view; input is never answered back
  // to the core, so a failure is only logged.
  void SendInput(View* view, const std::string& method, nlohmann::json params);
  // Lets go, outside the view, the buttons that lost their capture and
  // were not released since.
  void ReleaseLostButtons(int view_id);
  // |event| in the page's CSS pixels (the view's zoom taken out).
  CefMouseEvent PageEvent(int view_id, const CefMouseEvent& event) const;

  ChromiumLaunchOptions options_;
  BackendClient* client_ = nullptr;
  std::unique_ptr<ChromiumProcess> process_;
  // Requests, authentication, certificates, custom schemes and external
  // protocols (chromium_fetch.h); lives from Start() to Stop().
  std::unique_ptr<ChromiumFetch> fetch_;
  // The page bridge, dialogs and pop-ups (chromium_page_bridge.h); lives
  // from Start() to Stop().
  std::unique_ptr<ChromiumPageBridge> bridge_;
  // IME, drag and drop, edit commands, find, zoom and PDF
  // (chromium_editing.h); lives from Start() to Stop().
  std::unique_ptr<ChromiumEditing> editing_;
  // Bumped at every Start() and Stop(): an answer of an earlier run finds
  // another generation and is dropped.
  std::shared_ptr<int> generation_;
  // Subscriptions of the frame sessions, by session id, with the
  // generation they were made in.
  struct FrameSession {
    std::weak_ptr<int> generation;
    std::vector<int> subscriptions;
  };
  std::map<std::string, FrameSession> frame_sessions_;
  std::map<int, std::unique_ptr<View>> views_;
  std::vector<uint8_t> scratch_;
  // The device scale factor Chromium renders at (its
  // --force-device-scale-factor); frames of a view with a larger one are
  // scaled up to the view's device size.
  float chromium_scale_ = 1.0f;
  std::vector<int64_t> paint_costs_us_;
  std::vector<int64_t> paint_cpu_us_;
  // The sign of life asked for and not answered yet, and since when.
  bool ping_outstanding_ = false;
  // Chromium answered a ping since it was started.
  bool chromium_answered_ = false;
  std::chrono::steady_clock::time_point ping_sent_;
  // Our checks since it was sent, and Chromium's CPU ticks (-1: unknown)
  // when it was sent and at the last few checks.
  int ping_checks_ = 0;
  std::deque<int64_t> ping_cpu_ticks_;
  // Restarts of Chromium that came soon after the one before; past a few
  // the back end stops restarting it (it would only die again).
  int quick_restarts_ = 0;
  std::chrono::steady_clock::time_point last_restart_;
  // Held while a later restart is scheduled; Stop() drops it.
  std::shared_ptr<int> restart_token_;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_BACKEND_H_
