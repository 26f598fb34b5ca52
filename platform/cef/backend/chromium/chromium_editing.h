// Editing-side host calls of the Chromium back end: IME, drag and drop in
// both directions, edit commands, find in page, zoom and printing to PDF.
//
// What DevTools carries and how:
//   - IME: Input.imeSetComposition for the composition, Input.insertText to
//     commit. Finishing commits the composition last set; cancelling sets an
//     empty one. Chromium tells DevTools nothing about composition bounds:
//     the page bridge's script measures the composed characters in the page
//     (page_bridge_script.h) and OnPageReport turns its report into view
//     coordinates for OnImeCompositionRangeChanged, taken only while a
//     composition of the program's is under way. The end (an invalid range,
//     no bounds) is reported when the program commits, finishes or cancels
//     it or a click finishes it, not from the page, which can make one up.
//   - Drags into the page: Input.dispatchDragEvent with the program's drag
//     data (text, HTML, link, file paths). Chromium does not say which
//     operation the page accepted either: the page bridge's script reads
//     the outcome of the page's dragenter/dragover handlers, and
//     OnPageReport masks it with the allowed operations for
//     OnDragOperationChanged. Reports outside a drag into the view are
//     dropped; both reports go to the program only when they change. A
//     drag that leaves moves to just outside the view first: Chromium's
//     dragCancel tells the page nothing (no dragleave, and its next drag
//     would start without a dragenter), while a move off the page is
//     Chromium's own leave, trusted, where the drag left.
//   - Drags the page starts: Input.setInterceptDrags; Input.dragIntercepted
//     gives the page's data, handed to the program's StartDragging with the
//     pointer's position. A drop back into the same view ends the page's
//     drag as Chromium's own drop does; a drag the program refuses, or one
//     that ends elsewhere (DragSourceSystemDragEnded without a drop here),
//     is cancelled in the page, which sees its dragend.
//   - Edit commands: a key event of the command's usual shortcut carrying the
//     editor command (Input.dispatchKeyEvent "commands"), so clipboard
//     commands work as from the browser's own menu, not as page script
//     (which may not paste). They act on the focused frame.
//   - Find: a page script over the main document's visible text (DevTools
//     has no find domain); the back end keeps the active match, the page
//     keeps nothing. The active match becomes the selection, scrolled into
//     view, and its rectangle is reported.
//   - Zoom: the view is laid out at its size divided by the zoom factor
//     (1.2 ^ level) and rendered at its scale times the factor, which is
//     what a browser's zoom does to a page (innerWidth, devicePixelRatio).
//     Coordinates the program sends are divided by the factor.
//   - PDF: Page.printToPDF, written to the program's path.
//
// Threads: UI only (DevTools answers and events are posted there).
// Lifetime: made by ChromiumBackend::Start, destroyed by Stop; answers that
// arrive later are dropped.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_EDITING_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_EDITING_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/chromium/devtools_client.h"
#include "engine/backend.h"

namespace cef_internal {

// The DevTools drag data of |data| (items of text, HTML and link, the file
// paths) with the operations of |allowed| that DevTools knows.
nlohmann::json DevToolsDragData(CefRefPtr<CefDragData> data,
                                cef_drag_operations_mask_t allowed);
// The engine's drag data from DevTools drag data (Input.dragIntercepted's),
// read only, and the operations it allows.
CefRefPtr<CefDragData> DragDataFromDevTools(const nlohmann::json& data,
                                            cef_drag_operations_mask_t* allowed);

// The operation of the page's drag report |page_operation| ("none",
// "copy", "move", "link", or "default": cancelled without a drop effect)
// under the DevTools operations |allowed|, as Chromium decides it.
cef_drag_operations_mask_t PageDragOperation(const std::string& page_operation,
                                             int allowed);

// Where a drag last at |last| leaves a view of |size| (view coordinates):
// |margin| pixels outside, across the nearest edge. A point outside already
// stays.
CefPoint DragExitPoint(const CefPoint& last, const CefSize& size, int margin);

// The composition range and character bounds of the page's composition
// report (CSS pixels of the view's viewport) at zoom factor |zoom|; false
// when the report is malformed.
bool PageComposition(const nlohmann::json& report,
                     double zoom,
                     CefRange* range,
                     std::vector<CefRect>* bounds);

// The zoom factor of a zoom level (0 -> 1, each step 20%), kept in a range
// a page can be laid out at.
double ZoomFactorForLevel(double level);

// Page.printToPDF's parameters for |settings|.
nlohmann::json DevToolsPdfParams(const CefPdfPrintSettings& settings);

// The page script that finds |text| in the main document and makes match
// |index| (modulo the count; negative counts from the end) the selection.
// It answers {count, index, x, y, width, height}, the rectangle in CSS
// pixels of the viewport.
std::string FindScript(const std::string& text, bool match_case, int index);

class ChromiumEditing {
 public:
  struct Host {
    // Sends |method| to the view's session; |done| (may be null) runs only
    // while the view exists.
    std::function<void(int view_id,
                       const std::string& method,
                       nlohmann::json params,
                       std::function<void(const DevToolsResult&)> done)>
        send;
    // The default execution context of the view's main document, or -1.
    std::function<int(int view_id)> main_context;
    // Where the pointer last was in the view (view coordinates).
    std::function<CefPoint(int view_id)> pointer;
    // The view's size (view coordinates).
    std::function<CefSize(int view_id)> size;
    // The view must be laid out anew (the zoom changed).
    std::function<void(int view_id)> relayout;
  };

  // |client| outlives this object.
  ChromiumEditing(Host host, BackendClient* client);
  ~ChromiumEditing();

  ChromiumEditing(const ChromiumEditing&) = delete;
  ChromiumEditing& operator=(const ChromiumEditing&) = delete;

  // A view's session is there (also a new one after Chromium restarted).
  void AttachView(int view_id);
  void DetachView(int view_id);

  // The zoom factor of the view (1 when not zoomed).
  double ZoomFactor(int view_id) const;
  // A mouse button went down in the view: Chromium finishes a composition
  // by itself then.
  void OnPointerDown(int view_id);
  // Input.dragIntercepted of the view.
  void OnDragIntercepted(int view_id, const nlohmann::json& params);
  // A genuine drag or composition report of the page bridge's script in
  // one of the view's documents.
  void OnPageReport(int view_id, const nlohmann::json& report);

  void EditCommand(int view_id, BackendEditCommand command);
  void SetZoomLevel(int view_id, double level);

  void ImeSetComposition(int view_id,
                         const CefString& text,
                         const CefRange& replacement_range,
                         const CefRange& selection_range);
  void ImeCommitText(int view_id,
                     const CefString& text,
                     const CefRange& replacement_range);
  void ImeFinishComposingText(int view_id);
  void ImeCancelComposition(int view_id);

  void DragTargetEnter(int view_id,
                       CefRefPtr<CefDragData> data,
                       const CefMouseEvent& event,
                       cef_drag_operations_mask_t allowed);
  void DragTargetOver(int view_id,
                      const CefMouseEvent& event,
                      cef_drag_operations_mask_t allowed);
  void DragTargetLeave(int view_id);
  void DragTargetDrop(int view_id, const CefMouseEvent& event);
  void DragSourceEndedAt(int view_id, int x, int y);
  void DragSourceSystemDragEnded(int view_id);

  void Find(int view_id,
            int identifier,
            const std::string& text,
            bool forward,
            bool match_case,
            bool find_next);
  void StopFinding(int view_id, bool clear_selection);

  void PrintToPDF(int view_id,
                  const std::string& path,
                  const CefPdfPrintSettings& settings,
                  std::function<void(bool ok)> done);

 private:
  struct ViewState;

  ViewState* State(int view_id);
  void Send(int view_id,
            const std::string& method,
            nlohmann::json params,
            std::function<void(const DevToolsResult&)> done = nullptr);
  // dispatchDragEvent of |type| at view point (x, y).
  void SendDrag(int view_id,
                const char* type,
                int x,
                int y,
                uint32_t flags,
                const nlohmann::json& data);
  // Cancels the page's own drag, if one is held.
  void CancelSourceDrag(int view_id);
  // The program's composition ended: an ended range is reported if a
  // composition was.
  void CompositionEnded(int view_id);
  // Runs the callback of print |print_id| once.
  void FinishPrint(int print_id, bool ok);

  Host host_;
  BackendClient* client_;
  std::shared_ptr<int> alive_;
  std::map<int, std::unique_ptr<ViewState>> views_;
  // Prints under way: id -> (view, callback).
  std::map<int, std::pair<int, std::function<void(bool)>>> pending_prints_;
  int next_print_id_ = 1;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_EDITING_H_
