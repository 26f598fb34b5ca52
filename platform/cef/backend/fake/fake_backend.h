// A deterministic, in-process back end for tests of the core and of the
// program.
//
// Pages come from a table the test fills (SetPage): for each URL its status,
// text, headers, sub-frames, paint colour, or a network error, or a renderer
// crash. A URL not in the table fails with ERR_NAME_NOT_RESOLVED, except
// about:blank (an empty document, status 0). Every report to the core is
// posted to the UI thread as its own task, so the core sees the order a real
// engine produces:
//   loading(true); per frame navigated, [title], sub-frames..., load end;
//   loading(false); a paint of the whole view in the page's colour.
// A failed navigation reports loading(true), the error, loading(false).
//
// Scripts, edit commands, input, dialog answers and everything else the core
// sends are recorded for the test to read. Tests also raise page-side events
// (pop-ups, dialogs, focus changes, context menus, crashes, in-document
// navigations).
//
// Threads: Backend calls on the UI thread (as the seam says); the table,
// the records and the Raise* calls may be used from any thread.

#ifndef QUILLON_CEF_BACKEND_FAKE_FAKE_BACKEND_H_
#define QUILLON_CEF_BACKEND_FAKE_FAKE_BACKEND_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/backend.h"

namespace cef_internal {

struct FakePage {
  int status = 200;
  // The document; its <title> is the page title (the URL when it has none).
  std::string text;
  std::multimap<std::string, std::string> headers;
  // Not ERR_NONE: the navigation fails with this code.
  cef_errorcode_t error = ERR_NONE;
  // The renderer crashes while loading the page.
  bool crash = false;
  // Paint colour, ARGB.
  cef_color_t color = 0xFFFFFFFF;
  // Sub-frames (name, URL), loaded from the table like any page.
  std::vector<std::pair<std::string, std::string>> subframes;
  // Not ERR_NONE: the server's certificate has this error; the page is
  // served only when the program allows it.
  cef_errorcode_t cert_error = ERR_NONE;
  // Not empty: the server asks for basic authentication in this realm and
  // serves the page for these credentials only (a 401 page otherwise).
  std::string auth_realm;
  std::string auth_user;
  std::string auth_password;
};

class FakeBackend : public Backend {
 public:
  struct ScriptRun {
    int view_id;
    std::string frame_key;
    std::string frame_url;
    std::string code;
    std::string script_url;
    int start_line;
  };

  // One call of the core that the page would see, as text:
  // "click 10,20 button=0 up=0 count=1", "move 1,2 leave=0",
  // "wheel 1,2 dx=0 dy=-120", "key type=0 code=65 char=0", "focus 1",
  // "capture-lost", "edit <frame> 0", "ime-commit text", "resize 800x600@1",
  // "hidden 1", "invalidate 0", "zoom 1.5", "find 1 text fwd=1 case=0 next=0",
  // "stop-finding 1", "dialog 3 success=1 input=x", "popup 1 allow=1 ->7",
  // "drag-enter 1,2", "frame-rate 30", "page-message json".
  struct Call {
    int view_id;
    std::string what;
  };

  FakeBackend();
  ~FakeBackend() override;

  // The fake back end of the running engine, when it is one; else null.
  static FakeBackend* Current();

  void SetPage(const std::string& url, const FakePage& page);
  void ClearPages();

  std::vector<ScriptRun> scripts();
  std::vector<Call> calls();
  // URLs the back end was asked to load, in order ("view url").
  std::vector<std::string> navigations();
  // The main frame key of a view ("" when unknown).
  std::string MainFrameKey(int view_id);
  // Paints sent so far, per view.
  int paint_count(int view_id);

  // Page-side events; each is delivered on the UI thread.
  void RaisePopup(int view_id,
                  const std::string& url,
                  const std::string& target_name,
                  bool user_gesture);
  void RaiseDialog(int view_id,
                   cef_jsdialog_type_t type,
                   const std::string& message,
                   const std::string& default_prompt);
  void RaiseFocusedNode(int view_id, bool editable);
  void RaiseContextMenu(int view_id, const BackendContextMenu& menu);
  void RaiseCrash(int view_id);
  void RaiseInDocumentNavigation(int view_id, const std::string& url);
  void RaiseTitle(int view_id, const std::string& title);
  void RaiseFaviconUrls(int view_id, const std::vector<std::string>& urls);
  void RaiseCursor(int view_id, cef_cursor_type_t type);
  void RaisePageMessage(int view_id, const std::string& json);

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
  void GetHistory(int view_id,
                  std::function<void(const BackendHistory&)> done) override;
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
  void ResolvePopup(int view_id,
                    int popup_id,
                    bool allow,
                    const BackendViewParams& params) override;
  void AnswerDialog(int view_id,
                    int dialog_id,
                    bool success,
                    const std::string& user_input) override;
  void SendPageMessage(int view_id, const std::string& json) override;

 private:
  struct View;

  // Posts |report| to the UI thread; it runs only while the view |view_id|
  // is still open (0: no view check).
  void Report(int view_id, std::function<void(BackendClient*)> report);
  void Record(int view_id, const std::string& what);
  bool LookUp(const std::string& url, FakePage* page);
  View* FindView(int view_id);

  // Loading, UI thread. A frame load asks the core who answers its request
  // (the request pipeline), then commits what came back or fails; a frame's
  // load ends once its own document and all its sub-frames have.
  void StartNavigation(View* view,
                       const BackendNavigation& navigation,
                       int history_move);
  void BeginLoad(View* view,
                 const std::string& frame_key,
                 const std::string& parent_key,
                 const std::string& name,
                 const BackendNavigation& navigation);
  void Commit(int view_id,
              uint64_t generation,
              const std::string& frame_key,
              const std::string& url,
              int status,
              const std::string& body);
  void Fail(int view_id,
            uint64_t generation,
            const std::string& frame_key,
            cef_errorcode_t error,
            const std::string& url);
  void MaybeFinish(View* view, const std::string& frame_key);
  // Loading(false) for a view whose last frame load ended.
  void ReportLoadingDone(View* view);
  void PaintView(View* view);

  // The network side of a request the pipeline sent on (IO thread): the
  // answer from the table.
  class Sink;
  void AnswerFromTable(int view_id,
                       const std::string& frame_key,
                       CefRefPtr<CefRequest> request,
                       CefRefPtr<RequestJob> job);
  void AskAuthThenServe(int view_id,
                        const std::string& frame_key,
                        const std::string& url,
                        const FakePage& page,
                        CefRefPtr<RequestJob> job);
  void Serve(const FakePage& page, CefRefPtr<RequestJob> job);

  std::mutex mutex_;
  BackendClient* client_ = nullptr;
  std::map<std::string, FakePage> pages_;
  std::map<int, std::unique_ptr<View>> views_;
  std::vector<ScriptRun> scripts_;
  std::vector<Call> calls_;
  std::vector<std::string> navigations_;
  std::map<int, int> paints_;
  int next_frame_ = 1;
  int next_popup_ = 1;
  int next_dialog_ = 1;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_FAKE_FAKE_BACKEND_H_
