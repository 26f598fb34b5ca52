// Editing-side host calls of the Chromium back end against real headless
// Chromium: IME, edit commands, drags into the page and drags the page
// starts, find, zoom, frame text and PDF; and the DevTools conversions
// behind them without Chromium.

#include "backend/chromium/chromium_editing.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend/chromium/chromium_backend.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_drag_data.h"
#include "cef_find_handler.h"
#include "cef_pdf_print_callback.h"
#include "cef_string_visitor.h"
#include "context.h"
#include "test_server.h"
#include "win32/pump_until.h"

namespace {

using e2e::TestServer;

using cef_internal::ChromiumBackend;
using nlohmann::json;

// Conversions without Chromium ------------------------------------------------

TEST(ChromiumEditingConversionTest, DragDataGoesBothWays) {
  // Each case fills fresh drag data, converts it with the given CEF mask and expects these
  // DevTools items and mask. Only the copy, link and move bits (1, 2 and 16) survive the
  // conversion: DRAG_OPERATION_EVERY gives 1 | 2 | 16 = 19, and LINK | GENERIC gives 2.
  struct Case {
    const char* name;
    std::function<void(CefRefPtr<CefDragData>)> fill;
    int allowed;
    json items;
    int mask;
  };
  // One case per kind of content. Each kind of content gives exactly one item, keyed by its MIME
  // type.
  const Case cases[] = {
      {"text", [](CefRefPtr<CefDragData> d) { d->SetFragmentText("hi"); },
       DRAG_OPERATION_COPY,
       json::array({{{"mimeType", "text/plain"}, {"data", "hi"}}}), 1},
      {"html with base",
       [](CefRefPtr<CefDragData> d) {
         // HTML that has a base URL becomes a single text/html item that carries the base URL as
         // "baseURL", not a second item.
         d->SetFragmentHtml("<b>x</b>");
         d->SetFragmentBaseURL("http://a/");
       },
       static_cast<int>(DRAG_OPERATION_EVERY),
       json::array({{{"mimeType", "text/html"},
                     {"data", "<b>x</b>"},
                     {"baseURL", "http://a/"}}}),
       1 | 2 | 16},
      {"link",
       [](CefRefPtr<CefDragData> d) {
         d->SetLinkURL("http://b/c");
         d->SetLinkTitle("C");
       },
       DRAG_OPERATION_LINK | DRAG_OPERATION_GENERIC,
       json::array({{{"mimeType", "text/uri-list"},
                     {"data", "http://b/c"},
                     {"title", "C"}}}),
       2},
  };
  // Each case is checked in both directions: CEF to DevTools, then DevTools back to CEF. The round
  // trip must keep every text, HTML, base URL, link URL and title field equal to the source,
  // including fields the case left empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefDragData> data = CefDragData::Create();
    c.fill(data);
    json out = cef_internal::DevToolsDragData(
        data, static_cast<cef_drag_operations_mask_t>(c.allowed));
    EXPECT_EQ(c.items, out["items"]);
    EXPECT_EQ(c.mask, out["dragOperationsMask"]);

    // Starting at NONE means an equal mask afterwards can only come from DragDataFromDevTools
    // writing it.
    cef_drag_operations_mask_t allowed = DRAG_OPERATION_NONE;
    CefRefPtr<CefDragData> back =
        cef_internal::DragDataFromDevTools(out, &allowed);
    EXPECT_EQ(c.mask, allowed);
    // Data built from a DevTools report comes back read-only, unlike the writable data that
    // CefDragData::Create gives.
    EXPECT_TRUE(back->IsReadOnly());
    EXPECT_EQ(data->GetFragmentText().ToString(),
              back->GetFragmentText().ToString());
    EXPECT_EQ(data->GetFragmentHtml().ToString(),
              back->GetFragmentHtml().ToString());
    EXPECT_EQ(data->GetFragmentBaseURL().ToString(),
              back->GetFragmentBaseURL().ToString());
    EXPECT_EQ(data->GetLinkURL().ToString(), back->GetLinkURL().ToString());
    EXPECT_EQ(data->GetLinkTitle().ToString(),
              back->GetLinkTitle().ToString());
  }
}

// Input from the page that is malformed or partly malformed must still give usable drag data and a
// clean mask.
TEST(ChromiumEditingConversionTest, PageDragDataOfOddShapes) {
  // Starting at EVERY shows that a non-object input makes the function overwrite the mask with
  // NONE rather than leave it as it was.
  cef_drag_operations_mask_t allowed = DRAG_OPERATION_EVERY;
  // Not an object at all: empty data, nothing allowed.
  CefRefPtr<CefDragData> none =
      cef_internal::DragDataFromDevTools(json("junk"), &allowed);
  EXPECT_EQ(DRAG_OPERATION_NONE, allowed);
  EXPECT_TRUE(none->GetFragmentText().empty());
  // A URI list with comments and several URLs gives its first URL; files
  // keep their paths; operations DevTools does not know are dropped.
  json data = {
      {"items",
       json::array({{{"mimeType", "text/uri-list"},
                     {"data", "# comment\r\nhttp://x/1\r\nhttp://x/2"}},
                    {{"mimeType", 7}, {"data", json::array()}}})},
      {"files", json::array({"/tmp/a b.txt", 3})},
      {"dragOperationsMask", 0xff}};
  CefRefPtr<CefDragData> link = cef_internal::DragDataFromDevTools(data, &allowed);
  EXPECT_EQ("http://x/1", link->GetLinkURL().ToString());
  EXPECT_EQ(1 | 2 | 16, allowed);
  // The files array holds one path and the number 3; only the string entry becomes a file name, so
  // exactly one name comes back.
  std::vector<CefString> names;
  ASSERT_TRUE(link->GetFileNames(names));
  ASSERT_EQ(1u, names.size());
}

// The cases expect a factor of 1.2 raised to the level, held between 0.25 and 5. For example,
// level 2 gives 1.44, level 100 stops at 5.0, level -100 stops at 0.25, and NaN falls back to 1.0.
TEST(ChromiumEditingConversionTest, ZoomFactors) {
  const struct {
    double level;
    double factor;
  } cases[] = {{0, 1.0}, {1, 1.2}, {-1, 1 / 1.2}, {2, 1.44},
               {100, 5.0}, {-100, 0.25}, {NAN, 1.0}};
  // EXPECT_NEAR with 1e-9 allows for pow rounding. Streaming the level names the failing case.
  for (const auto& c : cases) {
    EXPECT_NEAR(c.factor, cef_internal::ZoomFactorForLevel(c.level), 1e-9)
        << c.level;
  }
}

// Maps the page's drop-effect string plus the allowed CEF mask to one CEF operation, or NONE when
// the page's choice is not allowed or not recognised.
TEST(ChromiumEditingConversionTest, PageDragOperations) {
  constexpr int kCopy = DRAG_OPERATION_COPY, kMove = DRAG_OPERATION_MOVE,
                kLink = DRAG_OPERATION_LINK;
  const struct {
    const char* page;
    int allowed;
    int op;
  } cases[] = {
      {"copy", kCopy | kMove, kCopy},
      {"move", kCopy | kMove, kMove},
      {"link", kCopy | kMove, DRAG_OPERATION_NONE},  // not allowed
      {"link", kLink, kLink},
      {"none", kCopy | kMove | kLink, DRAG_OPERATION_NONE},
      {"junk", kCopy | kMove | kLink, DRAG_OPERATION_NONE},
      // Cancelled without a drop effect: copy when everything is allowed,
      // else move, copy, link in that order.
      {"default", kCopy | kMove | kLink, kCopy},
      {"default", kCopy | kMove, kMove},
      {"default", kCopy | kLink, kCopy},
      {"default", kLink, kLink},
      {"default", DRAG_OPERATION_NONE, DRAG_OPERATION_NONE},
      // Operations DevTools does not carry never come back.
      {"default", DRAG_OPERATION_GENERIC | DRAG_OPERATION_PRIVATE,
       DRAG_OPERATION_NONE},
  };
  // The page string and the mask are printed on failure, because the same page string appears with
  // several masks.
  for (const auto& c : cases) {
    EXPECT_EQ(c.op, cef_internal::PageDragOperation(c.page, c.allowed))
        << c.page << " " << c.allowed;
  }
}

// A 400 x 300 view. The expected points move a point inside the view to just past its nearest edge
// by |margin|: the left and top edges go to -margin, the right and bottom edges to size - 1 +
// margin. For example, (395, 100) with margin 2 gives x = 399 + 2 = 401. Ties go to the left edge,
// and points already outside come back unchanged.
TEST(ChromiumEditingConversionTest, DragExitPoints) {
  const CefSize size(400, 300);
  const struct {
    int x, y, margin;
    int out_x, out_y;
  } cases[] = {
      {10, 150, 2, -2, 150},    // nearest the left edge
      {200, 5, 2, 200, -2},     // the top
      {395, 100, 2, 401, 100},  // the right
      {150, 290, 2, 150, 301},  // the bottom
      {0, 0, 2, -2, 0},         // a corner: the left edge first
      {399, 299, 2, 401, 299},
      {395, 100, 10, 409, 100},  // zoomed five times
      // Outside already.
      {-20, 50, 2, -20, 50},
      {400, 50, 2, 400, 50},
      {50, 300, 2, 50, 300},
  };
  // Both coordinates are checked, so a point pushed past the right edge must also keep its y.
  for (const auto& c : cases) {
    const CefPoint out =
        cef_internal::DragExitPoint(CefPoint(c.x, c.y), size, c.margin);
    EXPECT_EQ(c.out_x, out.x) << c.x << "," << c.y;
    EXPECT_EQ(c.out_y, out.y) << c.x << "," << c.y;
  }
}

TEST(ChromiumEditingConversionTest, PageCompositionReports) {
  CefRange range;
  std::vector<CefRect> bounds;
  // Rectangles in CSS pixels grow with the zoom and cover whole pixels.
  ASSERT_TRUE(cef_internal::PageComposition(
      json::parse(R"({"start":2,"end":4,"bounds":[[10.5,20,7.25,18],[17.75,20,7,18]]})"),
      2.0, &range, &bounds));
  // The range is taken from start and end as given, with no scaling.
  EXPECT_EQ(CefRange(2, 4), range);
  ASSERT_EQ(2u, bounds.size());
  EXPECT_EQ(CefRect(21, 40, 15, 36), bounds[0]);
  EXPECT_EQ(CefRect(35, 40, 15, 36), bounds[1]);
  // Reports that do not hold together are refused (an end is the engine's
  // own to report).
  const char* const bad[] = {
      R"({"start":0,"end":2,"bounds":[[0,0,1,1]]})",
      R"({"start":3,"end":2,"bounds":[]})",
      R"({"start":-1,"end":-1,"bounds":[]})",
      R"({"start":0.5,"end":1,"bounds":[[0,0,1,1]]})",
      R"({"start":0,"end":1,"bounds":[[0,0,-1,1]]})",
      R"({"start":0,"end":1,"bounds":[[0,0,1]]})",
      R"({"start":0,"end":1,"bounds":[["0",0,1,1]]})",
      R"({"start":0,"end":1,"bounds":[[1e300,0,1,1]]})",
      R"({"start":0,"end":1})",
      R"("composition")",
  };
  // Each bad report is refused: a rect count that differs from end - start, end before start, a -1
  // start, a fractional start, a negative width, a short rect, a string coordinate, a value too
  // large for the pixel range, missing bounds, or no object at all.
  for (const char* text : bad)
    EXPECT_FALSE(cef_internal::PageComposition(json::parse(text), 1.0, &range,
                                               &bounds))
        << text;
}

// Default settings give A4 in inches (8.27 x 11.69) with margins of about 0.3937 inch, which is 1
// cm, and leave out the header and footer flag.
TEST(ChromiumEditingConversionTest, PdfParameters) {
  CefPdfPrintSettings plain;
  json a4 = cef_internal::DevToolsPdfParams(plain);
  EXPECT_NEAR(8.27, a4["paperWidth"].get<double>(), 0.01);
  EXPECT_NEAR(11.69, a4["paperHeight"].get<double>(), 0.01);
  EXPECT_NEAR(0.3937, a4["marginTop"].get<double>(), 0.001);
  EXPECT_FALSE(a4.contains("displayHeaderFooter"));

  CefPdfPrintSettings custom;
  // Page sizes are in micrometres: 100000 / 25400 = 3.937 inches wide.
  custom.page_width = 100000;
  custom.page_height = 50000;
  custom.margin_type = PDF_PRINT_MARGIN_CUSTOM;
  // Custom margins are in points: 72 / 72 = 1.0 inch.
  custom.margin_top = 72;
  custom.margin_left = -5;  // no negative margins
  custom.landscape = 1;
  custom.backgrounds_enabled = 1;
  custom.header_footer_enabled = 1;
  // The title goes into the header template with HTML escaping, so markup in a title cannot become
  // live markup. The expectations check the escaped form below.
  custom.header_footer_title = "<script>x</script> & co";
  json out = cef_internal::DevToolsPdfParams(custom);
  EXPECT_NEAR(100000 / 25400.0, out["paperWidth"].get<double>(), 1e-9);
  EXPECT_NEAR(1.0, out["marginTop"].get<double>(), 1e-9);
  // A negative margin is clamped to zero, not passed on.
  EXPECT_EQ(0.0, out["marginLeft"].get<double>());
  EXPECT_TRUE(out["landscape"].get<bool>());
  EXPECT_TRUE(out["printBackground"].get<bool>());
  const std::string header = out["headerTemplate"].get<std::string>();
  EXPECT_EQ(std::string::npos, header.find("<script>"));
  EXPECT_NE(std::string::npos,
            header.find("&lt;script&gt;x&lt;/script&gt; &amp; co"));
}

// With Chromium ---------------------------------------------------------------

using win32::testing::PumpUntil;

// The main page. The paragraph holds "beta" twice in lower case and once as "BETA", which the find
// counts depend on. It also has a field, a textarea, and a draggable box whose dragstart puts
// "dragged words" on the drag and whose dragend sets window.dragEnded to "yes".
const char kPage[] = R"(<!doctype html>
<html><head><title>edit</title></head>
<body style="margin:0;font:16px sans-serif">
<p id="text" style="position:absolute;left:10px;top:0;margin:0">Alpha beta gamma beta delta BETA</p>
<input id="field" style="position:absolute;left:10px;top:40px;width:200px;height:24px">
<textarea id="area" style="position:absolute;left:10px;top:80px;width:200px;height:60px"></textarea>
<div id="src" draggable="true" style="position:absolute;left:10px;top:200px;width:100px;height:40px;background:#c00">drag me</div>
<script>
window.dragEnded = 'no';
var src = document.getElementById('src');
src.addEventListener('dragstart', function(e) {
  e.dataTransfer.setData('text/plain', 'dragged words');
});
src.addEventListener('dragend', function(e) { window.dragEnded = 'yes'; });
</script>
</body></html>
)";

// Drop zones: one takes copies, one moves (and stops the event before it
// reaches the window), one only cancels, one asks for a link; the rest of
// the page and the field do not cancel.
const char kDragPage[] = R"(<!doctype html>
<html><head><title>drag</title></head>
<body style="margin:0">
<div id="copy" style="position:absolute;left:0;top:0;width:80px;height:80px"></div>
<div id="move" style="position:absolute;left:80px;top:0;width:80px;height:80px"></div>
<div id="plain" style="position:absolute;left:160px;top:0;width:80px;height:80px"></div>
<div id="cancel" style="position:absolute;left:240px;top:0;width:80px;height:80px"></div>
<div id="link" style="position:absolute;left:0;top:100px;width:80px;height:80px"></div>
<input id="field" style="position:absolute;left:100px;top:100px;width:100px;height:30px">
<script>
function zone(id, effect, stop) {
  var el = document.getElementById(id);
  ['dragenter', 'dragover'].forEach(function(type) {
    el.addEventListener(type, function(e) {
      e.preventDefault();
      if (effect) e.dataTransfer.dropEffect = effect;
      if (stop) e.stopPropagation();
    });
  });
}
zone('copy', 'copy', false);
zone('move', 'move', true);
zone('cancel', '', false);
zone('link', 'link', false);
</script>
</body></html>
)";

// Editing targets of three kinds plus a frame. The frame's 3-pixel border and 4-pixel padding are
// the offsets RectScript adds to reach content inside the frame.
const char kImePage[] = R"(<!doctype html>
<html><head><title>ime</title></head>
<body style="margin:0;font:16px sans-serif">
<input id="field" style="position:absolute;left:20px;top:20px;width:220px;height:30px;font:20px monospace">
<textarea id="area" style="position:absolute;left:20px;top:70px;width:220px;height:60px;font:18px serif"></textarea>
<div id="editable" contenteditable="true" style="position:absolute;left:20px;top:150px;width:220px;height:30px;font:18px sans-serif">x</div>
<iframe id="frame" src="inner.html" style="position:absolute;left:260px;top:20px;width:130px;height:100px;border:3px solid #000;padding:4px"></iframe>
</body></html>
)";

// Fields that move with a scroll: of the document, of a box around the
// field, of a textarea's own text, of the page around a frame.
const char kScrollImePage[] = R"(<!doctype html>
<html><head><title>ime scroll</title></head>
<body style="margin:0;height:2000px;font:16px sans-serif">
<iframe id="frame" src="inner.html" style="position:absolute;left:260px;top:20px;width:130px;height:100px;border:3px solid #000;padding:4px"></iframe>
<input id="field" style="position:absolute;left:20px;top:20px;width:220px;height:30px;font:20px monospace">
<div id="box" style="position:absolute;left:20px;top:70px;width:240px;height:80px;overflow:auto">
<div style="position:relative;height:400px"><input id="boxed" style="position:absolute;left:0;top:30px;width:200px;height:30px;font:20px monospace"></div>
</div>
<textarea id="area" style="position:absolute;left:20px;top:170px;width:220px;height:60px;font:18px serif"></textarea>
</body></html>
)";

// Served as the frame's document; its field sits at (10, 30) within the frame.
const char kInnerPage[] = R"(<!doctype html>
<html><body style="margin:0">
<input id="field" style="position:absolute;left:10px;top:30px;width:100px;height:30px;font:16px monospace">
</body></html>
)";

// The frame of kImePage's place, its page given as the query.
const char kFramedImePage[] = R"(<!doctype html>
<html><head><title>framed</title></head>
<body style="margin:0">
<iframe id="frame" style="position:absolute;left:260px;top:20px;width:130px;height:100px;border:3px solid #000;padding:4px"></iframe>
<script>
var frame = document.getElementById('frame');
frame.onload = function() { window.frameLoaded = 'yes'; };
window.frameValue = '';
window.frameFocused = 'no';
window.frameHovered = 'no';
window.addEventListener('message', function(e) {
  if (e.data === 'hovered') window.frameHovered = 'yes';
  if (String(e.data).indexOf('value:') === 0) window.frameValue = e.data.slice(6);
  if (e.data === 'focus') window.frameFocused = 'yes';
});
frame.src = decodeURIComponent(location.search.slice(1));
</script>
</body></html>
)";

// kInnerPage's field, which tells its parent of every change (a parent of
// another origin cannot read it).
const char kTellingFieldPage[] = R"(<!doctype html>
<html><body style="margin:0">
<input id="field" style="position:absolute;left:10px;top:30px;width:100px;height:30px;font:16px monospace">
<script>
var field = document.getElementById('field');
field.addEventListener('input', function() {
  parent.postMessage('value:' + field.value, '*');
});
field.addEventListener('focus', function() { parent.postMessage('focus', '*'); });
document.addEventListener('mousemove', function() { parent.postMessage('hovered', '*'); });
</script>
</body></html>
)";

// Records every browser callback the tests need in public fields, which the tests poll through
// PumpUntil. Counters (loads_done, drags, finds) and append-only lists (drag_ops, compositions)
// let a waiter tell a new event from an old one.
class Client : public CefClient,
               public CefLifeSpanHandler,
               public CefLoadHandler,
               public CefDisplayHandler,
               public CefRenderHandler,
               public CefFindHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefFindHandler> GetFindHandler() override { return this; }

  // The browser reference backs host() and frame(); it is cleared after a close so TearDown does
  // not close it twice.
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { closed = true; }
  void OnLoadingStateChange(CefRefPtr<CefBrowser>,
                            bool loading,
                            bool,
                            bool) override {
    // Only the end of a load is counted. Load compares against the count taken before it
    // navigates.
    if (!loading)
      loads_done++;
  }
  // The title is the channel Read and ReadUntil use to get values out of the page.
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& t) override {
    title = t.ToString();
  }
  // A fixed 400 x 300 view. The zoom expectations (innerWidth 200 at factor 2) and the paint size
  // depend on it.
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, 400, 300);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>,
               PaintElementType,
               const RectList&,
               const void*,
               int width,
               int height) override {
    paint_width = width;
    paint_height = height;
  }
  // Records the page's drag and returns take_drags. Returning false refuses the drag, and the page
  // is then expected to end it by itself.
  bool StartDragging(CefRefPtr<CefBrowser>,
                     CefRefPtr<CefDragData> data,
                     DragOperationsMask allowed,
                     int x,
                     int y) override {
    drags++;
    drag_data = data;
    drag_allowed = allowed;
    drag_x = x;
    drag_y = y;
    return take_drags;
  }
  // Every cursor update is appended, so tests compare the whole sequence and can see both repeats
  // and missing reports.
  void UpdateDragCursor(CefRefPtr<CefBrowser>, DragOperation op) override {
    drag_ops.push_back(op);
  }
  // Every composition report is appended. A range of (-1, -1) with no bounds marks the end of a
  // composition.
  void OnImeCompositionRangeChanged(CefRefPtr<CefBrowser>,
                                    const CefRange& range,
                                    const RectList& bounds) override {
    compositions.push_back({range, bounds});
  }
  // Only the latest find result is kept. The finds counter tells a waiter that a new result has
  // arrived for the identifier it just used.
  void OnFindResult(CefRefPtr<CefBrowser>,
                    int identifier,
                    int count,
                    const CefRect& selection,
                    int active,
                    bool final_update) override {
    finds++;
    find_id = identifier;
    find_count = count;
    find_rect = selection;
    find_active = active;
    find_final = final_update;
  }

  CefRefPtr<CefBrowser> browser;
  bool closed = false;
  int loads_done = 0;
  std::string title;
  int paint_width = 0;
  int paint_height = 0;
  // Set to false by a test to refuse the page's drags.
  bool take_drags = true;
  int drags = 0;
  CefRefPtr<CefDragData> drag_data;
  int drag_allowed = 0;
  // -1 until a drag starts, so a missing report cannot pass as position 0.
  int drag_x = -1;
  int drag_y = -1;
  std::vector<int> drag_ops;
  struct Composition {
    CefRange range;
    std::vector<CefRect> bounds;
  };
  std::vector<Composition> compositions;
  int finds = 0;
  int find_id = 0;
  // -1 means that no find result has come yet, so it is distinct from a real count of 0.
  int find_count = -1;
  CefRect find_rect;
  int find_active = -1;
  bool find_final = false;

  IMPLEMENT_REFCOUNTING(Client);
};

// Keeps the string from GetText or GetSource. done is the flag PumpUntil waits on.
class Visitor : public CefStringVisitor {
 public:
  void Visit(const CefString& text) override {
    value = text.ToString();
    done = true;
  }
  std::string value;
  bool done = false;
  IMPLEMENT_REFCOUNTING(Visitor);
};

// calls counts invocations, so tests can check that a print answers exactly once, even after
// failures or a close.
class PdfDone : public CefPdfPrintCallback {
 public:
  void OnPdfPrintFinished(const CefString& path, bool ok_) override {
    calls++;
    ok = ok_;
    file = path.ToString();
  }
  int calls = 0;
  bool ok = false;
  std::string file;
  IMPLEMENT_REFCOUNTING(PdfDone);
};

// SetUp writes every page into a fresh temporary folder, serves it, installs a backend factory
// that remembers the ChromiumBackend it creates, starts CEF without windows and opens edit.html.
// TearDown undoes these steps in reverse order.
class ChromiumEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created path afterwards.
    char pattern[] = "/tmp/quillon-edit-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root_ = pattern;
    std::ofstream(root_ + "/edit.html") << kPage;
    std::ofstream(root_ + "/drag.html") << kDragPage;
    std::ofstream(root_ + "/ime.html") << kImePage;
    std::ofstream(root_ + "/inner.html") << kInnerPage;
    std::ofstream(root_ + "/ime_scroll.html") << kScrollImePage;
    std::ofstream(root_ + "/framed_ime.html") << kFramedImePage;
    std::ofstream(root_ + "/telling_field.html") << kTellingFieldPage;
    // Every page is reached through this server's URLs rather than file paths.
    ASSERT_TRUE(server_.Start({"--root", root_}));

    cef_internal::SetLaunchRendererHost(false);
    // The factory keeps a raw pointer; the unique_ptr hands ownership to whoever calls the
    // factory. The check after CefInitialize that backend_ is set shows that CEF did use this
    // factory.
    cef_internal::SetBackendFactory([this] {
      auto backend = std::make_unique<ChromiumBackend>();
      backend_ = backend.get();
      return backend;
    });
    CefSettings settings;
    // Windowless rendering is what routes the view size, painting and drags through Client's
    // render handler.
    settings.windowless_rendering_enabled = 1;
    // Static, so the argument strings outlive SetUp.
    static char arg0[] = "quillon";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(
        CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr));
    ASSERT_TRUE(backend_);

    client_ = new Client;
    CefWindowInfo info;
    info.SetAsWindowless(nullptr);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(
        info, client_.get(), server_.Url("/edit.html"), CefBrowserSettings(),
        nullptr));
    // The load and the title are waited for separately, because the title can arrive after loading
    // stops.
    ASSERT_TRUE(PumpUntil([&] { return client_->loads_done > 0; }));
    ASSERT_TRUE(PumpUntil([&] { return client_->title == "edit"; }));
    // Without focus on the view, IME and key input would not reach the page.
    host()->SendFocusEvent(true);
  }

  void TearDown() override {
    if (client_ && client_->browser) {
      // The browser must close before CefShutdown. Waiting for OnBeforeClose makes sure it has.
      client_->browser->GetHost()->CloseBrowser(true);
      EXPECT_TRUE(PumpUntil([&] { return client_->closed; }));
      client_->browser = nullptr;
    }
    CefShutdown();
    // Clearing the factory stops a later test from calling a lambda that still holds this
    // fixture's this.
    cef_internal::SetBackendFactory(nullptr);
    std::filesystem::remove_all(root_);
  }

  CefRefPtr<CefBrowserHost> host() { return client_->browser->GetHost(); }
  CefRefPtr<CefFrame> frame() { return client_->browser->GetMainFrame(); }

  // Runs script without a result. Values come back only through the title, by way of Read and
  // ReadUntil.
  void Run(const std::string& script) { frame()->ExecuteJavaScript(script, "", 0); }

  // The value of the page expression |expr| (a string), read through the
  // title. Input reaches the page on its own path, so the read is repeated
  // until it gives |want| or the safety limit passes; the last value read
  // is returned either way.
  std::string ReadUntil(const std::string& expr, const std::string& want) {
    std::string value;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // A fresh tag on each read, for example "r3:", so a title left by an earlier read can never
      // be taken for this one.
      const std::string tag = "r" + std::to_string(++reads_) + ":";
      Run("document.title = '" + tag + "' + String(" + expr + ");");
      // A title that never updates ends the loop at once and returns the last value read.
      if (!PumpUntil([&] { return client_->title.rfind(tag, 0) == 0; }))
        break;
      value = client_->title.substr(tag.size());
      if (value == want)
        break;
      // A short pause before retrying lets input that is still on its way reach the page.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return value;
  }

  // The value of |expr| now.
  std::string Read(const std::string& expr) {
    const std::string tag = "r" + std::to_string(++reads_) + ":";
    Run("document.title = '" + tag + "' + String(" + expr + ");");
    if (!PumpUntil([&] { return client_->title.rfind(tag, 0) == 0; }))
      return std::string();
    return client_->title.substr(tag.size());
  }

  void Load(const std::string& path) {
    // The load count is taken before navigating, so loads that finished earlier cannot satisfy the
    // wait.
    const int loads = client_->loads_done;
    frame()->LoadURL(server_.Url(path));
    ASSERT_TRUE(PumpUntil([&] { return client_->loads_done > loads; }));
    // Loading stopping in the browser is not enough; the document must also report that it is
    // complete.
    ASSERT_EQ("complete", ReadUntil("document.readyState", "complete"));
  }

  // A mouse event at view pixels (x, y) with the given modifier flags, such as a held left button.
  CefMouseEvent At(int x, int y, uint32_t flags = 0) {
    CefMouseEvent event;
    event.x = x;
    event.y = y;
    event.modifiers = flags;
    return event;
  }

  std::string root_;
  TestServer server_;
  ChromiumBackend* backend_ = nullptr;
  CefRefPtr<Client> client_;
  int reads_ = 0;
};

// Script expressions for the values of the two main fields.
const char kField[] = "document.getElementById('field').value";
const char kArea[] = "document.getElementById('area').value";

TEST_F(ChromiumEditingTest, CompositionEndsAsCommittedText) {
  Run("document.getElementById('field').focus();");
  ASSERT_EQ("field", ReadUntil("document.activeElement.id", "field"));
  // A range of (-1, -1) means that no replacement range is given.
  const CefRange none(-1, -1);
  const std::vector<CefCompositionUnderline> underlines;

  // While composing, the field shows the composition.
  host()->ImeSetComposition(u"\u306b\u307b", underlines, none, CefRange(2, 2));
  EXPECT_EQ("\u306b\u307b", ReadUntil(kField, "\u306b\u307b"));
  // The commit replaces the running composition instead of adding to it, so the field holds only
  // the three committed characters.
  host()->ImeSetComposition(u"\u65e5\u672c", underlines, none, CefRange(2, 2));
  host()->ImeCommitText(u"\u65e5\u672c\u8a9e", none, 0);
  EXPECT_EQ("\u65e5\u672c\u8a9e", ReadUntil(kField, "\u65e5\u672c\u8a9e"));

  // A cancelled composition leaves nothing; a finished one stays.
  host()->ImeSetComposition(u"xy", underlines, none, CefRange(2, 2));
  EXPECT_EQ("\u65e5\u672c\u8a9exy", ReadUntil(kField, "\u65e5\u672c\u8a9exy"));
  host()->ImeCancelComposition();
  EXPECT_EQ("\u65e5\u672c\u8a9e", ReadUntil(kField, "\u65e5\u672c\u8a9e"));
  host()->ImeSetComposition(u"ab", underlines, none, CefRange(2, 2));
  // Finishing with false keeps the composed text as committed text.
  host()->ImeFinishComposingText(false);
  EXPECT_EQ("\u65e5\u672c\u8a9eab", ReadUntil(kField, "\u65e5\u672c\u8a9eab"));
  // Finishing twice commits once.
  host()->ImeFinishComposingText(false);
  host()->ImeCommitText(u"!", none, 0);
  EXPECT_EQ("\u65e5\u672c\u8a9eab!", ReadUntil(kField, "\u65e5\u672c\u8a9eab!"));
  // A commit may replace a range of what is there.
  host()->ImeCommitText(u"X", CefRange(1, 3), 0);
  EXPECT_EQ("\u65e5Xab!", ReadUntil(kField, "\u65e5Xab!"));
}

TEST_F(ChromiumEditingTest, EditCommandsUseTheClipboard) {
  Run("var f = document.getElementById('field'); f.value = 'hello'; "
      "f.focus();");
  ASSERT_EQ("field", ReadUntil("document.activeElement.id", "field"));
  // SelectAll and Copy act on the focused field, so focus is confirmed before they run.
  frame()->SelectAll();
  frame()->Copy();
  // The selection length of 5 confirms that all of "hello" was selected before focus moves to the
  // textarea.
  EXPECT_EQ("5", ReadUntil("document.activeElement.selectionEnd - "
                           "document.activeElement.selectionStart",
                           "5"));
  Run("document.getElementById('area').focus();");
  ASSERT_EQ("area", ReadUntil("document.activeElement.id", "area"));
  // Paste places the clipboard text at the caret of the focused textarea.
  frame()->Paste();
  EXPECT_EQ("hello", ReadUntil(kArea, "hello"));

  // Cut takes the text out of the field; pasting it again doubles it.
  Run("document.getElementById('field').focus();");
  ASSERT_EQ("field", ReadUntil("document.activeElement.id", "field"));
  // The clipboard still holds "hello" after the cut, so pasting it at the caret after the existing
  // "hello" doubles it.
  frame()->SelectAll();
  frame()->Cut();
  EXPECT_EQ("", ReadUntil(kField, ""));
  Run("document.getElementById('area').focus();");
  ASSERT_EQ("area", ReadUntil("document.activeElement.id", "area"));
  frame()->Paste();
  EXPECT_EQ("hellohello", ReadUntil(kArea, "hellohello"));
  // Undo removes only the latest paste.
  frame()->Undo();
  EXPECT_EQ("hello", ReadUntil(kArea, "hello"));
  frame()->SelectAll();
  frame()->Delete();
  EXPECT_EQ("", ReadUntil(kArea, ""));
}

TEST_F(ChromiumEditingTest, TextDraggedIntoTextareaIsDropped) {
  // Text dropped from outside the page, with copy and move allowed.
  CefRefPtr<CefDragData> data = CefDragData::Create();
  data->SetFragmentText("dropped text");
  const cef_drag_operations_mask_t allowed = static_cast<cef_drag_operations_mask_t>(
      DRAG_OPERATION_COPY | DRAG_OPERATION_MOVE);
  // The drag enters at (300, 250), below every field. The second position, (100, 110), lies inside
  // the textarea, which spans 10 to 210 by 80 to 140.
  host()->DragTargetDragEnter(data, At(300, 250), allowed);
  host()->DragTargetDragOver(At(60, 100), allowed);
  host()->DragTargetDragOver(At(100, 110), allowed);
  host()->DragTargetDrop(At(100, 110));
  EXPECT_EQ("dropped text", ReadUntil(kArea, "dropped text"));

  // A drag that leaves drops nothing.
  host()->DragTargetDragEnter(data, At(300, 250), allowed);
  host()->DragTargetDragOver(At(100, 110), allowed);
  host()->DragTargetDragLeave();
  host()->DragTargetDrop(At(100, 110));
  EXPECT_EQ("dropped text", ReadUntil(kArea, "dropped text"));
}

TEST_F(ChromiumEditingTest, PageDragReachesStartDraggingAndDrops) {
  // Pressing inside the draggable box (10 to 110 by 200 to 240) and then moving with the button
  // held starts a page drag.
  host()->SendMouseMoveEvent(At(40, 220), false);
  host()->SendMouseClickEvent(At(40, 220, EVENTFLAG_LEFT_MOUSE_BUTTON),
                              MBT_LEFT, false, 1);
  // Six steps of (+10, -5) end at (100, 190), the position StartDragging is expected to report.
  for (int i = 1; i <= 6; ++i) {
    host()->SendMouseMoveEvent(
        At(40 + i * 10, 220 - i * 5, EVENTFLAG_LEFT_MOUSE_BUTTON), false);
  }
  ASSERT_TRUE(PumpUntil([&] { return client_->drags > 0; }));
  ASSERT_TRUE(client_->drag_data);
  EXPECT_EQ("dragged words", client_->drag_data->GetFragmentText().ToString());
  EXPECT_NE(0, client_->drag_allowed & DRAG_OPERATION_COPY);
  EXPECT_EQ(100, client_->drag_x);
  EXPECT_EQ(190, client_->drag_y);
  // dragend has not run yet, because the drag is still held by the program.
  EXPECT_EQ("no", ReadUntil("window.dragEnded", "no"));

  // The program carries it into the textarea of the same view.
  const cef_drag_operations_mask_t allowed =
      static_cast<cef_drag_operations_mask_t>(client_->drag_allowed);
  // The page's own drag data and allowed mask are fed back in as an incoming drag.
  host()->DragTargetDragEnter(client_->drag_data, At(100, 190), allowed);
  host()->DragTargetDragOver(At(100, 110), allowed);
  host()->DragTargetDrop(At(100, 110));
  // Reporting the end to the source and then ending the system drag is what lets the page's
  // dragend run.
  host()->DragSourceEndedAt(100, 110, DRAG_OPERATION_COPY);
  host()->DragSourceSystemDragEnded();
  EXPECT_EQ("dragged words", ReadUntil(kArea, "dragged words"));
  EXPECT_EQ("yes", ReadUntil("window.dragEnded", "yes"));
}

TEST_F(ChromiumEditingTest, RefusedPageDragEndsInThePage) {
  // The program refuses the drag, so the page must finish it itself: dragend runs and nothing is
  // dropped.
  client_->take_drags = false;
  host()->SendMouseClickEvent(At(40, 220, EVENTFLAG_LEFT_MOUSE_BUTTON),
                              MBT_LEFT, false, 1);
  for (int i = 1; i <= 6; ++i) {
    host()->SendMouseMoveEvent(
        At(40 + i * 10, 220 - i * 5, EVENTFLAG_LEFT_MOUSE_BUTTON), false);
  }
  ASSERT_TRUE(PumpUntil([&] { return client_->drags > 0; }));
  EXPECT_EQ("yes", ReadUntil("window.dragEnded", "yes"));
  EXPECT_EQ("", ReadUntil(kArea, ""));
}

TEST_F(ChromiumEditingTest, FindReportsMatches) {
  // Each step gives the search text, direction, case setting and whether it continues the last
  // search, then the expected match count and active index (counted from 1).
  struct Step {
    const char* text;
    bool forward;
    bool match_case;
    bool find_next;
    int count;
    int active;
  };
  // With "beta" three times, find-next steps 1, 2, 3 and wraps back to 1, and going backward from
  // 1 wraps to 3. Matching case leaves two "beta" or one "BETA". No match and empty text both
  // report 0 and 0.
  const Step steps[] = {
      {"beta", true, false, false, 3, 1},   {"beta", true, false, true, 3, 2},
      {"beta", true, false, true, 3, 3},    {"beta", true, false, true, 3, 1},
      {"beta", false, false, true, 3, 3},   {"beta", true, true, false, 2, 1},
      {"BETA", true, true, false, 1, 1},    {"zzz", true, false, false, 0, 0},
      {"", true, false, false, 0, 0},
  };
  int id = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.text) + " next " +
                 std::to_string(step.find_next));
    const int finds = client_->finds;
    // A fresh identifier for each call, which the report must echo.
    host()->Find(++id, step.text, step.forward, step.match_case,
                 step.find_next);
    ASSERT_TRUE(PumpUntil([&] { return client_->finds > finds; }));
    EXPECT_EQ(id, client_->find_id);
    EXPECT_EQ(step.count, client_->find_count);
    EXPECT_EQ(step.active, client_->find_active);
    EXPECT_TRUE(client_->find_final);
    if (step.count > 0) {
      // The active match is selected, and its rectangle is on the text line.
      EXPECT_GT(client_->find_rect.width, 0);
      // The paragraph is at top 0, so the selection rectangle of the active match must lie above y
      // = 30.
      EXPECT_LT(client_->find_rect.y, 30);
      EXPECT_EQ("beta",
                ReadUntil("window.getSelection().toString().toLowerCase()",
                          "beta"));
    }
  }
  // StopFinding(true) also clears the selection.
  host()->StopFinding(true);
  EXPECT_EQ("", ReadUntil("window.getSelection().toString()", ""));
}

// Zoom shrinks the page's CSS viewport while the view keeps its pixel size.
TEST_F(ChromiumEditingTest, ZoomChangesTheLayoutWidth) {
  EXPECT_EQ("400", ReadUntil("window.innerWidth", "400"));
  // Level log_1.2(2): twice as large, half as many CSS pixels.
  host()->SetZoomLevel(std::log(2.0) / std::log(1.2));
  EXPECT_EQ("200", ReadUntil("window.innerWidth", "200"));
  EXPECT_EQ("150", ReadUntil("window.innerHeight", "150"));
  // The view keeps its size in frames.
  client_->paint_width = 0;
  Run("document.body.style.background = '#123456';");
  ASSERT_TRUE(PumpUntil([&] { return client_->paint_width > 0; }));
  EXPECT_EQ(400, client_->paint_width);
  EXPECT_EQ(300, client_->paint_height);
  // Clicks land where the program sees the element: the field, at view
  // (40, 52) unzoomed, is at (80, 104) zoomed.
  host()->SendMouseClickEvent(At(80, 104), MBT_LEFT, false, 1);
  host()->SendMouseClickEvent(At(80, 104), MBT_LEFT, true, 1);
  EXPECT_EQ("field", ReadUntil("document.activeElement.id", "field"));
  // The zoom is put back to level 0, and the layout width returns to 400.
  host()->SetZoomLevel(0);
  EXPECT_EQ("400", ReadUntil("window.innerWidth", "400"));
}

TEST_F(ChromiumEditingTest, FrameTextAndSource) {
  CefRefPtr<Visitor> text = new Visitor;
  // GetText gives the page text without markup, and GetSource gives the markup, so each result is
  // checked for the other's absence or presence.
  frame()->GetText(text);
  ASSERT_TRUE(PumpUntil([&] { return text->done; }));
  EXPECT_NE(std::string::npos,
            text->value.find("Alpha beta gamma beta delta BETA"));
  EXPECT_EQ(std::string::npos, text->value.find("<p"));
  CefRefPtr<Visitor> source = new Visitor;
  frame()->GetSource(source);
  ASSERT_TRUE(PumpUntil([&] { return source->done; }));
  EXPECT_NE(std::string::npos, source->value.find("<textarea id=\"area\""));
}

TEST_F(ChromiumEditingTest, PrintsToPdf) {
  const std::string path = root_ + "/page.pdf";
  CefRefPtr<PdfDone> done = new PdfDone;
  // Default settings print to a path inside the served folder. The callback must report success
  // with that same path.
  host()->PrintToPDF(path, CefPdfPrintSettings(), done);
  ASSERT_TRUE(PumpUntil([&] { return done->calls > 0; }));
  EXPECT_TRUE(done->ok);
  EXPECT_EQ(path, done->file);
  std::ifstream in(path, std::ios::binary);
  char head[5] = {};
  in.read(head, 4);
  // head has five zeroed bytes, so four read bytes still form a terminated string.
  EXPECT_EQ("%PDF", std::string(head));
  // No temporary file named with ".part" is left beside the result.
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));

  // A folder that does not exist: reported as failed, once.
  CefRefPtr<PdfDone> failed = new PdfDone;
  // The parent folder does not exist, so the print fails and reports that it failed.
  host()->PrintToPDF(root_ + "/missing/page.pdf", CefPdfPrintSettings(),
                     failed);
  ASSERT_TRUE(PumpUntil([&] { return failed->calls > 0; }));
  EXPECT_FALSE(failed->ok);
  // A browser that closes first still answers.
  CefRefPtr<PdfDone> closing = new PdfDone;
  host()->PrintToPDF(root_ + "/late.pdf", CefPdfPrintSettings(), closing);
  // The browser closes while the print is still pending. The callback must still come, exactly
  // once.
  host()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return client_->closed; }));
  client_->browser = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return closing->calls > 0; }));
  EXPECT_EQ(1, closing->calls);
  // Checked after all the pumping above, so a late second answer to the failed print would show
  // here.
  EXPECT_EQ(1, failed->calls);
}

TEST_F(ChromiumEditingTest, DragCursorFollowsThePage) {
  // Drop zones that accept copies, accept moves, do nothing, only cancel, or ask for a link, plus
  // a field.
  ASSERT_NO_FATAL_FAILURE(Load("/drag.html"));
  CefRefPtr<CefDragData> data = CefDragData::Create();
  data->SetFragmentText("words");
  const auto allowed = static_cast<cef_drag_operations_mask_t>(
      DRAG_OPERATION_COPY | DRAG_OPERATION_MOVE);
  const struct {
    const char* where;
    int x, y;
    // A step of -1 expects no report, because the operation did not change.
    int op;  // -1: no change, nothing reported
  } steps[] = {
      {"enter the copy zone", 40, 40, DRAG_OPERATION_COPY},
      {"move zone (stops the event)", 120, 40, DRAG_OPERATION_MOVE},
      {"no handler", 200, 40, DRAG_OPERATION_NONE},
      {"copy zone again", 45, 45, DRAG_OPERATION_COPY},
      {"still there", 50, 50, -1},
      {"cancelled, no drop effect", 280, 40, DRAG_OPERATION_MOVE},
      {"a link nobody allows", 40, 140, DRAG_OPERATION_NONE},
      {"text field, not cancelled", 150, 115, DRAG_OPERATION_COPY},
  };
  // The expected cursor reports so far. Each report must match in order, with no extra ones.
  std::vector<int> want;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.where);
    // The drag is entered only once; every step after that is a DragOver.
    if (&step == &steps[0])
      host()->DragTargetDragEnter(data, At(step.x, step.y), allowed);
    host()->DragTargetDragOver(At(step.x, step.y), allowed);
    // Staying inside the copy zone repeats COPY, and only changes are reported.
    if (step.op < 0)
      continue;
    want.push_back(step.op);
    ASSERT_TRUE(
        PumpUntil([&] { return client_->drag_ops.size() >= want.size(); }));
    EXPECT_EQ(want, client_->drag_ops);
  }
  // A new drag reports its first operation even when it is the last one.
  host()->DragTargetDragLeave();
  host()->DragTargetDragEnter(data, At(150, 115), allowed);
  host()->DragTargetDragOver(At(150, 115), allowed);
  want.push_back(DRAG_OPERATION_COPY);
  ASSERT_TRUE(
      PumpUntil([&] { return client_->drag_ops.size() >= want.size(); }));
  EXPECT_EQ(want, client_->drag_ops);
  host()->DragTargetDragLeave();
}

// Where |id| (in the frame when |in_frame|) lies in the view, in CSS pixels
// of the view: "left,top,right,bottom".
std::string RectScript(const std::string& id, bool in_frame) {
  // Builds script that returns the element's rectangle in the view's CSS pixels as
  // "left,top,right,bottom". An element in the frame is shifted by the frame's position plus its
  // 3-pixel border and 4-pixel padding. For example, the frame at (260, 20) gives dx = 267 and dy
  // = 27.
  std::string find = "document.getElementById('" + id + "')";
  std::string offset = "0, dy = 0";
  if (in_frame) {
    find = "document.getElementById('frame').contentDocument"
           ".getElementById('" + id + "')";
    // The offset text completes "var dx = ...", so it declares both dx and dy in one statement.
    offset = "f.left + 3 + 4, dy = f.top + 3 + 4";
  }
  return "(function() { var f = document.getElementById('frame')"
         ".getBoundingClientRect(); var dx = " + offset + "; var r = " + find +
         ".getBoundingClientRect(); return [r.left + dx, r.top + dy, "
         "r.right + dx, r.bottom + dy].join(','); })()";
}

// For each kind of editable element, a composition of 1 to 3 characters after committed text must
// give one rectangle per character. Each rectangle must lie inside the element, with each new
// character to the right of the last.
TEST_F(ChromiumEditingTest, CompositionBoundsLieOnTheComposedText) {
  ASSERT_NO_FATAL_FAILURE(Load("/ime.html"));
  ASSERT_EQ("complete",
            ReadUntil("document.getElementById('frame').contentDocument"
                      ".readyState",
                      "complete"));
  const struct {
    const char* name;
    const char* id;
    bool in_frame;
    double zoom;
  } targets[] = {
      {"input", "field", false, 1},
      {"textarea", "area", false, 1},
      {"contenteditable", "editable", false, 1},
      {"input in a frame", "field", true, 1},
      {"input zoomed twice", "field", false, 2},
  };
  const std::vector<CefCompositionUnderline> underlines;
  const CefRange none(-1, -1);
  for (const auto& target : targets) {
    SCOPED_TRACE(target.name);
    // Only the last target is zoomed, so the zoom set here does not carry over to another target.
    if (target.zoom != 1) {
      host()->SetZoomLevel(std::log(target.zoom) / std::log(1.2));
      ASSERT_EQ("200", ReadUntil("window.innerWidth", "200"));
    }
    const std::string doc =
        target.in_frame
            ? "document.getElementById('frame').contentDocument"
            : "document";
    // Empty, so that the text committed below starts it.
    Run("var e = " + doc + ".getElementById('" + target.id + "');"
        "if ('value' in e) e.value = ''; else e.textContent = ''; e.focus();");
    ASSERT_EQ(target.id, ReadUntil(doc + ".activeElement.id", target.id));
    std::vector<double> box;
    {
      // The rectangle is parsed from "l,t,r,b" into four numbers and scaled by the zoom into view
      // pixels. Text that is empty or malformed yields the wrong count and fails the size check.
      std::string text = Read(RectScript(target.id, target.in_frame));
      for (size_t at = 0; at <= text.size();) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos)
          comma = text.size();
        box.push_back(atof(text.substr(at, comma - at).c_str()) * target.zoom);
        at = comma + 1;
      }
      ASSERT_EQ(4u, box.size()) << text;
    }
    // Text before the composition moves its range along.
    host()->ImeCommitText(u"xy", none, 0);
    const char16_t* const texts[] = {u"a", u"ab", u"abc"};
    int last_right = -1;
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE(n);
      const size_t reports = client_->compositions.size();
      host()->ImeSetComposition(texts[n - 1], underlines, none,
                                CefRange(n, n));
      // The wait is for a report with the new range, since older reports may still be in the list.
      // On failure the message shows the field's text and the last range seen.
      ASSERT_TRUE(PumpUntil([&] {
        return client_->compositions.size() > reports &&
               client_->compositions.back().range == CefRange(2, 2 + n);
      })) << "field: " << Read(doc + ".activeElement.value || " + doc +
                               ".activeElement.textContent")
          << ", reports: " << client_->compositions.size() - reports
          << (client_->compositions.size() > reports
                  ? ", last from " +
                        std::to_string(client_->compositions.back().range.from)
                  : std::string());
      const auto& report = client_->compositions.back();
      // One rectangle per composed character.
      ASSERT_EQ(static_cast<size_t>(n), report.bounds.size());
      for (const CefRect& r : report.bounds) {
        EXPECT_GT(r.width, 0);
        EXPECT_GT(r.height, 0);
        // Each rectangle must lie inside the element's box, with 1 pixel of slack for rounding.
        EXPECT_GE(r.x, box[0] - 1);
        EXPECT_GE(r.y, box[1] - 1);
        EXPECT_LE(r.x + r.width, box[2] + 1);
        EXPECT_LE(r.y + r.height, box[3] + 1);
      }
      // The newest character is right of the ones before.
      EXPECT_GT(report.bounds.back().x, last_right - 2);
      last_right = report.bounds.back().x + report.bounds.back().width;
      if (n > 1) {
        EXPECT_GT(report.bounds[n - 1].x, report.bounds[n - 2].x);
      }
    }
    // Finishing ends the composition, which is reported as the range (-1, -1) with no bounds.
    host()->ImeFinishComposingText(false);
    ASSERT_TRUE(PumpUntil(
        [&] { return client_->compositions.back().range == none; }));
    EXPECT_TRUE(client_->compositions.back().bounds.empty());
    // Committed before the focus moves on (script and input reach the page
    // on separate paths).
    const std::string element =
        doc + ".getElementById('" + target.id + "')";
    // The value is read through a check of 'value' in the element, because the contenteditable
    // element keeps its text in textContent.
    EXPECT_EQ("xyabc", ReadUntil("('value' in " + element + " ? " + element +
                                     ".value : " + element + ".textContent)",
                                 "xyabc"));
  }
}

// A frame whose parent is of another origin cannot measure where it lies
// in the view (of the same site it shares the page's renderer, of another
// site it has a renderer and session of its own): its composed characters
// still lie on its field.
TEST_F(ChromiumEditingTest, CompositionBoundsInFramesOfOtherOrigins) {
  // A second server on the same folder has another port, so it is another origin of the same site.
  TestServer other_origin;
  ASSERT_TRUE(other_origin.Start({"--root", root_}));
  std::string other_site = server_.Url("/telling_field.html");
  const std::string ip = "127.0.0.1";
  ASSERT_NE(std::string::npos, other_site.find(ip));
  other_site.replace(other_site.find(ip), ip.size(), "localhost");
  const struct {
    const char* name;
    std::string frame_url;
  } cases[] = {
      {"another origin of the site", other_origin.Url("/telling_field.html")},
      {"another site", other_site},
  };
  // The frame's content starts at (260 + 3 + 4, 20 + 3 + 4); its field at
  // (10, 30) in it, 100 x 30.
  const double field[4] = {277, 57, 377, 87};
  const std::vector<CefCompositionUnderline> underlines;
  const CefRange none(-1, -1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame's URL goes in the query, which kFramedImePage decodes and loads into its frame.
    ASSERT_NO_FATAL_FAILURE(Load("/framed_ime.html?" + c.frame_url));
    ASSERT_EQ("yes", ReadUntil("window.frameLoaded", "yes"));
    // Chromium sends input to a frame of another renderer only once the
    // page's hit-test data holds it: the pointer moves until the frame sees
    // it. Focus then reaches the frame by a click, as a person's.
    std::string hovered;
    // Up to 100 pairs of move and read, stopping once the frame has reported a mousemove.
    for (int tries = 0; tries < 100 && hovered != "yes"; ++tries) {
      host()->SendMouseMoveEvent(At(327, 72), false);
      hovered = Read("window.frameHovered");
    }
    ASSERT_EQ("yes", hovered);
    // A press and then a release at the centre of the field focus it.
    host()->SendMouseClickEvent(At(327, 72), MBT_LEFT, false, 1);
    host()->SendMouseClickEvent(At(327, 72), MBT_LEFT, true, 1);
    ASSERT_EQ("yes", ReadUntil("window.frameFocused", "yes"));
    // Keys go there too, as a person types them.
    CefKeyEvent key;
    // A raw key-down, a char, then a key-up for 'k'. Only the char event inserts text.
    key.type = KEYEVENT_RAWKEYDOWN;
    key.windows_key_code = 'K';
    host()->SendKeyEvent(key);
    key.type = KEYEVENT_CHAR;
    key.windows_key_code = key.character = key.unmodified_character = 'k';
    host()->SendKeyEvent(key);
    key.type = KEYEVENT_KEYUP;
    key.windows_key_code = 'K';
    key.character = key.unmodified_character = 0;
    host()->SendKeyEvent(key);
    ASSERT_EQ("k", ReadUntil("window.frameValue", "k"));
    // A character outside the BMP comes as two char events, one per UTF-16
    // half, and is inserted whole.
    for (char16_t half : std::u16string(u"\U0001F600")) {
      CefKeyEvent c;
      c.type = KEYEVENT_CHAR;
      c.windows_key_code = c.character = c.unmodified_character = half;
      host()->SendKeyEvent(c);
    }
    // The same character in UTF-8, as it comes back through the title.
    ASSERT_EQ("k\xF0\x9F\x98\x80",
              ReadUntil("window.frameValue", "k\xF0\x9F\x98\x80"));
    // The value is now 'k', two UTF-16 units for the character, then "xy": five units. The
    // composition therefore starts at 5, giving the range (5, 7).
    host()->ImeCommitText(u"xy", none, 0);
    ASSERT_EQ("k\xF0\x9F\x98\x80xy",
              ReadUntil("window.frameValue", "k\xF0\x9F\x98\x80xy"));
    const size_t reports = client_->compositions.size();
    host()->ImeSetComposition(u"ab", underlines, none, CefRange(2, 2));
    ASSERT_TRUE(PumpUntil([&] {
      return client_->compositions.size() > reports &&
             client_->compositions.back().range == CefRange(5, 7);
    })) << "reports: " << client_->compositions.size() - reports
        << (client_->compositions.size() > reports
                ? ", last " +
                      std::to_string(client_->compositions.back().range.from) +
                      "-" +
                      std::to_string(client_->compositions.back().range.to)
                : std::string());
    const auto& report = client_->compositions.back();
    // Two composed characters, two rectangles. Each must lie on the field even though the frame
    // cannot measure its own place in the view.
    ASSERT_EQ(2u, report.bounds.size());
    for (const CefRect& r : report.bounds) {
      EXPECT_GT(r.width, 0);
      EXPECT_GE(r.x, field[0] - 1);
      EXPECT_GE(r.y, field[1] - 1);
      EXPECT_LE(r.x + r.width, field[2] + 1);
      EXPECT_LE(r.y + r.height, field[3] + 1);
    }
    EXPECT_GT(report.bounds[1].x, report.bounds[0].x);
    host()->ImeFinishComposingText(false);
    ASSERT_TRUE(PumpUntil(
        [&] { return client_->compositions.back().range == none; }));
  }
}

// A drag that leaves the view leaves the page as well: the page's
// dragleave runs (trusted, on the element the drag was over, in a frame
// too), and the next drag comes in with a dragenter again.
TEST_F(ChromiumEditingTest, DragLeavingTheViewIsSeenByThePage) {
  ASSERT_NO_FATAL_FAILURE(Load("/ime.html"));
  ASSERT_EQ("complete",
            ReadUntil("document.getElementById('frame').contentDocument"
                      ".readyState",
                      "complete"));
  // Records trusted dragenter and dragleave events on the page and on the frame's window as "where
  // type id", so forged events are left out.
  Run("window.seen = [];"
      "function note(w, where) {"
      "  ['dragenter', 'dragleave'].forEach(function(type) {"
      "    w.addEventListener(type, function(e) {"
      "      if (e.isTrusted) seen.push(where + ' ' + type + ' ' + "
      "          e.target.id);"
      "    });"
      "  });"
      "}"
      "note(window, 'page');"
      "note(document.getElementById('frame').contentWindow, 'frame');");
  // Drag data with only text, and copy or move allowed.
  CefRefPtr<CefDragData> data = CefDragData::Create();
  data->SetFragmentText("words");
  const auto allowed = static_cast<cef_drag_operations_mask_t>(
      DRAG_OPERATION_COPY | DRAG_OPERATION_MOVE);
  const struct {
    const char* where;
    int x, y;
    const char* over;  // whose document sees the drag
    const char* id;    // the element under it
    double zoom;
  } cases[] = {
      {"a field of the page", 100, 35, "page", "field", 1},
      {"the textarea, near the left edge", 25, 100, "page", "area", 1},
      // The frame's field: frame at 260,20, border 3 and padding 4.
      {"a field in a frame", 300, 70, "frame", "field", 1},
      // A pixel of the view is half a CSS pixel: the leave must still lie
      // off the page.
      {"a field, zoomed twice", 60, 70, "page", "field", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    if (c.zoom != 1) {
      // Only the last case is zoomed, so the cases before it run unzoomed.
      host()->SetZoomLevel(std::log(c.zoom) / std::log(1.2));
      ASSERT_EQ("200", ReadUntil("window.innerWidth", "200"));
    }
    Run("seen = [];");
    const std::string enter = std::string(c.over) + " dragenter " + c.id;
    const std::string leave = std::string(c.over) + " dragleave " + c.id;
    // Two drags in a row. The second must begin with a fresh dragenter, which shows that the leave
    // really reset the page's drag state.
    for (int drag = 1; drag <= 2; ++drag) {
      SCOPED_TRACE(drag);
      std::string want;
      // For drag 2, the expectation starts with the first drag's "enter|leave|".
      for (int n = 1; n < drag; ++n)
        want += enter + "|" + leave + "|";
      host()->DragTargetDragEnter(data, At(c.x, c.y), allowed);
      // A one-pixel move after entering makes the page process the drag before it is read.
      host()->DragTargetDragOver(At(c.x + 1, c.y), allowed);
      EXPECT_EQ(want + enter, ReadUntil("seen.join('|')", want + enter));
      host()->DragTargetDragLeave();
      EXPECT_EQ(want + enter + "|" + leave,
                ReadUntil("seen.join('|')", want + enter + "|" + leave));
    }
  }
}

// The composed characters move with a scroll while the composition runs:
// their bounds are reported again, moved by the scroll.
TEST_F(ChromiumEditingTest, CompositionBoundsFollowScrolls) {
  // Each case scrolls by 12 pixels during a composition. The next report must move y by |moved|
  // and keep x and width.
  ASSERT_NO_FATAL_FAILURE(Load("/ime_scroll.html"));
  const std::string frame_doc =
      "document.getElementById('frame').contentDocument";
  ASSERT_EQ("complete", ReadUntil(frame_doc + ".readyState", "complete"));
  const struct {
    const char* name;
    const char* id;
    bool in_frame;
    // Scrolls by 12 pixels; |moved|: how far the text moves down.
    const char* scroll;
    const char* back;
    int moved;
  } cases[] = {
      {"the document", "field", false, "scrollTo(0, 12)", "scrollTo(0, 0)",
       -12},
      {"a box around the field", "boxed", false,
       "document.getElementById('box').scrollTop = 12",
       "document.getElementById('box').scrollTop = 0", -12},
      // Scrolled to its end by the typing, then back a little.
      {"the textarea itself", "area", false,
       "var a = document.getElementById('area'); a.scrollTop -= 12",
       "var a = document.getElementById('area'); a.scrollTop += 12", 12},
      {"the page around the field's frame", "field", true, "scrollTo(0, 12)",
       "scrollTo(0, 0)", -12},
  };
  const std::vector<CefCompositionUnderline> underlines;
  const CefRange none(-1, -1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = c.in_frame ? frame_doc : "document";
    const std::string element = doc + ".getElementById('" + c.id + "')";
    // The textarea gets five lines, ten characters, so its composition starts at 10, giving (10,
    // 12). The other fields are empty, giving (0, 2).
    Run("var e = " + element + "; e.value = '';" +
        (std::string(c.id) == "area" ? "e.value = '1\\n2\\n3\\n4\\n5\\n';"
                                     : "") +
        "e.focus(); e.setSelectionRange(e.value.length, e.value.length);");
    ASSERT_EQ(c.id, ReadUntil(doc + ".activeElement.id", c.id));
    // The offset at which the composition is expected to start.
    const int at = std::string(c.id) == "area" ? 10 : 0;
    const size_t reports = client_->compositions.size();
    host()->ImeSetComposition(u"ab", underlines, none, CefRange(2, 2));
    ASSERT_TRUE(PumpUntil([&] {
      return client_->compositions.size() > reports &&
             client_->compositions.back().range == CefRange(at, at + 2);
    }));
    const std::vector<CefRect> before = client_->compositions.back().bounds;
    ASSERT_EQ(2u, before.size());
    // The textarea scrolls to the composition as it lays it out.
    if (c.moved > 0) {
      // The textarea must have scrolled by at least 12 pixels to show the composition, or
      // scrolling back by 12 could not move the text.
      ASSERT_EQ("true", ReadUntil(element + ".scrollTop >= 12", "true"));
    }
    // Step 0 scrolls and step 1 scrolls back, so the same distance is checked in both directions.
    for (int step = 0; step < 2; ++step) {
      SCOPED_TRACE(step ? "scrolled back" : "scrolled");
      const size_t seen = client_->compositions.size();
      const std::vector<CefRect> was = client_->compositions.back().bounds;
      Run(step ? c.back : c.scroll);
      // Any new report counts. On failure, the element's scrollTop and the page's scrollY are
      // printed.
      ASSERT_TRUE(PumpUntil([&] {
        return client_->compositions.size() > seen;
      })) << element
          << ".scrollTop: " << Read(element + ".scrollTop")
          << ", page: " << Read("scrollY");
      const auto& report = client_->compositions.back();
      EXPECT_EQ(CefRange(at, at + 2), report.range);
      ASSERT_EQ(2u, report.bounds.size());
      // Scrolling back undoes the move: -12 becomes +12, and the reverse.
      const int dy = step ? -c.moved : c.moved;
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(was[i].x, report.bounds[i].x);
        // y is allowed 1 pixel of slack for rounding after the scroll.
        EXPECT_NEAR(was[i].y + dy, report.bounds[i].y, 1);
        EXPECT_EQ(was[i].width, report.bounds[i].width);
      }
    }
    host()->ImeFinishComposingText(false);
    ASSERT_TRUE(
        PumpUntil([&] { return client_->compositions.back().range == none; }));
    // Committed before the focus moves on (script and input reach the page
    // on separate paths).
    EXPECT_EQ("true", ReadUntil(element + ".value.slice(-2) == 'ab'", "true"));
  }
}

TEST_F(ChromiumEditingTest, PageCannotForgeDragOrCompositionReports) {
  ASSERT_NO_FATAL_FAILURE(Load("/drag.html"));
  // What a page can try: events of its own making, the report binding of a
  // fresh frame and a request to the bridge without the secret.
  auto forge = [](const std::string& done, bool frame) {
    // Builds page script that dispatches its own drag and composition events. It then sends a drag
    // operation and a composition report to the report binding of a new empty frame and to the
    // bridge URL, each behind a made-up prefix. Finally it sets the title to |done| so the caller
    // knows it ran.
    return
      "(function() {"
      "  var zone = document.getElementById('move');"
      "  zone.dispatchEvent(new DragEvent('dragenter', {bubbles: true,"
      "      cancelable: true, dataTransfer: new DataTransfer()}));"
      "  zone.dispatchEvent(new DragEvent('dragover', {bubbles: true,"
      "      cancelable: true, dataTransfer: new DataTransfer()}));"
      "  var field = document.getElementById('field');"
      "  field.dispatchEvent(new CompositionEvent('compositionstart'));"
      "  field.dispatchEvent(new CompositionEvent('compositionupdate',"
      "      {data: 'zzzz'}));"
      "  field.dispatchEvent(new CompositionEvent('compositionend'));"
      "  var fake = '0123456789abcdef0123456789abcdef';"
      "  var messages = [{type: 'drag_operation', operation: 'move'},"
      "      {type: 'composition', start: 7, end: 8, bounds: [[1,1,1,1]]}];"
      "  var bind;"
      "  if (" + std::string(frame ? "true" : "false") + ") {"
      "    var f = document.createElement('iframe');"
      "    document.body.appendChild(f);"
      "    bind = f.contentWindow.__pageBridgeReport;"
      "  }"
      "  messages.forEach(function(m) {"
      "    if (typeof bind === 'function') bind(fake + JSON.stringify(m));"
      "    try {"
      "      var x = new XMLHttpRequest();"
      "      x.open('POST', 'https://page-bridge.quillon.invalid/', false);"
      "      x.send(fake + JSON.stringify(m));"
      "    } catch (e) {}"
      "  });"
      "  document.title = '" + done + "';"
      "})();";
  };

  CefRefPtr<CefDragData> data = CefDragData::Create();
  data->SetFragmentText("words");
  const auto allowed = static_cast<cef_drag_operations_mask_t>(
      DRAG_OPERATION_COPY | DRAG_OPERATION_MOVE);
  // (40, 40) lies in the copy zone, so the first real report is COPY.
  host()->DragTargetDragEnter(data, At(40, 40), allowed);
  host()->DragTargetDragOver(At(40, 40), allowed);
  ASSERT_TRUE(PumpUntil([&] { return !client_->drag_ops.empty(); }));
  Run(forge("forged drag", true));
  ASSERT_TRUE(PumpUntil([&] { return client_->title == "forged drag"; }));
  // The next genuine outcome follows the first one directly.
  host()->DragTargetDragOver(At(200, 40), allowed);
  ASSERT_TRUE(PumpUntil([&] { return client_->drag_ops.size() >= 2; }));
  EXPECT_EQ(std::vector<int>({DRAG_OPERATION_COPY, DRAG_OPERATION_NONE}),
            client_->drag_ops);
  host()->DragTargetDragLeave();

  // The same during a composition: the forged end and range never show.
  Run("document.getElementById('field').focus();");
  ASSERT_EQ("field", ReadUntil("document.activeElement.id", "field"));
  const std::vector<CefCompositionUnderline> underlines;
  // "a" with the caret at 1 on the empty field gives the first report, (0, 1).
  host()->ImeSetComposition(u"a", underlines, CefRange(-1, -1), CefRange(1, 1));
  ASSERT_TRUE(PumpUntil([&] { return !client_->compositions.empty(); }));
  Run(forge("forged composition", false));
  ASSERT_TRUE(
      PumpUntil([&] { return client_->title == "forged composition"; }));
  host()->ImeSetComposition(u"ab", underlines, CefRange(-1, -1),
                            CefRange(2, 2));
  ASSERT_TRUE(PumpUntil([&] { return client_->compositions.size() >= 2; }));
  // Exactly two reports: the forged range (7, 8) never appears, and the real ones are (0, 1) then
  // (0, 2).
  ASSERT_EQ(2u, client_->compositions.size());
  EXPECT_EQ(CefRange(0, 1), client_->compositions[0].range);
  EXPECT_EQ(CefRange(0, 2), client_->compositions[1].range);
}

}  // namespace
