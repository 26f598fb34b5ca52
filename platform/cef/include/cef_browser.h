// CefBrowser (a browser as the page sees it: navigation, frames, messages)
// and CefBrowserHost (the browser as its host sees it: creation, closing,
// windowless input and painting, focus, zoom, find, IME, drag and drop).
//
// Lifetime. CreateBrowser is asynchronous: the browser is handed over in
// CefLifeSpanHandler::OnAfterCreated and stays usable until
// CefLifeSpanHandler::OnBeforeClose returns. After that, calls fail cleanly:
// queries answer false, 0, null or the empty string; commands do nothing.
// References may be kept past that point; the object lives on, inert.
//
// Threads: browser process; any thread unless a method says otherwise. Calls
// that act on the page are carried out on the UI thread, in the order one
// thread made them (a LoadURL after a WasResized of the same thread comes
// after it); on the UI thread itself they happen at once.

#ifndef QUILLON_CEF_INCLUDE_CEF_BROWSER_H_
#define QUILLON_CEF_INCLUDE_CEF_BROWSER_H_

#include <vector>

#include "cef_base.h"
#include "cef_drag_data.h"
#include "cef_frame.h"
#include "cef_image.h"
#include "cef_navigation_entry.h"
#include "cef_pdf_print_callback.h"
#include "cef_process_message.h"
#include "cef_request_context.h"
#include "internal/cef_browser_types.h"
#include "internal/cef_types_wrappers.h"

class CefBrowserHost;
class CefClient;

class CefBrowser : public virtual CefBaseRefCounted {
 public:
  // Null once the browser is closed.
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;

  virtual bool CanGoBack() = 0;
  virtual void GoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoForward() = 0;
  virtual bool IsLoading() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;

  // Unique among the browsers of this process, starting at 1; kept after
  // the browser closes.
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  // True once the main frame has committed a document.
  virtual bool HasDocument() = 0;

  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  // The frame that has focus, or the main frame when none has.
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFrame(int64 identifier) = 0;
  virtual CefRefPtr<CefFrame> GetFrame(const CefString& name) = 0;
  virtual size_t GetFrameCount() = 0;
  // Replace the content of the vector: main frame first, then sub-frames in
  // document order.
  virtual void GetFrameIdentifiers(std::vector<int64>& identifiers) = 0;
  virtual void GetFrameNames(std::vector<CefString>& names) = 0;

  // Sends |message| to the renderer host (|target_process| PID_RENDERER);
  // false when it cannot be delivered (closed browser, no renderer).
  virtual bool SendProcessMessage(CefProcessId target_process,
                                  CefRefPtr<CefProcessMessage> message) = 0;
};

// Receives the result of RunFileDialog on the UI thread.
class CefRunFileDialogCallback : public virtual CefBaseRefCounted {
 public:
  // |file_paths| is empty when the dialog was cancelled.
  virtual void OnFileDialogDismissed(
      int selected_accept_filter,
      const std::vector<CefString>& file_paths) = 0;
};

// Receives navigation entries from GetNavigationEntries on the UI thread.
class CefNavigationEntryVisitor : public virtual CefBaseRefCounted {
 public:
  // Return false to stop visiting.
  virtual bool Visit(CefRefPtr<CefNavigationEntry> entry,
                     bool current,
                     int index,
                     int total) = 0;
};

// Receives the result of DownloadImage on the UI thread.
class CefDownloadImageCallback : public virtual CefBaseRefCounted {
 public:
  // |image| is null when the download failed.
  virtual void OnDownloadImageFinished(const CefString& image_url,
                                       int http_status_code,
                                       CefRefPtr<CefImage> image) = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  typedef cef_drag_operations_mask_t DragOperationsMask;
  typedef cef_file_dialog_mode_t FileDialogMode;
  typedef cef_mouse_button_type_t MouseButtonType;
  typedef cef_paint_element_type_t PaintElementType;

  // Creates a browser asynchronously; it arrives in OnAfterCreated of
  // |client|'s life span handler. A null |request_context| means the global
  // one. False when the engine is not running. Any thread.
  static bool CreateBrowser(const CefWindowInfo& windowInfo,
                            CefRefPtr<CefClient> client,
                            const CefString& url,
                            const CefBrowserSettings& settings,
                            CefRefPtr<CefRequestContext> request_context);

  // Creates a browser and returns it at once (OnAfterCreated has run). UI
  // thread only; null elsewhere or on failure.
  static CefRefPtr<CefBrowser> CreateBrowserSync(
      const CefWindowInfo& windowInfo,
      CefRefPtr<CefClient> client,
      const CefString& url,
      const CefBrowserSettings& settings,
      CefRefPtr<CefRequestContext> request_context);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;

  // Asks the browser to close. Without |force_close| the page may object
  // (onbeforeunload) and CefLifeSpanHandler::DoClose is asked; with it the
  // browser closes regardless. Either way OnBeforeClose ends it.
  virtual void CloseBrowser(bool force_close) = 0;
  // For the host's own window close: true when the browser is already closed
  // (or closing) and the window may go; false when the close has only been
  // started and the host should wait for it. UI thread only.
  virtual bool TryCloseBrowser() = 0;

  virtual void SetFocus(bool focus) = 0;
  // The browser's window; for a windowless browser the parent given in its
  // window information.
  virtual cef_window_handle_t GetWindowHandle() = 0;
  virtual cef_window_handle_t GetOpenerWindowHandle() = 0;
  virtual bool HasView() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;

  // Zoom level 0 is 100%; each step is a factor of 1.2. UI thread for Get.
  virtual double GetZoomLevel() = 0;
  virtual void SetZoomLevel(double zoomLevel) = 0;

  virtual void RunFileDialog(FileDialogMode mode,
                             const CefString& title,
                             const CefString& default_file_path,
                             const std::vector<CefString>& accept_filters,
                             int selected_accept_filter,
                             CefRefPtr<CefRunFileDialogCallback> callback) = 0;
  virtual void DownloadImage(const CefString& image_url,
                             bool is_favicon,
                             uint32 max_image_size,
                             bool bypass_cache,
                             CefRefPtr<CefDownloadImageCallback> callback) = 0;
  virtual void PrintToPDF(const CefString& path,
                          const CefPdfPrintSettings& settings,
                          CefRefPtr<CefPdfPrintCallback> callback) = 0;

  // Finds |searchText|; results arrive at the client's find handler with
  // |identifier|.
  virtual void Find(int identifier,
                    const CefString& searchText,
                    bool forward,
                    bool matchCase,
                    bool findNext) = 0;
  virtual void StopFinding(bool clearSelection) = 0;

  virtual void ShowDevTools(const CefWindowInfo& windowInfo,
                            CefRefPtr<CefClient> client,
                            const CefBrowserSettings& settings,
                            const CefPoint& inspect_element_at) = 0;
  virtual void CloseDevTools() = 0;
  virtual bool HasDevTools() = 0;

  virtual void GetNavigationEntries(
      CefRefPtr<CefNavigationEntryVisitor> visitor,
      bool current_only) = 0;

  // While disabled, cursor changes of the page are not reported.
  virtual void SetMouseCursorChangeDisabled(bool disabled) = 0;
  virtual bool IsMouseCursorChangeDisabled() = 0;

  virtual void ReplaceMisspelling(const CefString& word) = 0;
  virtual void AddWordToDictionary(const CefString& word) = 0;

  // True for a windowless browser.
  virtual bool IsWindowRenderingDisabled() = 0;

  // Windowless browsers. The view size comes from the render handler's
  // GetViewRect (and GetScreenInfo), asked again by WasResized and
  // NotifyScreenInfoChanged.
  virtual void WasResized() = 0;
  // Hidden browsers do not paint.
  virtual void WasHidden(bool hidden) = 0;
  virtual void NotifyScreenInfoChanged() = 0;
  // Asks for a full repaint of |type| (OnPaint follows).
  virtual void Invalidate(PaintElementType type) = 0;

  virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
  virtual void SendMouseClickEvent(const CefMouseEvent& event,
                                   MouseButtonType type,
                                   bool mouseUp,
                                   int clickCount) = 0;
  virtual void SendMouseMoveEvent(const CefMouseEvent& event,
                                  bool mouseLeave) = 0;
  virtual void SendMouseWheelEvent(const CefMouseEvent& event,
                                   int deltaX,
                                   int deltaY) = 0;
  virtual void SendFocusEvent(bool setFocus) = 0;
  virtual void SendCaptureLostEvent() = 0;
  virtual void NotifyMoveOrResizeStarted() = 0;

  // Frames a second of a windowless browser (1..60).
  virtual int GetWindowlessFrameRate() = 0;
  virtual void SetWindowlessFrameRate(int frame_rate) = 0;

  // IME of windowless browsers.
  virtual void ImeSetComposition(
      const CefString& text,
      const std::vector<CefCompositionUnderline>& underlines,
      const CefRange& replacement_range,
      const CefRange& selection_range) = 0;
  virtual void ImeCommitText(const CefString& text,
                             const CefRange& replacement_range,
                             int relative_cursor_pos) = 0;
  virtual void ImeFinishComposingText(bool keep_selection) = 0;
  virtual void ImeCancelComposition() = 0;

  // Drag and drop into a windowless browser (drag target) ...
  virtual void DragTargetDragEnter(CefRefPtr<CefDragData> drag_data,
                                   const CefMouseEvent& event,
                                   DragOperationsMask allowed_ops) = 0;
  virtual void DragTargetDragOver(const CefMouseEvent& event,
                                  DragOperationsMask allowed_ops) = 0;
  virtual void DragTargetDragLeave() = 0;
  virtual void DragTargetDrop(const CefMouseEvent& event) = 0;
  // ... and of a drag the page started (drag source).
  virtual void DragSourceEndedAt(int x, int y, DragOperationsMask op) = 0;
  virtual void DragSourceSystemDragEnded() = 0;

  virtual CefRefPtr<CefNavigationEntry> GetVisibleNavigationEntry() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_BROWSER_H_
