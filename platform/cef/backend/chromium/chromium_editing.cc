/*
 * Translates the engine's editing features into DevTools protocol commands for one Chromium
 * backend: edit commands as synthetic key events, zoom, IME composition, drag and drop in both
 * directions, find in page through an injected script, and printing to PDF. The free functions
 * convert data between engine types and DevTools JSON. ChromiumEditing keeps one ViewState per
 * view in views_, created by AttachView (or early by SetZoomLevel) and erased by DetachView; calls
 * for a view without state do nothing. Commands go out through host_.send, and page reports and
 * intercepted drags come back through OnPageReport and OnDragIntercepted, which update that state
 * and notify client_. Answers that arrive later check a weak copy of alive_, so a callback that
 * runs after this object is gone does nothing.
 */
#include "backend/chromium/chromium_editing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "backend/chromium/dom_key_map.h"
#include "cef_parser.h"
#include "engine/drag_data_impl.h"

namespace cef_internal {

using json = nlohmann::json;

namespace {

// DevTools knows copy (1), link (2) and move (16), with the engine's values.
constexpr int kDevToolsDragOperations =
    DRAG_OPERATION_COPY | DRAG_OPERATION_LINK | DRAG_OPERATION_MOVE;

// DevTools modifier bits.
constexpr int kCtrl = 2;
constexpr int kShift = 8;

// Gives a shared null value when |object| is not an object or lacks |key|, so lookups can be
// chained (Member(Member(r, "result"), "value")) without checks in between; kNull is allocated
// once and never freed, so the returned reference stays valid.
const json& Member(const json& object, const char* key) {
  static const json* const kNull = new json();
  if (!object.is_object())
    return *kNull;
  auto it = object.find(key);
  return it == object.end() ? *kNull : *it;
}

// A missing key and a value that is not a string both give "", so callers cannot tell them apart
// from an empty string.
std::string StringOf(const json& object, const char* key) {
  const json& value = Member(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Any JSON number is read as a double; callers cast it to int themselves.
double NumberOf(const json& object, const char* key, double fallback) {
  const json& value = Member(object, key);
  return value.is_number() ? value.get<double>() : fallback;
}

// A JS literal of |value|; text that is not UTF-8 is replaced, never fatal
// (the build has no exceptions).
std::string JsLiteral(const json& value) {
  // Compact JSON (indent -1) with ensure_ascii off; a JSON string is also a valid JS string
  // literal, so a"b goes into the script as "a\"b".
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Covers the characters that matter both in element text and in quoted attributes; for example "A
// & <B>" becomes "A &amp; &lt;B&gt;".
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "/tmp/a.txt" gives "a.txt", a path with no slash is returned whole, and a path ending in '/'
// gives "".
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes |data| to |path| through a temporary file beside it, so that a
// failed write leaves no truncated PDF behind.
bool WriteFileAtomically(const std::string& path, const void* data,
                         size_t size) {
  // The temporary name is |path| plus ".part" in the same directory; O_TRUNC overwrites one left
  // over from an earlier run.
  const std::string part = path + ".part";
  int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  // write may write less than asked, so the loop advances by what was written; an interrupted call
  // is retried, and a result of zero is treated as failure so the loop cannot spin.
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      close(fd);
      unlink(part.c_str());
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // close can report an error from a deferred write, so it counts as a failure too; the rename
  // then replaces |path| in one step.
  if (close(fd) != 0 || rename(part.c_str(), path.c_str()) != 0) {
    unlink(part.c_str());
    return false;
  }
  return true;
}

// Called through FindScript. It joins the text nodes under body into one string, leaving out
// script, style, noscript and template text and text whose parent has no client rects, and
// remembers where each node starts, so a match may span nodes. Matches do not overlap; the index
// wraps, so -1 with 5 matches gives 4. The chosen match becomes the selection and is scrolled to
// the centre when outside the viewport. The result gives count, index and rect in viewport CSS
// pixels.
const char kFindFunction[] = R"((function(text, matchCase, index) {
  var result = {count: 0, index: -1, x: 0, y: 0, width: 0, height: 0};
  if (!text || !document.body)
    return result;
  // Case folding that keeps every offset (a character whose lower case is
  // longer stays as it is).
  var fold = function(s) {
    if (matchCase)
      return s;
    var out = '';
    for (var i = 0; i < s.length; ++i) {
      var lower = s[i].toLowerCase();
      out += lower.length === 1 ? lower : s[i];
    }
    return out;
  };
  var skipped = {SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TEMPLATE: 1};
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
    acceptNode: function(node) {
      var parent = node.parentElement;
      if (!node.data.length || !parent || skipped[parent.tagName] ||
          !parent.getClientRects().length)
        return NodeFilter.FILTER_REJECT;
      return NodeFilter.FILTER_ACCEPT;
    }
  });
  var nodes = [], starts = [], all = '';
  for (var node; (node = walker.nextNode());) {
    nodes.push(node);
    starts.push(all.length);
    all += node.data;
  }
  var hay = fold(all), needle = fold(text), matches = [];
  for (var at = hay.indexOf(needle); at >= 0;
       at = hay.indexOf(needle, at + needle.length))
    matches.push(at);
  result.count = matches.length;
  if (!matches.length)
    return result;
  var i = ((index % matches.length) + matches.length) % matches.length;
  result.index = i;
  // The node holding offset |at|: for an end offset the one it ends in.
  var locate = function(at, isEnd) {
    var k = 0;
    for (var j = 0; j < nodes.length; ++j) {
      if (isEnd ? starts[j] < at : starts[j] <= at)
        k = j;
      else
        break;
    }
    return [nodes[k], at - starts[k]];
  };
  var start = locate(matches[i], false);
  var end = locate(matches[i] + needle.length, true);
  var range = document.createRange();
  range.setStart(start[0], start[1]);
  range.setEnd(end[0], end[1]);
  var selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  var r = range.getBoundingClientRect();
  if (r.top < 0 || r.bottom > window.innerHeight || r.left < 0 ||
      r.right > window.innerWidth) {
    start[0].parentElement.scrollIntoView({block: 'center', inline: 'nearest'});
    r = range.getBoundingClientRect();
  }
  result.x = r.left;
  result.y = r.top;
  result.width = r.width;
  result.height = r.height;
  return result;
}))";

}  // namespace

// Builds a DevTools Input.DragData object: one item each for plain text, HTML (with its base URL)
// and a link (with its title), skipping empty values, plus a "files" list when there are file
// names. Only copy, link and move pass into the mask; null |data| gives no items but still the
// mask.
json DevToolsDragData(CefRefPtr<CefDragData> data,
                      cef_drag_operations_mask_t allowed) {
  json out = {{"items", json::array()},
              {"dragOperationsMask", allowed & kDevToolsDragOperations}};
  if (!data)
    return out;
  json& items = out["items"];
  const std::string text = data->GetFragmentText().ToString();
  if (!text.empty())
    items.push_back({{"mimeType", "text/plain"}, {"data", text}});
  const std::string html = data->GetFragmentHtml().ToString();
  if (!html.empty()) {
    json item = {{"mimeType", "text/html"}, {"data", html}};
    const std::string base = data->GetFragmentBaseURL().ToString();
    if (!base.empty())
      item["baseURL"] = base;
    items.push_back(std::move(item));
  }
  const std::string link = data->GetLinkURL().ToString();
  if (!link.empty()) {
    json item = {{"mimeType", "text/uri-list"}, {"data", link}};
    const std::string title = data->GetLinkTitle().ToString();
    if (!title.empty())
      item["title"] = title;
    items.push_back(std::move(item));
  }
  std::vector<CefString> files;
  // The file list is added only when GetFileNames succeeds and gives at least one name.
  if (data->GetFileNames(files) && !files.empty()) {
    json paths = json::array();
    for (const CefString& file : files)
      paths.push_back(file.ToString());
    out["files"] = std::move(paths);
  }
  return out;
}

// The reverse of DevToolsDragData. A later item of the same MIME type overwrites an earlier one,
// and |allowed| gets the mask limited to copy, link and move, or none when the number is missing.
CefRefPtr<CefDragData> DragDataFromDevTools(
    const json& data,
    cef_drag_operations_mask_t* allowed) {
  CefRefPtr<DragDataImpl> out = new DragDataImpl();
  const json& items = Member(data, "items");
  if (items.is_array()) {
    for (const json& item : items) {
      const std::string type = StringOf(item, "mimeType");
      const std::string value = StringOf(item, "data");
      if (type == "text/plain") {
        out->SetFragmentText(value);
      } else if (type == "text/html") {
        out->SetFragmentHtml(value);
        out->SetFragmentBaseURL(StringOf(item, "baseURL"));
      } else if (type == "text/uri-list") {
        // The first URL of the list; lines starting with '#' are comments.
        size_t at = 0;
        while (at < value.size()) {
          size_t end = value.find_first_of("\r\n", at);
          if (end == std::string::npos)
            end = value.size();
          std::string line = value.substr(at, end - at);
          if (!line.empty() && line[0] != '#') {
            out->SetLinkURL(line);
            break;
          }
          at = end + 1;
        }
        out->SetLinkTitle(StringOf(item, "title"));
      }
    }
  }
  const json& files = Member(data, "files");
  if (files.is_array()) {
    for (const json& file : files) {
      // Entries that are not strings are skipped; each file's display name is the part after the
      // last '/'.
      if (file.is_string())
        out->AddFile(file.get<std::string>(), BaseName(file.get<std::string>()));
    }
  }
  // Marked read-only once filled, before it is handed to the program.
  out->SetReadOnly(true);
  if (allowed) {
    *allowed = static_cast<cef_drag_operations_mask_t>(
        static_cast<int>(NumberOf(data, "dragOperationsMask", 0)) &
        kDevToolsDragOperations);
  }
  return out.get();
}

// Maps the drop effect the page reported to one engine operation. |allowed| is first limited to
// the three DevTools operations. Unknown strings such as "none" give DRAG_OPERATION_NONE, and an
// explicit choice is ANDed with |allowed|, so "move" with only copy|link allowed gives none.
cef_drag_operations_mask_t PageDragOperation(const std::string& page_operation,
                                             int allowed) {
  allowed &= kDevToolsDragOperations;
  int op = DRAG_OPERATION_NONE;
  if (page_operation == "default") {
    // Blink's choice for a page that cancels without a drop effect.
    if (allowed == kDevToolsDragOperations)
      op = DRAG_OPERATION_COPY;
    else if (allowed & DRAG_OPERATION_MOVE)
      op = DRAG_OPERATION_MOVE;
    else if (allowed & DRAG_OPERATION_COPY)
      op = DRAG_OPERATION_COPY;
    else if (allowed & DRAG_OPERATION_LINK)
      op = DRAG_OPERATION_LINK;
  } else if (page_operation == "copy") {
    op = DRAG_OPERATION_COPY;
  } else if (page_operation == "move") {
    op = DRAG_OPERATION_MOVE;
  } else if (page_operation == "link") {
    op = DRAG_OPERATION_LINK;
  }
  // What the source does not allow cannot happen.
  return static_cast<cef_drag_operations_mask_t>(op & allowed);
}

// A point already outside the view is returned unchanged. Otherwise the point moves |margin|
// pixels past the nearest edge, with ties going to left, then top, then right. Example: an 800x600
// view, last point (10, 300) and margin 2: the distances are left 10, top 300, right 789, bottom
// 299, so the result is (-2, 300).
CefPoint DragExitPoint(const CefPoint& last, const CefSize& size, int margin) {
  if (last.x < 0 || last.y < 0 || last.x >= size.width ||
      last.y >= size.height) {
    return last;
  }
  const int left = last.x, top = last.y;
  const int right = size.width - 1 - last.x, bottom = size.height - 1 - last.y;
  const int nearest = std::min(std::min(left, top), std::min(right, bottom));
  if (nearest == left)
    return CefPoint(-margin, last.y);
  if (nearest == top)
    return CefPoint(last.x, -margin);
  if (nearest == right)
    return CefPoint(size.width - 1 + margin, last.y);
  return CefPoint(last.x, size.height - 1 + margin);
}

// Checks a page report {start, end, bounds} and converts it to a range and one view-pixel
// rectangle per UTF-16 unit, scaled by |zoom|. It returns false on a non-integer or reversed
// range, an end above INT32_MAX, a length above 2^20, a rectangle count that differs from the
// length, or any non-finite, oversized or negative-size value. An empty composition (start == end)
// needs an empty bounds array.
bool PageComposition(const json& report,
                     double zoom,
                     CefRange* range,
                     std::vector<CefRect>* bounds) {
  bounds->clear();
  const json& start = Member(report, "start");
  const json& end = Member(report, "end");
  const json& rects = Member(report, "bounds");
  if (!start.is_number_integer() || !end.is_number_integer() ||
      !rects.is_array()) {
    return false;
  }
  const int64_t from = start.get<int64_t>(), to = end.get<int64_t>();
  // One rectangle per UTF-16 unit of the composition, and a length a field
  // can hold.
  constexpr int64_t kMaxLength = 1 << 20;
  if (from < 0 || to < from || to > INT32_MAX || to - from > kMaxLength ||
      rects.size() != static_cast<size_t>(to - from)) {
    return false;
  }
  // A zero, negative, NaN or infinite zoom is treated as 1.
  if (!(zoom > 0) || !std::isfinite(zoom))
    zoom = 1.0;
  constexpr double kLimit = 1e7;
  for (const json& r : rects) {
    if (!r.is_array() || r.size() != 4)
      return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
      if (!r[i].is_number())
        return false;
      v[i] = r[i].get<double>() * zoom;
      if (!std::isfinite(v[i]) || std::abs(v[i]) > kLimit)
        return false;
    }
    if (v[2] < 0 || v[3] < 0)
      return false;
    // The smallest whole-pixel rectangle around the character.
    const int left = static_cast<int>(std::floor(v[0]));
    const int top = static_cast<int>(std::floor(v[1]));
    const int right = static_cast<int>(std::ceil(v[0] + v[2]));
    const int bottom = static_cast<int>(std::ceil(v[1] + v[3]));
    bounds->emplace_back(left, top, right - left, bottom - top);
  }
  *range = CefRange(static_cast<int>(from), static_cast<int>(to));
  return true;
}

// Each zoom level is a 1.2x step: level 0 gives 1.0, level 1 gives 1.2, and level -8 would give
// 0.233 but is clamped to 0.25. A non-finite level gives 1.0.
double ZoomFactorForLevel(double level) {
  if (!std::isfinite(level))
    return 1.0;
  return std::clamp(std::pow(1.2, level), 0.25, 5.0);
}

// Page sizes in microns become inches (210000 / 25400 = 8.27 in for A4 width). Custom margins are
// in points and become inches at 72 per inch, with negative values raised to 0. The default margin
// is 1 cm (0.394 in). NONE, MINIMUM and any unlisted type give zero margins.
json DevToolsPdfParams(const CefPdfPrintSettings& settings) {
  constexpr double kMicronsPerInch = 25400.0;
  constexpr double kPointsPerInch = 72.0;
  // A4 when the program gives no size.
  const double width = settings.page_width > 0
                           ? settings.page_width / kMicronsPerInch
                           : 210000 / kMicronsPerInch;
  const double height = settings.page_height > 0
                            ? settings.page_height / kMicronsPerInch
                            : 297000 / kMicronsPerInch;
  json params = {{"landscape", settings.landscape != 0},
                 {"printBackground", settings.backgrounds_enabled != 0},
                 {"paperWidth", width},
                 {"paperHeight", height},
                 {"preferCSSPageSize", false}};
  double top = 0, right = 0, bottom = 0, left = 0;
  switch (settings.margin_type) {
    case PDF_PRINT_MARGIN_DEFAULT:
      top = right = bottom = left = 1.0 / 2.54;  // 1 cm
      break;
    case PDF_PRINT_MARGIN_NONE:
    case PDF_PRINT_MARGIN_MINIMUM:
      break;
    case PDF_PRINT_MARGIN_CUSTOM:
      top = std::max(0.0, settings.margin_top) / kPointsPerInch;
      right = std::max(0.0, settings.margin_right) / kPointsPerInch;
      bottom = std::max(0.0, settings.margin_bottom) / kPointsPerInch;
      left = std::max(0.0, settings.margin_left) / kPointsPerInch;
      break;
  }
  params["marginTop"] = top;
  params["marginRight"] = right;
  params["marginBottom"] = bottom;
  params["marginLeft"] = left;
  if (settings.header_footer_enabled) {
    params["displayHeaderFooter"] = true;
    const char kStyle[] =
        "font-size:8px;width:100%;margin:0 0.4in;display:flex;"
        "justify-content:space-between";
    const std::string title = settings.header_footer_title.ToString();
    const std::string url = settings.header_footer_url.ToString();
    // Chromium fills the spans with classes date, title, url, pageNumber and totalPages. A title
    // or URL given by the program replaces the page's own, HTML-escaped so that it shows as text.
    params["headerTemplate"] =
        std::string("<div style=\"") + kStyle +
        "\"><span class=\"date\"></span>" +
        (title.empty() ? "<span class=\"title\"></span>"
                       : "<span>" + EscapeHtml(title) + "</span>") +
        "</div>";
    params["footerTemplate"] =
        std::string("<div style=\"") + kStyle + "\">" +
        (url.empty() ? "<span class=\"url\"></span>"
                     : "<span>" + EscapeHtml(url) + "</span>") +
        "<span><span class=\"pageNumber\"></span>/<span "
        "class=\"totalPages\"></span></span></div>";
  }
  return params;
}

// Builds a call expression such as (function…)("text", false, 3); the index may be negative or
// past the count, because the script wraps it.
std::string FindScript(const std::string& text, bool match_case, int index) {
  return std::string(kFindFunction) + "(" + JsLiteral(text) + ", " +
         (match_case ? "true" : "false") + ", " + std::to_string(index) + ")";
}

// ChromiumEditing -------------------------------------------------------------

struct ChromiumEditing::ViewState {
  // The factor from ZoomFactorForLevel. Drag coordinates are divided by it to get CSS pixels, and
  // page-reported rectangles are multiplied by it to get view pixels.
  double zoom = 1.0;
  // The composition last set and not committed or cancelled.
  bool composing = false;
  std::string composition;
  // The program's drag into the view, between enter and drop or leave.
  bool drag_in = false;
  // The DevTools drag data sent with every event of the program's drag; DragTargetOver updates its
  // mask.
  json drag_data;
  // The operation last reported for it (-1: none yet).
  int drag_reported = -1;
  // Where it was last (view coordinates).
  CefPoint drag_at;
  // The composition last reported (none: an invalid range).
  CefRange composition_range{-1, -1};
  std::vector<CefRect> composition_bounds;
  // The page's own drag, handed to the program and not ended yet.
  bool source_drag = false;
  // The intercepted data is sent back unchanged with the dragCancel that ends the page's drag.
  json source_data;
  // Where that cancel is sent: the pointer when the drag was intercepted, then the point given to
  // DragSourceEndedAt.
  int source_end_x = 0;
  int source_end_y = 0;
  // The last search: its text and case rule, and the active match.
  std::string find_text;
  bool find_match_case = false;
  // May be -1 for a new backward search, meaning the last match once the script wraps; it is
  // replaced by the index the script returns.
  int find_index = 0;
  // Zero makes the next Find start a new search instead of stepping.
  int find_count = 0;
};

// alive_ is used only for its weak copies, which expire when this object goes.
ChromiumEditing::ChromiumEditing(Host host, BackendClient* client)
    : host_(std::move(host)),
      client_(client),
      alive_(std::make_shared<int>(0)) {}

ChromiumEditing::~ChromiumEditing() {
  // alive_ is reset first so queued callbacks see that it expired. The map is moved out before
  // each print is failed, so nothing a callback does can change the loop.
  alive_.reset();
  auto prints = std::move(pending_prints_);
  for (auto& print : prints)
    print.second.second(false);
}

// An unknown id is ignored, so a print already failed at DetachView is not finished again when its
// answer arrives. The entry is erased before |done| runs.
void ChromiumEditing::FinishPrint(int print_id, bool ok) {
  auto it = pending_prints_.find(print_id);
  if (it == pending_prints_.end())
    return;
  std::function<void(bool)> done = std::move(it->second.second);
  pending_prints_.erase(it);
  done(ok);
}

ChromiumEditing::ViewState* ChromiumEditing::State(int view_id) {
  auto it = views_.find(view_id);
  // Null for a view that is not attached; callers treat that as nothing to do.
  return it == views_.end() ? nullptr : it->second.get();
}

void ChromiumEditing::Send(int view_id,
                           const std::string& method,
                           json params,
                           std::function<void(const DevToolsResult&)> done) {
  // Without a callback, failures are only logged to stderr; a caller's callback replaces the log.
  if (!done) {
    done = [method](const DevToolsResult& result) {
      if (!result.ok) {
        fprintf(stderr, "chromium: %s failed: %s\n", method.c_str(),
                result.error_message.c_str());
      }
    };
  }
  host_.send(view_id, method, std::move(params), std::move(done));
}

void ChromiumEditing::AttachView(int view_id) {
  auto& state = views_[view_id];
  // A second attach for the same id resets everything except the zoom.
  if (!state) {
    state = std::make_unique<ViewState>();
  } else {
    // A new target after Chromium restarted: what was under way is gone.
    const double zoom = state->zoom;
    *state = ViewState();
    state->zoom = zoom;
  }
  // With drags intercepted, a drag the page starts is handed over to this code instead of being
  // run by Chromium.
  Send(view_id, "Input.setInterceptDrags", {{"enabled", true}});
}

void ChromiumEditing::DetachView(int view_id) {
  views_.erase(view_id);
  // Ids are collected first because FinishPrint erases from the map being walked.
  std::vector<int> failed;
  for (const auto& print : pending_prints_) {
    if (print.second.first == view_id)
      failed.push_back(print.first);
  }
  for (int print_id : failed)
    FinishPrint(print_id, false);
}

double ChromiumEditing::ZoomFactor(int view_id) const {
  auto it = views_.find(view_id);
  return it == views_.end() ? 1.0 : it->second->zoom;
}

void ChromiumEditing::OnPointerDown(int view_id) {
  // A pointer press drops the composition only here, without telling the page, and reports the end
  // to the client.
  if (ViewState* state = State(view_id)) {
    state->composing = false;
    state->composition.clear();
    CompositionEnded(view_id);
  }
}

void ChromiumEditing::CompositionEnded(int view_id) {
  ViewState* state = State(view_id);
  // Reports only once: after the first end the range is already (-1, -1), so later calls send
  // nothing.
  if (!state || state->composition_range.from < 0)
    return;
  state->composition_range = CefRange(-1, -1);
  state->composition_bounds.clear();
  if (client_) {
    client_->OnImeCompositionRangeChanged(view_id, CefRange(-1, -1),
                                          std::vector<CefRect>());
  }
}

// Edit commands and zoom ------------------------------------------------------

void ChromiumEditing::EditCommand(int view_id, BackendEditCommand command) {
  // Each command becomes a key down carrying a DevTools "commands" entry, which runs the editor
  // command, followed by a matching key up without it. Redo is Ctrl+Shift with key "Z". A command
  // not in the table does nothing.
  if (!State(view_id))
    return;
  struct Shortcut {
    BackendEditCommand command;
    const char* name;
    const char* key;
    const char* code;
    int key_code;
    int modifiers;
  };
  static const Shortcut kShortcuts[] = {
      {BackendEditCommand::kUndo, "undo", "z", "KeyZ", 90, kCtrl},
      {BackendEditCommand::kRedo, "redo", "Z", "KeyZ", 90, kCtrl | kShift},
      {BackendEditCommand::kCut, "cut", "x", "KeyX", 88, kCtrl},
      {BackendEditCommand::kCopy, "copy", "c", "KeyC", 67, kCtrl},
      {BackendEditCommand::kPaste, "paste", "v", "KeyV", 86, kCtrl},
      {BackendEditCommand::kDelete, "delete", "Delete", "Delete", 46, 0},
      {BackendEditCommand::kSelectAll, "selectAll", "a", "KeyA", 65, kCtrl},
  };
  for (const Shortcut& s : kShortcuts) {
    if (s.command != command)
      continue;
    json down = {{"type", "rawKeyDown"},     {"modifiers", s.modifiers},
                 {"key", s.key},             {"code", s.code},
                 {"windowsVirtualKeyCode", s.key_code},
                 {"nativeVirtualKeyCode", s.key_code},
                 {"commands", json::array({s.name})}};
    json up = down;
    up["type"] = "keyUp";
    up.erase("commands");
    Send(view_id, "Input.dispatchKeyEvent", std::move(down));
    Send(view_id, "Input.dispatchKeyEvent", std::move(up));
    return;
  }
}

void ChromiumEditing::SetZoomLevel(int view_id, double level) {
  // Kept for a view that is not attached yet: its first layout uses it.
  auto& slot = views_[view_id];
  if (!slot)
    slot = std::make_unique<ViewState>();
  ViewState* state = slot.get();
  const double zoom = ZoomFactorForLevel(level);
  // An unchanged zoom (within 1e-9) skips the relayout; a changed one asks the host to lay the
  // view out again.
  if (std::abs(zoom - state->zoom) < 1e-9)
    return;
  state->zoom = zoom;
  host_.relayout(view_id);
}

// IME -------------------------------------------------------------------------

void ChromiumEditing::ImeSetComposition(int view_id,
                                        const CefString& text,
                                        const CefRange& replacement_range,
                                        const CefRange& selection_range) {
  ViewState* state = State(view_id);
  if (!state)
    return;
  const std::string utf8 = text.ToString();
  // Lengths are in UTF-16 units, the way the page counts them.
  const int length = static_cast<int>(text.ToString16().size());
  // The caret at the end when the program gives no valid selection.
  int from = selection_range.from, to = selection_range.to;
  // For example, text "あい" has length 2, so selection (-1, -1) or (0, 5) becomes the caret at
  // 2..2.
  if (from < 0 || to < from || to > length)
    from = to = length;
  json params = {{"text", utf8}, {"selectionStart", from}, {"selectionEnd", to}};
  // Only a non-empty replacement range is passed on.
  if (replacement_range.from >= 0 &&
      replacement_range.to > replacement_range.from) {
    params["replacementStart"] = replacement_range.from;
    params["replacementEnd"] = replacement_range.to;
  }
  state->composing = !utf8.empty();
  state->composition = utf8;
  Send(view_id, "Input.imeSetComposition", std::move(params));
  // Setting empty text ends the composition, and that end is reported here because page reports
  // stop once composing is false.
  if (utf8.empty())
    CompositionEnded(view_id);
}

void ChromiumEditing::ImeCommitText(int view_id,
                                    const CefString& text,
                                    const CefRange& replacement_range) {
  ViewState* state = State(view_id);
  if (!state)
    return;
  std::string utf8 = text.ToString();
  // Committing nothing keeps the composition as it stands.
  if (utf8.empty())
    utf8 = state->composition;
  state->composing = false;
  state->composition.clear();
  // An empty commit with no composition under way has nothing to insert and only reports the end.
  if (utf8.empty()) {
    CompositionEnded(view_id);
    return;
  }
  if (replacement_range.from >= 0 &&
      replacement_range.to > replacement_range.from) {
    // Input.insertText cannot replace a range: the text first becomes a
    // composition over the range, which the commit then makes final.
    const int length = static_cast<int>(CefString(utf8).ToString16().size());
    Send(view_id, "Input.imeSetComposition",
         {{"text", utf8},
          {"selectionStart", length},
          {"selectionEnd", length},
          {"replacementStart", replacement_range.from},
          {"replacementEnd", replacement_range.to}});
  }
  Send(view_id, "Input.insertText", {{"text", utf8}});
  CompositionEnded(view_id);
}

// Commits the text last set, using insertText; when no composition is under way it does nothing.
void ChromiumEditing::ImeFinishComposingText(int view_id) {
  ViewState* state = State(view_id);
  if (!state || !state->composing)
    return;
  const std::string text = state->composition;
  state->composing = false;
  state->composition.clear();
  Send(view_id, "Input.insertText", {{"text", text}});
  CompositionEnded(view_id);
}

void ChromiumEditing::ImeCancelComposition(int view_id) {
  ViewState* state = State(view_id);
  if (!state)
    return;
  // The page is told to clear only when a composition was active, but the end is reported either
  // way.
  const bool was_composing = state->composing;
  state->composing = false;
  state->composition.clear();
  if (was_composing) {
    Send(view_id, "Input.imeSetComposition",
         {{"text", ""}, {"selectionStart", 0}, {"selectionEnd", 0}});
  }
  CompositionEnded(view_id);
}

// Drag and drop ---------------------------------------------------------------

void ChromiumEditing::SendDrag(int view_id,
                               const char* type,
                               int x,
                               int y,
                               uint32_t flags,
                               const json& data) {
  // View pixels become CSS pixels; at zoom 1.5, x = 300 becomes 200.
  const double zoom = ZoomFactor(view_id);
  Send(view_id, "Input.dispatchDragEvent",
       {{"type", type},
        {"x", x / zoom},
        {"y", y / zoom},
        {"modifiers", DevToolsModifiersFromFlags(flags)},
        {"data", data}});
}

void ChromiumEditing::DragTargetEnter(int view_id,
                                      CefRefPtr<CefDragData> data,
                                      const CefMouseEvent& event,
                                      cef_drag_operations_mask_t allowed) {
  ViewState* state = State(view_id);
  if (!state)
    return;
  state->drag_in = true;
  // Reset so that the first operation the page reports for this drag always reaches the client.
  state->drag_reported = -1;
  state->drag_data = DevToolsDragData(data, allowed);
  state->drag_at = CefPoint(event.x, event.y);
  SendDrag(view_id, "dragEnter", event.x, event.y, event.modifiers,
           state->drag_data);
}

void ChromiumEditing::DragTargetOver(int view_id,
                                     const CefMouseEvent& event,
                                     cef_drag_operations_mask_t allowed) {
  ViewState* state = State(view_id);
  if (!state || !state->drag_in)
    return;
  // The allowed operations can change while the drag moves, so the mask is refreshed on each move.
  state->drag_data["dragOperationsMask"] = allowed & kDevToolsDragOperations;
  state->drag_at = CefPoint(event.x, event.y);
  SendDrag(view_id, "dragOver", event.x, event.y, event.modifiers,
           state->drag_data);
}

void ChromiumEditing::DragTargetLeave(int view_id) {
  ViewState* state = State(view_id);
  if (!state || !state->drag_in)
    return;
  state->drag_in = false;
  // Off the page first, so that the page sees the drag leave (see the
  // header); the cancel then ends the drag in Chromium. The point lies two
  // CSS pixels out, also when the page is zoomed (and laid out in a
  // rounded number of CSS pixels).
  const int margin = static_cast<int>(std::ceil(2 * ZoomFactor(view_id)));
  const CefPoint out =
      DragExitPoint(state->drag_at, host_.size(view_id), margin);
  SendDrag(view_id, "dragOver", out.x, out.y, 0, state->drag_data);
  SendDrag(view_id, "dragCancel", out.x, out.y, 0, state->drag_data);
}

void ChromiumEditing::DragTargetDrop(int view_id, const CefMouseEvent& event) {
  ViewState* state = State(view_id);
  if (!state || !state->drag_in)
    return;
  state->drag_in = false;
  // Chromium ends a drag the page started when it is dropped into it.
  state->source_drag = false;
  SendDrag(view_id, "drop", event.x, event.y, event.modifiers,
           state->drag_data);
}

// A drag the page started, handed over because drags are intercepted. The data and the pointer
// position are kept for a later cancel, and the drag is offered to the client. When the client
// refuses, or there is no client, the page's drag is cancelled at once.
void ChromiumEditing::OnDragIntercepted(int view_id, const json& params) {
  ViewState* state = State(view_id);
  if (!state)
    return;
  const json& data = Member(params, "data");
  state->source_drag = true;
  state->source_data = data.is_object() ? data : json::object();
  const CefPoint at = host_.pointer(view_id);
  state->source_end_x = at.x;
  state->source_end_y = at.y;
  cef_drag_operations_mask_t allowed = DRAG_OPERATION_NONE;
  CefRefPtr<CefDragData> drag = DragDataFromDevTools(data, &allowed);
  // Taken before the call so the check afterwards does not touch members of a destroyed object.
  std::weak_ptr<int> alive = alive_;
  const bool taken =
      client_ && client_->OnStartDragging(view_id, drag, allowed, at.x, at.y);
  // The program may have run the whole drag inside the call.
  if (alive.expired())
    return;
  if (!taken)
    CancelSourceDrag(view_id);
}

// Handles two report types. "drag_operation" maps the page's drop effect against the current mask.
// "composition" gives the range and character bounds. Each is passed to the client only when it
// changed from the last report.
void ChromiumEditing::OnPageReport(int view_id, const json& report) {
  ViewState* state = State(view_id);
  if (!state)
    return;
  const std::string type = StringOf(report, "type");
  if (type == "drag_operation") {
    // A report that comes after the drop or leave belongs to no drag.
    if (!state->drag_in)
      return;
    const int allowed = static_cast<int>(
        NumberOf(state->drag_data, "dragOperationsMask", 0));
    const cef_drag_operations_mask_t op =
        PageDragOperation(StringOf(report, "operation"), allowed);
    if (static_cast<int>(op) == state->drag_reported)
      return;
    state->drag_reported = static_cast<int>(op);
    if (client_)
      client_->OnDragOperationChanged(view_id, op);
  } else if (type == "composition") {
    CefRange range;
    std::vector<CefRect> bounds;
    // Only while a composition of the program's is under way: the page's
    // end of one can be made up, so the end is reported from the IME calls.
    if (!state->composing ||
        !PageComposition(report, state->zoom, &range, &bounds)) {
      return;
    }
    if (range == state->composition_range &&
        bounds == state->composition_bounds) {
      return;
    }
    state->composition_range = range;
    state->composition_bounds = bounds;
    if (client_)
      client_->OnImeCompositionRangeChanged(view_id, range, bounds);
  }
}

// Only records the point; the cancel sent later uses it.
void ChromiumEditing::DragSourceEndedAt(int view_id, int x, int y) {
  if (ViewState* state = State(view_id)) {
    state->source_end_x = x;
    state->source_end_y = y;
  }
}

void ChromiumEditing::DragSourceSystemDragEnded(int view_id) {
  // Nothing is sent when a drop into the view already ended the page's drag.
  CancelSourceDrag(view_id);
}

void ChromiumEditing::CancelSourceDrag(int view_id) {
  ViewState* state = State(view_id);
  if (!state || !state->source_drag)
    return;
  state->source_drag = false;
  SendDrag(view_id, "dragCancel", state->source_end_x, state->source_end_y, 0,
           state->source_data);
}

// Find ------------------------------------------------------------------------

void ChromiumEditing::Find(int view_id,
                           int identifier,
                           const std::string& text,
                           bool forward,
                           bool match_case,
                           bool find_next) {
  ViewState* state = State(view_id);
  if (!state)
    return;
  // Stepping continues only for the same text and case rule after a search that found something.
  // Example: 3 matches with find_index 2 and forward gives 3, which the script wraps to 0; index 0
  // then comes back and is stored.
  const bool same = find_next && text == state->find_text &&
                    match_case == state->find_match_case &&
                    state->find_count > 0;
  if (same)
    state->find_index += forward ? 1 : -1;
  else
    state->find_index = forward ? 0 : -1;
  state->find_text = text;
  state->find_match_case = match_case;
  const int context = host_.main_context(view_id);
  auto report = [this, view_id, identifier](int count, const CefRect& rect,
                                            int active) {
    if (client_)
      client_->OnFindResult(view_id, identifier, count, rect, active, true);
  };
  // With no text or no main-frame context, zero matches are reported at once, without calling the
  // page.
  if (text.empty() || context < 0) {
    state->find_count = 0;
    report(0, CefRect(), 0);
    return;
  }
  std::weak_ptr<int> alive = alive_;
  Send(view_id, "Runtime.evaluate",
       {{"expression", FindScript(text, match_case, state->find_index)},
        {"contextId", context},
        {"returnByValue", true}},
       [this, alive, view_id, report](const DevToolsResult& result) {
         // The answer may come after this object is gone.
         if (alive.expired())
           return;
         const json& value = Member(Member(result.result, "result"), "value");
         // A failed evaluation reports zero matches.
         const int count =
             result.ok ? static_cast<int>(NumberOf(value, "count", 0)) : 0;
         const int index = static_cast<int>(NumberOf(value, "index", -1));
         CefRect rect;
         if (ViewState* state = State(view_id)) {
           state->find_count = count;
           if (index >= 0)
             state->find_index = index;
           const double zoom = state->zoom;
           // The script's rectangle is in CSS pixels and is scaled to view pixels, rounded
           // outwards.
           rect = CefRect(
               static_cast<int>(std::floor(NumberOf(value, "x", 0) * zoom)),
               static_cast<int>(std::floor(NumberOf(value, "y", 0) * zoom)),
               static_cast<int>(std::ceil(NumberOf(value, "width", 0) * zoom)),
               static_cast<int>(
                   std::ceil(NumberOf(value, "height", 0) * zoom)));
         }
         // The client gets a 1-based active match: script index 0 is reported as 1, and 0 means
         // none.
         report(count, rect, count > 0 && index >= 0 ? index + 1 : 0);
       });
}

void ChromiumEditing::StopFinding(int view_id, bool clear_selection) {
  ViewState* state = State(view_id);
  if (!state)
    return;
  // Cleared so that the next Find starts a new search.
  state->find_text.clear();
  state->find_count = 0;
  state->find_index = 0;
  const int context = host_.main_context(view_id);
  if (clear_selection && context >= 0) {
    Send(view_id, "Runtime.evaluate",
         {{"expression", "window.getSelection().removeAllRanges()"},
          {"contextId", context}});
  }
}

// PDF -------------------------------------------------------------------------

void ChromiumEditing::PrintToPDF(int view_id,
                                 const std::string& path,
                                 const CefPdfPrintSettings& settings,
                                 std::function<void(bool ok)> done) {
  // An unknown view or empty path fails at once, before anything is sent.
  if (!State(view_id) || path.empty()) {
    done(false);
    return;
  }
  if (settings.selection_only)
    fprintf(stderr, "chromium: PDF of the selection only: whole page printed\n");
  // |done| runs however the command ends: the host drops answers for a view
  // that went, so a print still under way then fails at DetachView (or when
  // this object goes).
  const int print_id = next_print_id_++;
  pending_prints_[print_id] = {view_id, std::move(done)};
  std::weak_ptr<int> alive = alive_;
  auto finish = [this, alive, print_id](bool ok) {
    if (!alive.expired())
      FinishPrint(print_id, ok);
  };
  // host_.send is used directly, not Send, because this callback logs and reports failures itself.
  host_.send(view_id, "Page.printToPDF", DevToolsPdfParams(settings),
             [finish, path](const DevToolsResult& result) {
               if (!result.ok) {
                 fprintf(stderr, "chromium: printToPDF failed: %s\n",
                         result.error_message.c_str());
                 finish(false);
                 return;
               }
               // The PDF arrives base64-encoded in "data". A missing, undecodable or empty result
               // counts as failure, and no file is written.
               CefRefPtr<CefBinaryValue> pdf =
                   CefBase64Decode(StringOf(result.result, "data"));
               std::vector<char> bytes(pdf ? pdf->GetSize() : 0);
               if (!bytes.empty())
                 pdf->GetData(bytes.data(), bytes.size(), 0);
               const bool ok =
                   !bytes.empty() &&
                   WriteFileAtomically(path, bytes.data(), bytes.size());
               if (!ok)
                 fprintf(stderr, "chromium: PDF not written\n");
               finish(ok);
             });
}

}  // namespace cef_internal
