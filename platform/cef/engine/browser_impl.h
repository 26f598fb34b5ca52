// The browser-process objects behind CefBrowser, CefBrowserHost and CefFrame,
// and the registry that turns back-end reports into handler calls.
//
// Threads: a browser's state (URL, loading flags, frames) is guarded by its
// lock and may be read from any thread. Everything that reaches the back end
// or a handler happens on the UI thread; calls made elsewhere post
// themselves there, in call order.
//
// Lifetime: a BrowserImpl is registered from creation to OnBeforeClose.
// After that it is inert: queries answer empty values, commands do nothing,
// and its frames are invalid. Frames hold a reference to their browser; the
// browser drops its frames when it closes, which breaks the cycle.

#ifndef QUILLON_CEF_ENGINE_BROWSER_IMPL_H_
#define QUILLON_CEF_ENGINE_BROWSER_IMPL_H_

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backend.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_frame.h"
#include "cef_navigation_entry.h"
#include "cef_ssl_info.h"
#include "cef_ssl_status.h"
#include "cef_time.h"
#include "cef_request_context.h"
#include "image_download.h"

namespace cef_internal {

class BrowserImpl;
struct RendererFrameInfo;

// The frames of |browser| as they are now, as the renderer host knows
// frames.
void CollectRendererFrames(CefRefPtr<CefBrowser> browser,
                           std::vector<RendererFrameInfo>* frames);

class FrameImpl : public CefFrame {
 public:
  FrameImpl(CefRefPtr<BrowserImpl> browser,
            const std::string& key,
            int64 identifier,
            int64 parent_identifier,
            bool is_main);

  const std::string& key() const { return key_; }
  // Browser lock held by the caller for the setters.
  void set_url(const std::string& url) { url_ = url; }
  void set_name(const std::string& name) { name_ = name; }
  std::string url_locked() const { return url_; }
  void Invalidate() { valid_ = false; }

  // CefFrame:
  bool IsValid() override;
  void Undo() override;
  void Redo() override;
  void Cut() override;
  void Copy() override;
  void Paste() override;
  void Delete() override;
  void SelectAll() override;
  void ViewSource() override;
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
  void GetText(CefRefPtr<CefStringVisitor> visitor) override;
  void LoadRequest(CefRefPtr<CefRequest> request) override;
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString& string_val, const CefString& url) override;
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return is_main_; }
  bool IsFocused() override;
  CefString GetName() override;
  int64 GetIdentifier() override { return identifier_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override {}

 private:
  friend class BrowserImpl;
  friend class BrowserRegistry;

  void Edit(BackendEditCommand command);
  void Navigate(const BackendNavigation& navigation);
  void GetContent(bool text, CefRefPtr<CefStringVisitor> visitor);

  CefRefPtr<BrowserImpl> browser_;
  const std::string key_;
  const int64 identifier_;
  const int64 parent_identifier_;
  const bool is_main_;
  // Guarded by the browser's lock.
  std::string url_;
  std::string name_;
  std::atomic<bool> valid_{true};

  IMPLEMENT_REFCOUNTING(FrameImpl);
};

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  enum class Stage { kOpen, kClosing, kClosed };

  BrowserImpl(int id,
              const CefWindowInfo& window_info,
              CefRefPtr<CefClient> client,
              const CefBrowserSettings& settings,
              CefRefPtr<CefRequestContext> request_context,
              bool is_popup,
              cef_window_handle_t opener);

  // Runs |task| on the UI thread while the browser is open: now when called
  // there, else posted. Dropped once the browser has closed.
  void RunOnUi(std::function<void()> task);
  // Like RunOnUi, and |task| gets the back end (skipped when none runs).
  void WithBackend(std::function<void(Backend*)> task);

  // UI thread: the geometry the render handler gives, for the back end.
  void FillViewParams(BackendViewParams* params);

  // UI thread, from the registry.
  CefRefPtr<FrameImpl> FrameForKey(const std::string& key,
                                   const std::string& parent_key,
                                   bool create);
  void RemoveFrame(const std::string& key);
  void SetLoadingState(bool loading, bool can_back, bool can_forward);
  void SetMainCommitted() { has_document_ = true; }
  void SetTitle(const std::string& title);
  void SetMainStatus(int status);
  // What the core learns of main-frame loads, for history entries: a
  // request (it starts a new record of |url|), an accepted certificate
  // error, the end of the load. UI thread.
  void NoteMainRequest(const std::string& url, bool has_post_data);
  void NoteCertificateAccepted(const std::string& url,
                               CefRefPtr<CefSSLInfo> ssl_info);
  void NoteMainLoadEnd(const std::string& url, int http_status);
  // An entry for |entry| of the back end's history, with what the core
  // recorded of the URL's last load. UI thread.
  CefRefPtr<CefNavigationEntry> MakeNavigationEntry(
      const BackendHistoryEntry& entry);
  // Visits the history the back end told (or the current entry alone when
  // it cannot tell). UI thread.
  void VisitHistory(CefRefPtr<CefNavigationEntryVisitor> visitor,
                    bool current_only,
                    const BackendHistory& history);
  void SetFocusedFrame(const std::string& key);
  // Ends the browser: DoClose (unless |skip_do_close|), the back end's view,
  // OnBeforeClose, frames invalid. UI thread.
  void FinishClose(bool skip_do_close);
  Stage stage();
  // UI thread, at creation: the native window of a windowed browser.
  void set_window(cef_window_handle_t window) { window_info_.window = window; }
  bool cursor_change_disabled();
  std::string main_frame_key();

  // CefBrowser:
  CefRefPtr<CefBrowserHost> GetHost() override;
  bool CanGoBack() override;
  void GoBack() override;
  bool CanGoForward() override;
  void GoForward() override;
  bool IsLoading() override;
  void Reload() override;
  void ReloadIgnoreCache() override;
  void StopLoad() override;
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override { return is_popup_; }
  bool HasDocument() override;
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override;
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
  size_t GetFrameCount() override;
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
  void GetFrameNames(std::vector<CefString>& names) override;
  bool SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

  // CefBrowserHost:
  CefRefPtr<CefBrowser> GetBrowser() override;
  void CloseBrowser(bool force_close) override;
  bool TryCloseBrowser() override;
  void SetFocus(bool focus) override;
  cef_window_handle_t GetWindowHandle() override;
  cef_window_handle_t GetOpenerWindowHandle() override;
  bool HasView() override;
  CefRefPtr<CefClient> GetClient() override;
  CefRefPtr<CefRequestContext> GetRequestContext() override;
  double GetZoomLevel() override;
  void SetZoomLevel(double zoomLevel) override;
  void RunFileDialog(FileDialogMode mode,
                     const CefString& title,
                     const CefString& default_file_path,
                     const std::vector<CefString>& accept_filters,
                     int selected_accept_filter,
                     CefRefPtr<CefRunFileDialogCallback> callback) override;
  void DownloadImage(const CefString& image_url,
                     bool is_favicon,
                     uint32 max_image_size,
                     bool bypass_cache,
                     CefRefPtr<CefDownloadImageCallback> callback) override;
  void PrintToPDF(const CefString& path,
                  const CefPdfPrintSettings& settings,
                  CefRefPtr<CefPdfPrintCallback> callback) override;
  void Find(int identifier,
            const CefString& searchText,
            bool forward,
            bool matchCase,
            bool findNext) override;
  void StopFinding(bool clearSelection) override;
  void ShowDevTools(const CefWindowInfo& windowInfo,
                    CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings,
                    const CefPoint& inspect_element_at) override;
  void CloseDevTools() override;
  bool HasDevTools() override { return false; }
  void GetNavigationEntries(CefRefPtr<CefNavigationEntryVisitor> visitor,
                            bool current_only) override;
  void SetMouseCursorChangeDisabled(bool disabled) override;
  bool IsMouseCursorChangeDisabled() override;
  void ReplaceMisspelling(const CefString& word) override;
  void AddWordToDictionary(const CefString& word) override;
  bool IsWindowRenderingDisabled() override { return windowless_; }
  void WasResized() override;
  void WasHidden(bool hidden) override;
  void NotifyScreenInfoChanged() override;
  void Invalidate(PaintElementType type) override;
  void SendKeyEvent(const CefKeyEvent& event) override;
  void SendMouseClickEvent(const CefMouseEvent& event,
                           MouseButtonType type,
                           bool mouseUp,
                           int clickCount) override;
  void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) override;
  void SendMouseWheelEvent(const CefMouseEvent& event,
                           int deltaX,
                           int deltaY) override;
  void SendFocusEvent(bool setFocus) override;
  void SendCaptureLostEvent() override;
  void NotifyMoveOrResizeStarted() override {}
  int GetWindowlessFrameRate() override;
  void SetWindowlessFrameRate(int frame_rate) override;
  void ImeSetComposition(const CefString& text,
                         const std::vector<CefCompositionUnderline>& underlines,
                         const CefRange& replacement_range,
                         const CefRange& selection_range) override;
  void ImeCommitText(const CefString& text,
                     const CefRange& replacement_range,
                     int relative_cursor_pos) override;
  void ImeFinishComposingText(bool keep_selection) override;
  void ImeCancelComposition() override;
  void DragTargetDragEnter(CefRefPtr<CefDragData> drag_data,
                           const CefMouseEvent& event,
                           DragOperationsMask allowed_ops) override;
  void DragTargetDragOver(const CefMouseEvent& event,
                          DragOperationsMask allowed_ops) override;
  void DragTargetDragLeave() override;
  void DragTargetDrop(const CefMouseEvent& event) override;
  void DragSourceEndedAt(int x, int y, DragOperationsMask op) override;
  void DragSourceSystemDragEnded() override;
  CefRefPtr<CefNavigationEntry> GetVisibleNavigationEntry() override;

 private:
  friend class BrowserRegistry;
  friend class FrameImpl;

  // Builds the frame list for queries; lock held.
  std::vector<CefRefPtr<FrameImpl>> FramesLocked();
  void StartClose(bool force);
  // Resizes the back end's view from the render handler. UI thread.
  void UpdateViewGeometry();

  const int id_;
  const bool is_popup_;
  const bool windowless_;
  const cef_window_handle_t parent_window_;
  const cef_window_handle_t opener_;
  CefWindowInfo window_info_;
  CefBrowserSettings settings_;

  std::mutex lock_;
  // Guarded by lock_.
  Stage stage_ = Stage::kOpen;
  CefRefPtr<CefClient> client_;
  CefRefPtr<CefRequestContext> request_context_;
  bool loading_ = false;
  bool can_go_back_ = false;
  bool can_go_forward_ = false;
  bool has_document_ = false;
  double zoom_level_ = 0;
  int frame_rate_ = 30;
  bool cursor_change_disabled_ = false;
  bool close_started_ = false;
  std::map<std::string, CefRefPtr<FrameImpl>> frames_;
  // Keys in the order the frames appeared; the main frame first.
  std::vector<std::string> frame_order_;
  std::string main_key_;
  std::string focused_key_;
  std::string title_;
  int main_status_ = 0;
  // The last main-frame load of each URL (history entries hold URLs only).
  struct LoadRecord {
    int http_status = 0;
    CefTime completion_time;
    bool has_post_data = false;
    cef_cert_status_t cert_status = CERT_STATUS_NONE;
    CefRefPtr<CefX509Certificate> certificate;
    uint64_t sequence = 0;
  };
  std::map<std::string, LoadRecord> load_records_;
  // DownloadImage fetches under way; the close answers them.
  std::map<ImageDownload*, CefRefPtr<ImageDownload>> image_downloads_;
  uint64_t next_load_record_ = 0;
  // The connection state of an entry: secure for https (with the status
  // and certificate of an accepted certificate error), not secure otherwise.
  static CefRefPtr<CefSSLStatus> SslStatusFor(const std::string& url,
                                              const LoadRecord& record);

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

// Whether the page of |view_id| last reported focus on an editable node
// (page_message_relay.cc). UI thread.
bool FocusedNodeEditable(int view_id);

// The browsers of the process and the back end's client. UI thread unless
// said otherwise.
class BrowserRegistry : public BackendClient {
 public:
  static BrowserRegistry* Get();

  // Any thread.
  int NextBrowserId();
  void Add(CefRefPtr<BrowserImpl> browser);
  void Remove(int id);
  CefRefPtr<BrowserImpl> Find(int id);
  std::vector<CefRefPtr<BrowserImpl>> All();

  // Creates a browser on the UI thread: registers it, creates its view and
  // calls OnAfterCreated. Null when the engine does not run.
  CefRefPtr<BrowserImpl> CreateOnUi(const CefWindowInfo& window_info,
                                    CefRefPtr<CefClient> client,
                                    const CefString& url,
                                    const CefBrowserSettings& settings,
                                    CefRefPtr<CefRequestContext> context,
                                    bool is_popup,
                                    cef_window_handle_t opener,
                                    int opener_view_id,
                                    int popup_id);

  // BackendClient:
  void OnViewCreated(int view_id) override;
  void OnViewCreateFailed(int view_id) override;
  void OnLoadingStateChanged(int view_id,
                             bool loading,
                             bool can_go_back,
                             bool can_go_forward) override;
  void OnFrameNavigated(int view_id,
                        const BackendFrame& frame,
                        bool same_document) override;
  void OnFrameDetached(int view_id, const std::string& frame_key) override;
  void OnFrameLoadEnd(int view_id,
                      const std::string& frame_key,
                      int http_status) override;
  void OnFrameLoadError(int view_id,
                        const BackendFrame& frame,
                        cef_errorcode_t error,
                        const std::string& error_text,
                        const std::string& url) override;
  void OnTitleChanged(int view_id, const std::string& title) override;
  void OnFaviconURLChanged(int view_id,
                           const std::vector<std::string>& icon_urls) override;
  void OnFocusedFrameChanged(int view_id,
                             const std::string& frame_key) override;
  void OnPaint(int view_id,
               cef_paint_element_type_t type,
               const std::vector<CefRect>& dirty_rects,
               const void* buffer,
               int width,
               int height) override;
  void OnCursorChanged(int view_id, cef_cursor_type_t type) override;
  void OnRendererGone(int view_id, cef_termination_status_t status) override;
  void OnPopupRequested(int view_id,
                        int popup_id,
                        const std::string& frame_key,
                        const std::string& target_url,
                        const std::string& target_name,
                        cef_window_open_disposition_t disposition,
                        bool user_gesture,
                        const CefPopupFeatures& features) override;
  void OnJavaScriptDialog(int view_id,
                          int dialog_id,
                          const std::string& origin_url,
                          cef_jsdialog_type_t type,
                          const std::string& message,
                          const std::string& default_prompt) override;
  void OnConsoleMessage(int view_id,
                        const std::string& message,
                        const std::string& source,
                        int line) override;
  void OnFindResult(int view_id,
                    int identifier,
                    int count,
                    const CefRect& selection,
                    int active_match,
                    bool final_update) override;
  bool OnStartDragging(int view_id,
                       CefRefPtr<CefDragData> data,
                       cef_drag_operations_mask_t allowed,
                       int x,
                       int y) override;
  void OnDragOperationChanged(int view_id,
                              cef_drag_operations_mask_t operation) override;
  void OnImeCompositionRangeChanged(
      int view_id,
      const CefRange& range,
      const std::vector<CefRect>& character_bounds) override;
  void OnContextMenuRequested(int view_id,
                              const BackendContextMenu& menu) override;
  // Defined in page_message_relay.cc.
  void OnPageMessage(int view_id, const std::string& json) override;
  void OnQuotaRequest(int view_id,
                      const std::string& frame_key,
                      int64_t new_size,
                      std::function<void(bool granted)> done) override;
  void OnFocusedNodeChanged(int view_id,
                            const std::string& frame_key,
                            bool editable) override;
  CefRefPtr<RequestJob> OnBeforeRequest(
      int view_id,
      const BackendRequest& request,
      std::shared_ptr<RequestSink> sink) override;
  void OnAuthRequired(
      int view_id,
      const std::string& frame_key,
      bool is_proxy,
      const std::string& host,
      int port,
      const std::string& realm,
      const std::string& scheme,
      std::function<void(bool, const CefString&, const CefString&)> done)
      override;
  void OnCertificateError(int view_id,
                          const std::string& frame_key,
                          cef_errorcode_t error,
                          const std::string& url,
                          CefRefPtr<CefSSLInfo> ssl_info,
                          std::function<void(bool)> done) override;

 private:
  // The params of a request of |view_id|/|frame_key| for the pipeline's
  // questions; false when the browser is not open.
  bool PipelineParams(int view_id,
                      const std::string& frame_key,
                      RequestPipeline::Params* params);

  std::mutex mutex_;
  int next_id_ = 1;
  std::map<int, CefRefPtr<BrowserImpl>> browsers_;
};

// The engine's text for |string_id|: the program's resource bundle handler's
// answer, else |fallback|. UI thread.
CefString LocalizedString(int string_id, const char* fallback);

// The next frame identifier of the process. Any thread.
int64 NextFrameIdentifier();

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_BROWSER_IMPL_H_
