/*
 * Implements the CEF browser, host and frame interfaces on top of an internal back end that knows
 * each browser only as a view id and each frame only as a string key. Calls from any thread go
 * through RunOnUi or WithBackend, which move them to the UI thread and drop them once the browser
 * is closed. BrowserRegistry maps ids to live browsers and receives the back end's events; it
 * updates the browser's state under the browser's lock_ and then calls the client's handlers. A
 * browser moves from kOpen through kClosing to kClosed, and every getter treats kClosed as empty
 * or null. Network requests, auth, quota and certificate questions are handed to a single
 * process-wide RequestPipeline.
 */
#include "browser_impl.h"

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "cef_drag_data.h"
#include "cef_image.h"
#include "cef_menu_model.h"
#include "cef_navigation_entry.h"
#include "cef_ssl_status.h"
#include "cef_string_visitor.h"
#include "cef_task.h"
#include "context.h"
#include "engine_threads.h"
#include "external_launcher.h"
#include "navigation_entry_impl.h"
#include "request_impl.h"
#include "ssl_impl.h"

namespace cef_internal {

namespace {

// Starts at 1 so that 0 is never a real frame id: it serves as the parent id of the main frame and
// of a frame whose parent was unknown, and GetFrame(0) therefore finds nothing.
std::atomic<int64> g_next_frame_id{1};

// Shorthand used to choose between running a task inline and posting it to the UI thread.
bool OnUi() {
  return CefCurrentlyOn(TID_UI);
}

const wchar_t kBrowserWindowClass[] = L"QuillonBrowserWindow";

// The native window of a windowed browser. It follows the size the host
// gives it; the browser reference lives in GWLP_USERDATA while it is open.
LRESULT CALLBACK BrowserWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // A resize of the native window is turned into a geometry update. Once the browser closes it
  // clears GWLP_USERDATA to 0 before destroying the window, so a WM_SIZE sent during destruction
  // finds no browser.
  if (msg == WM_SIZE) {
    auto* browser =
        reinterpret_cast<BrowserImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (browser)
      browser->WasResized();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Creates the native window of a windowed browser from the host's window info, using the styles,
// position, parent and menu as given.
HWND CreateBrowserWindow(const CefWindowInfo& info) {
  static std::once_flag registered;
  // The window class is registered at most once per process, however many browsers are created and
  // from whichever call comes first.
  std::call_once(registered, [] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = BrowserWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kBrowserWindowClass;
    RegisterClassExW(&wc);
  });
  // The title is converted to a wide string that lives until CreateWindowExW returns, because the
  // call only borrows the pointer.
  std::wstring title = info.window_name.ToWString();
  return CreateWindowExW(info.ex_style, kBrowserWindowClass, title.c_str(),
                         info.style, info.x, info.y, info.width, info.height,
                         info.parent_window, info.menu,
                         GetModuleHandleW(nullptr), nullptr);
}

// Answers a script dialog once, on the UI thread.
class JSDialogCallbackImpl : public CefJSDialogCallback {
 public:
  // Holds only the two ids, not a browser reference. The answer is routed by view and dialog id,
  // so the callback stays usable after the browser is gone.
  JSDialogCallbackImpl(int view_id, int dialog_id)
      : view_id_(view_id), dialog_id_(dialog_id) {}

  void Continue(bool success, const CefString& user_input) override {
    // Only the first Continue counts; a handler that answers twice, or an answer racing the
    // fallback in OnJavaScriptDialog, sends nothing further.
    if (answered_.exchange(true))
      return;
    const int view_id = view_id_;
    const int dialog_id = dialog_id_;
    // The ids and the text are copied into the closure so that the posted task does not depend on
    // this object or on the caller's CefString.
    const std::string input = user_input.ToString();
    auto answer = [view_id, dialog_id, success, input] {
      if (Backend* backend = GetBackend())
        backend->AnswerDialog(view_id, dialog_id, success, input);
    };
    // On the UI thread the answer goes to the back end immediately; from any other thread it is
    // posted.
    if (OnUi())
      answer();
    else
      CefPostTask(TID_UI, CefCreateClosureTask(answer));
  }

 private:
  const int view_id_;
  const int dialog_id_;
  std::atomic<bool> answered_{false};
  IMPLEMENT_REFCOUNTING(JSDialogCallbackImpl);
};

}  // namespace

// Returns 1, 2, 3, … across all browsers, with no lock needed, so frame ids are unique
// process-wide and are never reused after a frame is removed.
int64 NextFrameIdentifier() {
  return g_next_frame_id.fetch_add(1);
}

// ---------------------------------------------------------------------------
// FrameImpl

FrameImpl::FrameImpl(CefRefPtr<BrowserImpl> browser,
                     const std::string& key,
                     int64 identifier,
                     int64 parent_identifier,
                     bool is_main)
    : browser_(browser),
      key_(key),
      identifier_(identifier),
      parent_identifier_(parent_identifier),
      is_main_(is_main) {}

// A frame is usable only while it is still registered (Invalidate clears valid_ on rename, removal
// and close) and its browser has not reached kClosed.
bool FrameImpl::IsValid() {
  return valid_ && browser_->stage() != BrowserImpl::Stage::kClosed;
}

// All edit commands share this path: check validity now, post to the UI thread, then check valid_
// again there, because the frame may be renamed or removed before the task runs.
void FrameImpl::Edit(BackendEditCommand command) {
  if (!IsValid())
    return;
  // The reference keeps the frame alive until the posted task has run.
  CefRefPtr<FrameImpl> self(this);
  browser_->WithBackend([self, command](Backend* backend) {
    if (self->valid_) {
      backend->EditCommand(self->browser_->GetIdentifier(), self->key_,
                           command);
    }
  });
}

void FrameImpl::Undo() {
  Edit(BackendEditCommand::kUndo);
}
void FrameImpl::Redo() {
  Edit(BackendEditCommand::kRedo);
}
void FrameImpl::Cut() {
  Edit(BackendEditCommand::kCut);
}
void FrameImpl::Copy() {
  Edit(BackendEditCommand::kCopy);
}
void FrameImpl::Paste() {
  Edit(BackendEditCommand::kPaste);
}
void FrameImpl::Delete() {
  Edit(BackendEditCommand::kDelete);
}
void FrameImpl::SelectAll() {
  Edit(BackendEditCommand::kSelectAll);
}

// The page's markup comes back asynchronously. A new browser is created only if the original is
// still open by then.
void FrameImpl::ViewSource() {
  // Opens the source as a new windowless browser of the same client, the
  // way a "view-source:" tab of a real engine shows it.
  if (!IsValid())
    return;
  CefRefPtr<FrameImpl> self(this);
  browser_->WithBackend([self](Backend* backend) {
    CefRefPtr<BrowserImpl> browser = self->browser_;
    backend->GetFrameContent(
        browser->GetIdentifier(), self->key_, false,
        [browser, self](const std::string& html) {
          // The answer may arrive after the browser began closing; in that case no source browser
          // is opened.
          if (browser->stage() != BrowserImpl::Stage::kOpen)
            return;
          CefWindowInfo info;
          // The source browser is windowless and parented to the original's window handle,
          // whatever kind of browser the original is.
          info.SetAsWindowless(browser->GetWindowHandle());
          // CreateOnUi is valid here because back-end answers arrive on the UI thread; passing
          // popup id 0 makes it create a fresh view rather than resolve a pop-up.
          CefRefPtr<BrowserImpl> source = BrowserRegistry::Get()->CreateOnUi(
              info, browser->GetClient(), CefString(), CefBrowserSettings(),
              browser->GetRequestContext(), true, browser->GetWindowHandle(), 0,
              0);
          if (source) {
            source->GetMainFrame()->LoadString(
                html, "view-source:" + self->GetURL().ToString());
          }
        });
  });
}

// Shared by GetSource and GetText; the flag selects plain text (true) or markup (false). Without a
// visitor nothing is requested.
void FrameImpl::GetContent(bool text, CefRefPtr<CefStringVisitor> visitor) {
  if (!visitor || !IsValid())
    return;
  CefRefPtr<FrameImpl> self(this);
  browser_->WithBackend([self, text, visitor](Backend* backend) {
    // Unlike the edit commands, valid_ is not checked again on the UI thread, so a visitor is
    // still served if the frame was invalidated after the call.
    backend->GetFrameContent(
        self->browser_->GetIdentifier(), self->key_, text,
        [visitor](const std::string& content) { visitor->Visit(content); });
  });
}

void FrameImpl::GetSource(CefRefPtr<CefStringVisitor> visitor) {
  GetContent(false, visitor);
}

void FrameImpl::GetText(CefRefPtr<CefStringVisitor> visitor) {
  GetContent(true, visitor);
}

// Every load method builds a BackendNavigation and ends here.
void FrameImpl::Navigate(const BackendNavigation& navigation) {
  if (!IsValid())
    return;
  CefRefPtr<FrameImpl> self(this);
  browser_->WithBackend([self, navigation](Backend* backend) {
    if (self->valid_) {
      // The main frame is addressed by an empty key. The back end therefore never receives the
      // placeholder key "initial-main", and a navigation stays aimed at the main frame across its
      // rename.
      backend->Navigate(self->browser_->GetIdentifier(),
                        self->is_main_ ? std::string() : self->key_,
                        navigation);
    }
  });
}

// Converts a CefRequest into one navigation: URL, method (only if set, otherwise the navigation's
// default is kept), referrer, every header and the whole body.
void FrameImpl::LoadRequest(CefRefPtr<CefRequest> request) {
  if (!request)
    return;
  BackendNavigation navigation;
  navigation.url = request->GetURL().ToString();
  std::string method = request->GetMethod().ToString();
  if (!method.empty())
    navigation.method = method;
  navigation.referrer = request->GetReferrerURL().ToString();
  CefRequest::HeaderMap headers;
  request->GetHeaderMap(headers);
  for (const auto& h : headers)
    navigation.headers.emplace(h.first.ToString(), h.second.ToString());
  // The body goes with the navigation (a form post), elements in order.
  if (CefRefPtr<CefPostData> post = request->GetPostData()) {
    CefPostData::ElementVector elements;
    post->GetElements(elements);
    for (const auto& element : elements) {
      if (element->GetType() == PDE_TYPE_BYTES) {
        // The buffer is sized from GetBytesCount and then shrunk to the count GetBytes actually
        // copied, so a short read leaves no trailing zero bytes.
        std::string bytes(element->GetBytesCount(), '\0');
        bytes.resize(element->GetBytes(bytes.size(), &bytes[0]));
        navigation.post_data += bytes;
      } else if (element->GetType() == PDE_TYPE_FILE) {
        // A file element is read whole in binary mode. A file that cannot be opened yields an
        // empty range, so that element adds nothing and the navigation still goes ahead.
        std::ifstream file(element->GetFile().ToString(), std::ios::binary);
        navigation.post_data.append(std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>());
      }
    }
  }
  Navigate(navigation);
}

void FrameImpl::LoadURL(const CefString& url) {
  BackendNavigation navigation;
  navigation.url = url.ToString();
  Navigate(navigation);
}

// has_content marks the navigation as carrying its own document, so an empty string_val still
// loads an empty page at url instead of fetching url.
void FrameImpl::LoadString(const CefString& string_val, const CefString& url) {
  BackendNavigation navigation;
  navigation.url = url.ToString();
  navigation.has_content = true;
  navigation.content = string_val.ToString();
  Navigate(navigation);
}

void FrameImpl::ExecuteJavaScript(const CefString& code,
                                  const CefString& script_url,
                                  int start_line) {
  if (!IsValid())
    return;
  CefRefPtr<FrameImpl> self(this);
  // Code and URL are copied to std::string before posting, so the task does not refer to the
  // caller's strings.
  const std::string c = code.ToString();
  const std::string u = script_url.ToString();
  browser_->WithBackend([self, c, u, start_line](Backend* backend) {
    if (self->valid_) {
      backend->ExecuteScript(self->browser_->GetIdentifier(), self->key_, c, u,
                             start_line);
    }
  });
}

// Before the back end reports any focused frame (focused_key_ empty), or after the focused frame
// was removed, the main frame counts as focused.
bool FrameImpl::IsFocused() {
  if (!IsValid())
    return false;
  // focused_key_ and main_key_ belong to the browser and change under its lock_ when back-end
  // events arrive.
  std::lock_guard<std::mutex> lock(browser_->lock_);
  const std::string& focused = browser_->focused_key_.empty()
                                   ? browser_->main_key_
                                   : browser_->focused_key_;
  return focused == key_;
}

// A frame's name and URL are written by the registry under the browser's lock_, so reading them
// takes the same lock.
CefString FrameImpl::GetName() {
  std::lock_guard<std::mutex> lock(browser_->lock_);
  return name_;
}

CefString FrameImpl::GetURL() {
  std::lock_guard<std::mutex> lock(browser_->lock_);
  return url_;
}

// The parent is looked up by id at each call. A frame whose parent was unknown at creation has
// parent id 0 and gets null here.
CefRefPtr<CefFrame> FrameImpl::GetParent() {
  if (is_main_ || !IsValid())
    return nullptr;
  return browser_->GetFrame(parent_identifier_);
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() {
  if (!IsValid())
    return nullptr;
  return browser_.get();
}

// ---------------------------------------------------------------------------
// BrowserImpl

BrowserImpl::BrowserImpl(int id,
                         const CefWindowInfo& window_info,
                         CefRefPtr<CefClient> client,
                         const CefBrowserSettings& settings,
                         CefRefPtr<CefRequestContext> request_context,
                         bool is_popup,
                         cef_window_handle_t opener)
    : id_(id),
      is_popup_(is_popup),
      windowless_(window_info.windowless_rendering_enabled != 0),
      parent_window_(window_info.parent_window),
      opener_(opener),
      window_info_(window_info),
      settings_(settings),
      client_(client),
      request_context_(request_context) {
  if (settings.windowless_frame_rate > 0)
    frame_rate_ = std::min(60, settings.windowless_frame_rate);
  main_key_ = "";
}

// The common entry to the UI thread. A closed browser runs nothing; on the UI thread the task runs
// inline, and otherwise it is posted and the stage is checked again when it runs.
void BrowserImpl::RunOnUi(std::function<void()> task) {
  if (stage() == Stage::kClosed)
    return;
  if (OnUi()) {
    task();
    return;
  }
  // Posted tasks hold a reference, so the browser object outlives every pending task even after
  // the registry drops it.
  CefRefPtr<BrowserImpl> self(this);
  CefPostTask(TID_UI, CefCreateClosureTask([self, task] {
                if (self->stage() != Stage::kClosed)
                  task();
              }));
}

// Adds the back-end lookup on the UI thread. When no back end is present the task is dropped
// without a call, which is why the Backend-forwarding methods below report no failure.
void BrowserImpl::WithBackend(std::function<void(Backend*)> task) {
  RunOnUi([task] {
    if (Backend* backend = GetBackend())
      task(backend);
  });
}

BrowserImpl::Stage BrowserImpl::stage() {
  std::lock_guard<std::mutex> lock(lock_);
  return stage_;
}

bool BrowserImpl::cursor_change_disabled() {
  std::lock_guard<std::mutex> lock(lock_);
  return cursor_change_disabled_;
}

std::string BrowserImpl::main_frame_key() {
  std::lock_guard<std::mutex> lock(lock_);
  return main_key_;
}

// Builds the size and scale the back end renders at. A windowed browser uses its native window's
// client area. A windowless one asks the render handler: its view rect, or 0×0 if it declines, and
// the screen scale only when that is positive. Otherwise the scale stays 1.0.
void BrowserImpl::FillViewParams(BackendViewParams* params) {
  params->view_id = id_;
  params->frame_rate = frame_rate_;
  params->transparent = window_info_.transparent_painting_enabled != 0;
  // Negative sizes from the window info become 0; for a windowed browser with a valid window they
  // are then replaced by the real client size.
  params->width = window_info_.width > 0 ? window_info_.width : 0;
  params->height = window_info_.height > 0 ? window_info_.height : 0;
  params->scale = 1.0f;
  if (!windowless_) {
    RECT client;
    if (window_info_.window && GetClientRect(window_info_.window, &client)) {
      params->width = client.right - client.left;
      params->height = client.bottom - client.top;
    }
    return;
  }
  CefRefPtr<CefClient> client = GetClient();
  CefRefPtr<CefRenderHandler> handler =
      client ? client->GetRenderHandler() : nullptr;
  if (!handler)
    return;
  CefRect rect;
  if (handler->GetViewRect(this, rect)) {
    params->width = std::max(0, rect.width);
    params->height = std::max(0, rect.height);
  } else {
    params->width = params->height = 0;
  }
  CefScreenInfo screen;
  if (handler->GetScreenInfo(this, screen) && screen.device_scale_factor > 0)
    params->scale = screen.device_scale_factor;
}

// Runs on the UI thread, called from WasResized and NotifyScreenInfoChanged; it re-reads the
// geometry rather than trusting earlier values.
void BrowserImpl::UpdateViewGeometry() {
  BackendViewParams params;
  FillViewParams(&params);
  if (Backend* backend = GetBackend())
    backend->Resize(id_, params.width, params.height, params.scale);
}

// Finds or creates the frame for a back-end key under lock_. An existing key is always returned,
// even when the browser is closed; a new one is created only when create is true and the browser
// is not closed. An empty parent_key means the main frame.
CefRefPtr<FrameImpl> BrowserImpl::FrameForKey(const std::string& key,
                                              const std::string& parent_key,
                                              bool create) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = frames_.find(key);
  if (it != frames_.end())
    return it->second;
  if (!create || stage_ == Stage::kClosed)
    return nullptr;
  const bool is_main = parent_key.empty();
  int64 parent_id = 0;
  // A parent not yet known leaves parent_id at 0, and the frame keeps that parent id for life.
  if (!is_main) {
    auto parent = frames_.find(parent_key);
    if (parent != frames_.end())
      parent_id = parent->second->GetIdentifier();
  }
  // The main frame keeps its identifier when the back end renames it (a
  // first report of the real key replaces the placeholder).
  if (is_main && !main_key_.empty() && main_key_ != key) {
    auto old = frames_.find(main_key_);
    if (old != frames_.end()) {
      CefRefPtr<FrameImpl> main =
          new FrameImpl(this, key, old->second->GetIdentifier(), 0, true);
      main->set_url(old->second->url_locked());
      // References to the old object held by callers now report IsValid() false; they must fetch
      // the main frame again.
      old->second->Invalidate();
      frames_.erase(old);
      std::replace(frame_order_.begin(), frame_order_.end(), main_key_, key);
      main_key_ = key;
      frames_[key] = main;
      return main;
    }
  }
  CefRefPtr<FrameImpl> frame =
      new FrameImpl(this, key, NextFrameIdentifier(), parent_id, is_main);
  frames_[key] = frame;
  if (is_main) {
    main_key_ = key;
    // The main frame goes to the front of frame_order_ and subframes are appended, so frame
    // enumerations list the main frame first and subframes in creation order.
    frame_order_.insert(frame_order_.begin(), key);
  } else {
    frame_order_.push_back(key);
  }
  return frame;
}

// Drops a detached subframe. The main frame is never removed here; it goes only when the browser
// closes.
void BrowserImpl::RemoveFrame(const std::string& key) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = frames_.find(key);
  if (it == frames_.end() || key == main_key_)
    return;
  it->second->Invalidate();
  frames_.erase(it);
  frame_order_.erase(std::remove(frame_order_.begin(), frame_order_.end(), key),
                     frame_order_.end());
  // A removed focused frame clears focus, so IsFocused and GetFocusedFrame fall back to the main
  // frame.
  if (focused_key_ == key)
    focused_key_.clear();
}

// The stored state is what CanGoBack, CanGoForward and IsLoading answer; the registry sets it
// before the load handler runs.
void BrowserImpl::SetLoadingState(bool loading,
                                  bool can_back,
                                  bool can_forward) {
  std::lock_guard<std::mutex> lock(lock_);
  loading_ = loading;
  can_go_back_ = can_back;
  can_go_forward_ = can_forward;
}

void BrowserImpl::SetTitle(const std::string& title) {
  std::lock_guard<std::mutex> lock(lock_);
  title_ = title;
}

void BrowserImpl::SetMainStatus(int status) {
  std::lock_guard<std::mutex> lock(lock_);
  main_status_ = status;
}

void BrowserImpl::SetFocusedFrame(const std::string& key) {
  std::lock_guard<std::mutex> lock(lock_);
  focused_key_ = key;
}

// The caller must already hold lock_. Returns frames in frame_order_ order, or nothing once
// closed; keys present in the order list but missing from the map are skipped.
std::vector<CefRefPtr<FrameImpl>> BrowserImpl::FramesLocked() {
  std::vector<CefRefPtr<FrameImpl>> out;
  if (stage_ == Stage::kClosed)
    return out;
  for (const std::string& key : frame_order_) {
    auto it = frames_.find(key);
    if (it != frames_.end())
      out.push_back(it->second);
  }
  return out;
}

// CefBrowser

CefRefPtr<CefBrowserHost> BrowserImpl::GetHost() {
  if (stage() == Stage::kClosed)
    return nullptr;
  return this;
}

bool BrowserImpl::CanGoBack() {
  std::lock_guard<std::mutex> lock(lock_);
  return stage_ != Stage::kClosed && can_go_back_;
}

bool BrowserImpl::CanGoForward() {
  std::lock_guard<std::mutex> lock(lock_);
  return stage_ != Stage::kClosed && can_go_forward_;
}

void BrowserImpl::GoBack() {
  const int id = id_;
  WithBackend([id](Backend* b) { b->GoToOffset(id, -1); });
}

void BrowserImpl::GoForward() {
  const int id = id_;
  WithBackend([id](Backend* b) { b->GoToOffset(id, 1); });
}

bool BrowserImpl::IsLoading() {
  std::lock_guard<std::mutex> lock(lock_);
  return stage_ != Stage::kClosed && loading_;
}

void BrowserImpl::Reload() {
  const int id = id_;
  WithBackend([id](Backend* b) { b->Reload(id, false); });
}

void BrowserImpl::ReloadIgnoreCache() {
  const int id = id_;
  WithBackend([id](Backend* b) { b->Reload(id, true); });
}

void BrowserImpl::StopLoad() {
  const int id = id_;
  WithBackend([id](Backend* b) { b->StopLoading(id); });
}

// Identity is compared by browser id only.
bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) {
  return that && that->GetIdentifier() == id_;
}

bool BrowserImpl::HasDocument() {
  std::lock_guard<std::mutex> lock(lock_);
  return stage_ != Stage::kClosed && has_document_;
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() {
  std::lock_guard<std::mutex> lock(lock_);
  if (stage_ == Stage::kClosed)
    return nullptr;
  auto it = frames_.find(main_key_);
  return it == frames_.end() ? nullptr : it->second;
}

// Falls back to the main frame when no frame is focused or the focused key is no longer
// registered; null only when closed or before any main frame exists.
CefRefPtr<CefFrame> BrowserImpl::GetFocusedFrame() {
  std::lock_guard<std::mutex> lock(lock_);
  if (stage_ == Stage::kClosed)
    return nullptr;
  auto it = frames_.find(focused_key_);
  if (it == frames_.end())
    it = frames_.find(main_key_);
  return it == frames_.end() ? nullptr : it->second;
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier) {
  std::lock_guard<std::mutex> lock(lock_);
  // A linear scan in frame order; ids are unique, so at most one frame matches.
  for (auto& frame : FramesLocked()) {
    if (frame->GetIdentifier() == identifier)
      return frame;
  }
  return nullptr;
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(const CefString& name) {
  std::lock_guard<std::mutex> lock(lock_);
  if (stage_ == Stage::kClosed)
    return nullptr;
  // The empty name is the main frame's.
  if (name.empty()) {
    auto it = frames_.find(main_key_);
    return it == frames_.end() ? nullptr : it->second;
  }
  const std::string n = name.ToString();
  for (auto& frame : FramesLocked()) {
    if (!frame->IsMain() && frame->name_ == n)
      return frame;
  }
  return nullptr;
}

size_t BrowserImpl::GetFrameCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return FramesLocked().size();
}

void BrowserImpl::GetFrameIdentifiers(std::vector<int64>& identifiers) {
  std::lock_guard<std::mutex> lock(lock_);
  identifiers.clear();
  for (auto& frame : FramesLocked())
    identifiers.push_back(frame->GetIdentifier());
}

void BrowserImpl::GetFrameNames(std::vector<CefString>& names) {
  std::lock_guard<std::mutex> lock(lock_);
  names.clear();
  for (auto& frame : FramesLocked())
    names.push_back(frame->name_);
}

// Only renderer messages are accepted. From another thread the result is true as soon as the send
// is posted, even if the renderer connection turns out to be absent when the task runs.
bool BrowserImpl::SendProcessMessage(CefProcessId target_process,
                                     CefRefPtr<CefProcessMessage> message) {
  if (target_process != PID_RENDERER || !message || !message->IsValid() ||
      stage() == Stage::kClosed) {
    return false;
  }
  // The connection is the UI thread's; the message is copied now so the
  // caller may reuse its object.
  CefRefPtr<CefProcessMessage> copy = message->Copy();
  const int id = id_;
  if (OnUi()) {
    RendererConnection* connection = GetRendererConnection();
    return connection && connection->SendProcessMessage(id, copy);
  }
  CefPostTask(TID_UI, CefCreateClosureTask([id, copy] {
                if (RendererConnection* connection = GetRendererConnection())
                  connection->SendProcessMessage(id, copy);
              }));
  return true;
}

// CefBrowserHost

CefRefPtr<CefBrowser> BrowserImpl::GetBrowser() {
  if (stage() == Stage::kClosed)
    return nullptr;
  return this;
}

// Callable from any thread; the close itself runs later on the UI thread in StartClose.
void BrowserImpl::CloseBrowser(bool force_close) {
  // Always by task, so a handler may close the browser from inside one of
  // its callbacks and still see that callback end first.
  CefRefPtr<BrowserImpl> self(this);
  CefPostTask(TID_UI, CefCreateClosureTask([self, force_close] {
                self->StartClose(force_close);
              }));
}

// Returns true only once the browser is fully closed. An open browser gets a close request and
// false; a browser already closing gets false with no new request.
bool BrowserImpl::TryCloseBrowser() {
  Stage s = stage();
  if (s == Stage::kClosed)
    return true;
  if (s == Stage::kOpen)
    CloseBrowser(false);
  return false;
}

// Only the first close of an open browser goes ahead: close_started_ and the stage check drop
// repeated calls and calls on a browser already closing or closed.
void BrowserImpl::StartClose(bool force) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stage_ != Stage::kOpen || close_started_)
      return;
    close_started_ = true;
    stage_ = Stage::kClosing;
  }
  FinishClose(false);
}

// Runs the whole close on the UI thread. The stage stays kClosing during the handler calls, so
// GetClient, GetBrowser and the frames still work inside DoClose and OnBeforeClose. It is reached
// from StartClose and also directly from OnViewCreateFailed.
void BrowserImpl::FinishClose(bool skip_do_close) {
  // The registry may hold the last reference and drops it at the end; this one keeps the object
  // alive until the method returns.
  CefRefPtr<BrowserImpl> self(this);
  CefRefPtr<CefClient> client = GetClient();
  CefRefPtr<CefLifeSpanHandler> life_span =
      client ? client->GetLifeSpanHandler() : nullptr;
  std::map<ImageDownload*, CefRefPtr<ImageDownload>> image_downloads;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stage_ == Stage::kClosed)
      return;
    stage_ = Stage::kClosing;
    // Downloads are moved out under the lock. A finishing download erases itself from the
    // now-empty member map, while this local map holds each one until all are cancelled.
    image_downloads.swap(image_downloads_);
  }
  // A windowless browser has no window for the host to close, so the close
  // goes on whatever DoClose answers.
  if (life_span && !skip_do_close)
    life_span->DoClose(this);
  if (Backend* backend = GetBackend())
    backend->CloseView(id_);
  if (RendererConnection* connection = GetRendererConnection())
    connection->BrowserDestroyed(id_);
  // Image downloads end with the browser; their callbacks run before
  // OnBeforeClose.
  for (auto& download : image_downloads)
    download.second->Cancel();
  image_downloads.clear();
  if (life_span)
    life_span->OnBeforeClose(this);
  // Frames are swapped out under the lock, but Invalidate runs outside it.
  std::map<std::string, CefRefPtr<FrameImpl>> frames;
  {
    std::lock_guard<std::mutex> lock(lock_);
    stage_ = Stage::kClosed;
    frames.swap(frames_);
    frame_order_.clear();
    client_ = nullptr;
    request_context_ = nullptr;
  }
  for (auto& frame : frames)
    frame.second->Invalidate();
  // GWLP_USERDATA is cleared before DestroyWindow so that messages during destruction no longer
  // reach this object.
  if (window_info_.window) {
    SetWindowLongPtrW(window_info_.window, GWLP_USERDATA, 0);
    DestroyWindow(window_info_.window);
  }
  // Unregistering comes last, so back-end events for this id arriving during the close still find
  // the browser, and ClientOf gives them the client until the stage becomes kClosed.
  BrowserRegistry::Get()->Remove(id_);
}

void BrowserImpl::SetFocus(bool focus) {
  SendFocusEvent(focus);
}

cef_window_handle_t BrowserImpl::GetWindowHandle() {
  if (stage() == Stage::kClosed)
    return nullptr;
  // A windowless browser reports its parent window as its handle, which is what pop-ups and
  // view-source browsers are parented to.
  return windowless_ ? parent_window_ : window_info_.window;
}

cef_window_handle_t BrowserImpl::GetOpenerWindowHandle() {
  return stage() == Stage::kClosed ? nullptr : opener_;
}

bool BrowserImpl::HasView() {
  return !windowless_ && stage() != Stage::kClosed;
}

CefRefPtr<CefClient> BrowserImpl::GetClient() {
  std::lock_guard<std::mutex> lock(lock_);
  return client_;
}

CefRefPtr<CefRequestContext> BrowserImpl::GetRequestContext() {
  std::lock_guard<std::mutex> lock(lock_);
  return request_context_;
}

double BrowserImpl::GetZoomLevel() {
  std::lock_guard<std::mutex> lock(lock_);
  return stage_ == Stage::kClosed ? 0 : zoom_level_;
}

// The level is stored at once, so GetZoomLevel returns it before the back end has applied it.
void BrowserImpl::SetZoomLevel(double zoomLevel) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stage_ == Stage::kClosed)
      return;
    zoom_level_ = zoomLevel;
  }
  const int id = id_;
  WithBackend([id, zoomLevel](Backend* b) { b->SetZoomLevel(id, zoomLevel); });
}

void BrowserImpl::RunFileDialog(FileDialogMode mode,
                                const CefString& title,
                                const CefString& default_file_path,
                                const std::vector<CefString>& accept_filters,
                                int selected_accept_filter,
                                CefRefPtr<CefRunFileDialogCallback> callback) {
  // Only the client's dialog handler can show a file dialog here; without
  // one the dialog counts as cancelled.
  CefRefPtr<BrowserImpl> self(this);
  // The whole exchange runs on the UI thread with the browser kept alive by self. The callback
  // always gets exactly one dismissal, because Answer clears cb_ after the first Continue or
  // Cancel.
  RunOnUi([=] {
    class Answer : public CefFileDialogCallback {
     public:
      explicit Answer(CefRefPtr<CefRunFileDialogCallback> cb) : cb_(cb) {}
      void Continue(int filter, const std::vector<CefString>& paths) override {
        if (cb_)
          cb_->OnFileDialogDismissed(filter, paths);
        cb_ = nullptr;
      }
      void Cancel() override {
        if (cb_)
          cb_->OnFileDialogDismissed(0, std::vector<CefString>());
        cb_ = nullptr;
      }

     private:
      CefRefPtr<CefRunFileDialogCallback> cb_;
      IMPLEMENT_REFCOUNTING(Answer);
    };
    CefRefPtr<Answer> answer = new Answer(callback);
    CefRefPtr<CefClient> client = self->GetClient();
    CefRefPtr<CefDialogHandler> handler =
        client ? client->GetDialogHandler() : nullptr;
    if (!handler || !handler->OnFileDialog(
                        self, mode, title, default_file_path, accept_filters,
                        selected_accept_filter, answer.get())) {
      // A declined or absent handler is reported as a dismissal with filter 0 and no paths.
      answer->Cancel();
    }
  });
}

// Without a callback no download starts. The finished callback first removes the download from
// image_downloads_, then reports to the caller; FinishClose cancels whatever is still registered.
void BrowserImpl::DownloadImage(const CefString& image_url,
                                bool is_favicon,
                                uint32 max_image_size,
                                bool bypass_cache,
                                CefRefPtr<CefDownloadImageCallback> callback) {
  if (!callback)
    return;
  ImageDownloadParams params;
  params.url = image_url.ToString();
  params.is_favicon = is_favicon;
  params.max_image_size = max_image_size;
  params.bypass_cache = bypass_cache;
  const CefString url = image_url;
  CefRefPtr<BrowserImpl> self(this);
  // Set before the download can answer, which is after Start.
  auto key = std::make_shared<ImageDownload*>(nullptr);
  CefRefPtr<ImageDownload> download = new ImageDownload(
      params,
      [self, key, callback, url](int status, CefRefPtr<CefImage> image) {
        {
          std::lock_guard<std::mutex> lock(self->lock_);
          self->image_downloads_.erase(*key);
        }
        callback->OnDownloadImageFinished(url, status, image);
      });
  *key = download.get();
  bool open;
  {
    // Registration and the stage check share one lock, so a download is either registered before
    // FinishClose swaps the map out or never registered at all.
    std::lock_guard<std::mutex> lock(lock_);
    open = stage_ == Stage::kOpen;
    if (open)
      image_downloads_[download.get()] = download;
  }
  if (open) {
    download->Start();
    return;
  }
  // A closed browser answers at once, though never inside this call.
  CefPostTask(TID_UI, CefCreateClosureTask([download] { download->Cancel(); }));
}

// The path is copied into done so the callback reports the same file it was asked for.
void BrowserImpl::PrintToPDF(const CefString& path,
                             const CefPdfPrintSettings& settings,
                             CefRefPtr<CefPdfPrintCallback> callback) {
  const int id = id_;
  const std::string file = path.ToString();
  // The callback always runs: with false when nothing can print.
  auto done = [file, callback](bool ok) {
    if (callback)
      callback->OnPdfPrintFinished(file, ok);
  };
  CefRefPtr<BrowserImpl> self(this);
  RunOnUi([self, id, file, settings, done] {
    Backend* backend = GetBackend();
    // Missing back end, empty path or a closing-turned-closed browser are all answered with false
    // at once.
    if (!backend || file.empty() || self->stage() == Stage::kClosed)
      return done(false);
    backend->PrintToPDF(id, file, settings, done);
  });
}

// This and the input, IME and drag methods below forward to the back end by view id through
// WithBackend, so they are silently dropped when the browser is closed or no back end exists.
void BrowserImpl::Find(int identifier,
                       const CefString& searchText,
                       bool forward,
                       bool matchCase,
                       bool findNext) {
  const int id = id_;
  WithBackend([=](Backend* b) {
    b->Find(id, identifier, searchText, forward, matchCase, findNext);
  });
}

void BrowserImpl::StopFinding(bool clearSelection) {
  const int id = id_;
  WithBackend([=](Backend* b) { b->StopFinding(id, clearSelection); });
}

void BrowserImpl::ShowDevTools(const CefWindowInfo& windowInfo,
                               CefRefPtr<CefClient> client,
                               const CefBrowserSettings& settings,
                               const CefPoint& inspect_element_at) {
  fprintf(stderr, "engine: developer tools are not available\n");
}

void BrowserImpl::CloseDevTools() {}

// Returns without any call when visitor is null.
void BrowserImpl::GetNavigationEntries(
    CefRefPtr<CefNavigationEntryVisitor> visitor,
    bool current_only) {
  if (!visitor)
    return;
  // The back end keeps the list (URLs, titles, transitions); the core adds
  // what it saw of each load.
  CefRefPtr<BrowserImpl> self(this);
  RunOnUi([self, visitor, current_only] {
    Backend* backend = GetBackend();
    if (!backend) {
      self->VisitHistory(visitor, current_only, BackendHistory());
      return;
    }
    // The history arrives asynchronously; it is visited only if the browser has not closed in the
    // meantime.
    backend->GetHistory(
        self->id_, [self, visitor, current_only](const BackendHistory& h) {
          if (self->stage() != Stage::kClosed)
            self->VisitHistory(visitor, current_only, h);
        });
  });
}

// Merges the back end's list with the local load records. When the list is unknown, empty or its
// current index is out of range, the visitor gets at most the visible entry as the single entry
// (index 0 of 1).
void BrowserImpl::VisitHistory(CefRefPtr<CefNavigationEntryVisitor> visitor,
                               bool current_only,
                               const BackendHistory& history) {
  const int count = static_cast<int>(history.entries.size());
  if (!history.known || count == 0 || history.current_index < 0 ||
      history.current_index >= count) {
    CefRefPtr<CefNavigationEntry> entry = GetVisibleNavigationEntry();
    if (entry && entry->IsValid())
      visitor->Visit(entry, true, 0, 1);
    return;
  }
  if (current_only) {
    visitor->Visit(MakeNavigationEntry(history.entries[history.current_index]),
                   true, 0, 1);
    return;
  }
  // Example: three entries with current index 1 give Visit(e0,false,0,3), Visit(e1,true,1,3),
  // Visit(e2,false,2,3); a visitor returning false stops the walk early.
  for (int i = 0; i < count; ++i) {
    if (!visitor->Visit(MakeNavigationEntry(history.entries[i]),
                        i == history.current_index, i, count)) {
      break;
    }
  }
}

// Records a main-frame navigation request for later history entries. A URL requested again has its
// record reset, losing any old status and certificate, and takes the newest sequence number.
void BrowserImpl::NoteMainRequest(const std::string& url, bool has_post_data) {
  // History holds a few dozen entries; records of URLs long gone are
  // dropped oldest first so a page that navigates forever stays bounded.
  constexpr size_t kMaxLoadRecords = 200;
  std::lock_guard<std::mutex> lock(lock_);
  LoadRecord& record = load_records_[url];
  record = LoadRecord();
  record.has_post_data = has_post_data;
  record.sequence = ++next_load_record_;
  // The record just written has the highest sequence, so it is never the one evicted. The 201st
  // distinct URL removes the one with the lowest sequence and brings the count back to 200.
  if (load_records_.size() > kMaxLoadRecords) {
    auto oldest = load_records_.begin();
    for (auto it = load_records_.begin(); it != load_records_.end(); ++it) {
      if (it->second.sequence < oldest->second.sequence)
        oldest = it;
    }
    load_records_.erase(oldest);
  }
}

// Only a URL already recorded by NoteMainRequest gets the certificate; an acceptance for an
// unrecorded URL is ignored.
void BrowserImpl::NoteCertificateAccepted(const std::string& url,
                                          CefRefPtr<CefSSLInfo> ssl_info) {
  if (!ssl_info)
    return;
  std::lock_guard<std::mutex> lock(lock_);
  auto it = load_records_.find(url);
  if (it == load_records_.end())
    return;
  it->second.cert_status = ssl_info->GetCertStatus();
  it->second.certificate = ssl_info->GetX509Certificate();
}

// Creates a record if none exists. A record made here has sequence 0 until it is given the next
// number, so it takes part in eviction by age like any other.
void BrowserImpl::NoteMainLoadEnd(const std::string& url, int http_status) {
  std::lock_guard<std::mutex> lock(lock_);
  LoadRecord& record = load_records_[url];
  if (record.sequence == 0)
    record.sequence = ++next_load_record_;
  record.http_status = http_status;
  record.completion_time = CefTimeNow();
}

// static
CefRefPtr<CefSSLStatus> BrowserImpl::SslStatusFor(const std::string& url,
                                                  const LoadRecord& record) {
  // Only https: and wss: URLs report a secure connection, with the status and certificate saved
  // when a certificate error was accepted. std::string::compare handles URLs shorter than the
  // prefix.
  const bool secure = url.compare(0, 6, "https:") == 0 ||
                      url.compare(0, 4, "wss:") == 0;
  if (!secure) {
    return CreateSSLStatus(false, CERT_STATUS_NONE,
                           SSL_CONNECTION_VERSION_UNKNOWN,
                           SSL_CONTENT_NORMAL_CONTENT, nullptr);
  }
  return CreateSSLStatus(true, record.cert_status,
                         SSL_CONNECTION_VERSION_UNKNOWN,
                         SSL_CONTENT_NORMAL_CONTENT, record.certificate);
}

// The record is copied under the lock and the entry built outside it. A URL with no record gets a
// default LoadRecord: no post data, no completion time, and the default status.
CefRefPtr<CefNavigationEntry> BrowserImpl::MakeNavigationEntry(
    const BackendHistoryEntry& entry) {
  NavigationEntryValues values;
  values.url = entry.url;
  values.display_url = entry.url;
  // An empty original URL falls back to the entry's URL.
  values.original_url =
      entry.original_url.empty() ? entry.url : entry.original_url;
  values.title = entry.title;
  values.transition_type = entry.transition_type;
  LoadRecord record;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = load_records_.find(entry.url);
    if (it != load_records_.end())
      record = it->second;
  }
  values.has_post_data = record.has_post_data;
  values.completion_time = record.completion_time;
  values.http_status_code = record.http_status;
  return CreateNavigationEntry(values, SslStatusFor(entry.url, record));
}

void BrowserImpl::SetMouseCursorChangeDisabled(bool disabled) {
  std::lock_guard<std::mutex> lock(lock_);
  cursor_change_disabled_ = disabled;
}

bool BrowserImpl::IsMouseCursorChangeDisabled() {
  return cursor_change_disabled();
}

// Spell checking is not offered here: IsSpellCheckEnabled reports false and the dictionary methods
// do nothing.
void BrowserImpl::ReplaceMisspelling(const CefString& word) {}

void BrowserImpl::AddWordToDictionary(const CefString& word) {}

// Called by the host and by the native window's WM_SIZE, from any thread; the geometry is always
// read on the UI thread.
void BrowserImpl::WasResized() {
  CefRefPtr<BrowserImpl> self(this);
  RunOnUi([self] { self->UpdateViewGeometry(); });
}

void BrowserImpl::WasHidden(bool hidden) {
  const int id = id_;
  WithBackend([id, hidden](Backend* b) { b->SetHidden(id, hidden); });
}

void BrowserImpl::NotifyScreenInfoChanged() {
  CefRefPtr<BrowserImpl> self(this);
  RunOnUi([self] { self->UpdateViewGeometry(); });
}

void BrowserImpl::Invalidate(PaintElementType type) {
  const int id = id_;
  WithBackend([id, type](Backend* b) { b->Invalidate(id, type); });
}

// The key handler runs on the UI thread. With its OnPreKeyEvent returning true, the key never
// reaches the page and OnKeyEvent is not called.
void BrowserImpl::SendKeyEvent(const CefKeyEvent& key_event) {
  CefRefPtr<BrowserImpl> self(this);
  WithBackend([self, key_event](Backend* b) {
    CefKeyEvent event = key_event;
    // The page's own focus report says it, unless the caller already did.
    if (FocusedNodeEditable(self->id_))
      event.focus_on_editable_field = 1;
    CefRefPtr<CefClient> client = self->GetClient();
    CefRefPtr<CefKeyboardHandler> handler =
        client ? client->GetKeyboardHandler() : nullptr;
    // The program sees the key before the page and may keep it; the page
    // does not report back whether it used a key, so the program then sees
    // it again as unhandled, as with a page that ignores it.
    bool is_shortcut = false;
    if (handler &&
        handler->OnPreKeyEvent(self.get(), event, nullptr, &is_shortcut)) {
      return;
    }
    b->SendKey(self->id_, event);
    // The post-page OnKeyEvent is skipped if the handler's earlier callback began closing the
    // browser.
    if (handler && self->stage() == Stage::kOpen)
      handler->OnKeyEvent(self.get(), event, nullptr);
  });
}

void BrowserImpl::SendMouseClickEvent(const CefMouseEvent& event,
                                      MouseButtonType type,
                                      bool mouseUp,
                                      int clickCount) {
  const int id = id_;
  WithBackend([=](Backend* b) {
    b->SendMouseClick(id, event, type, mouseUp, clickCount);
  });
}

void BrowserImpl::SendMouseMoveEvent(const CefMouseEvent& event,
                                     bool mouseLeave) {
  const int id = id_;
  WithBackend([=](Backend* b) { b->SendMouseMove(id, event, mouseLeave); });
}

void BrowserImpl::SendMouseWheelEvent(const CefMouseEvent& event,
                                      int deltaX,
                                      int deltaY) {
  const int id = id_;
  WithBackend(
      [=](Backend* b) { b->SendMouseWheel(id, event, deltaX, deltaY); });
}

void BrowserImpl::SendFocusEvent(bool setFocus) {
  const int id = id_;
  WithBackend([=](Backend* b) { b->SendFocus(id, setFocus); });
}

void BrowserImpl::SendCaptureLostEvent() {
  const int id = id_;
  WithBackend([=](Backend* b) { b->SendCaptureLost(id); });
}

int BrowserImpl::GetWindowlessFrameRate() {
  std::lock_guard<std::mutex> lock(lock_);
  return stage_ == Stage::kClosed ? 0 : frame_rate_;
}

// Clamped to 1–60, so 0 becomes 1 and 120 becomes 60; the stored value is what
// GetWindowlessFrameRate reports.
void BrowserImpl::SetWindowlessFrameRate(int frame_rate) {
  frame_rate = std::max(1, std::min(60, frame_rate));
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stage_ == Stage::kClosed)
      return;
    frame_rate_ = frame_rate;
  }
  const int id = id_;
  WithBackend([=](Backend* b) { b->SetFrameRate(id, frame_rate); });
}

void BrowserImpl::ImeSetComposition(
    const CefString& text,
    const std::vector<CefCompositionUnderline>& underlines,
    const CefRange& replacement_range,
    const CefRange& selection_range) {
  const int id = id_;
  WithBackend([=](Backend* b) {
    b->ImeSetComposition(id, text, underlines, replacement_range,
                         selection_range);
  });
}

void BrowserImpl::ImeCommitText(const CefString& text,
                                const CefRange& replacement_range,
                                int relative_cursor_pos) {
  const int id = id_;
  WithBackend([=](Backend* b) {
    b->ImeCommitText(id, text, replacement_range, relative_cursor_pos);
  });
}

void BrowserImpl::ImeFinishComposingText(bool keep_selection) {
  const int id = id_;
  WithBackend(
      [=](Backend* b) { b->ImeFinishComposingText(id, keep_selection); });
}

void BrowserImpl::ImeCancelComposition() {
  const int id = id_;
  WithBackend([=](Backend* b) { b->ImeCancelComposition(id); });
}

void BrowserImpl::DragTargetDragEnter(CefRefPtr<CefDragData> drag_data,
                                      const CefMouseEvent& event,
                                      DragOperationsMask allowed_ops) {
  const int id = id_;
  WithBackend([=](Backend* b) {
    b->DragTargetEnter(id, drag_data, event, allowed_ops);
  });
}

void BrowserImpl::DragTargetDragOver(const CefMouseEvent& event,
                                     DragOperationsMask allowed_ops) {
  const int id = id_;
  WithBackend([=](Backend* b) { b->DragTargetOver(id, event, allowed_ops); });
}

void BrowserImpl::DragTargetDragLeave() {
  const int id = id_;
  WithBackend([=](Backend* b) { b->DragTargetLeave(id); });
}

void BrowserImpl::DragTargetDrop(const CefMouseEvent& event) {
  const int id = id_;
  WithBackend([=](Backend* b) { b->DragTargetDrop(id, event); });
}

void BrowserImpl::DragSourceEndedAt(int x, int y, DragOperationsMask op) {
  const int id = id_;
  WithBackend([=](Backend* b) { b->DragSourceEndedAt(id, x, y, op); });
}

void BrowserImpl::DragSourceSystemDragEnded() {
  const int id = id_;
  WithBackend([=](Backend* b) { b->DragSourceSystemDragEnded(id); });
}

// Built from the main frame's current URL, the browser's title and the main frame's last load
// status, plus the load record for that URL. Returns null when closed, before the main document
// exists, or without a main frame.
CefRefPtr<CefNavigationEntry> BrowserImpl::GetVisibleNavigationEntry() {
  NavigationEntryValues values;
  LoadRecord record;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stage_ == Stage::kClosed || !has_document_)
      return nullptr;
    auto main = frames_.find(main_key_);
    if (main == frames_.end())
      return nullptr;
    values.url = main->second->url_;
    values.title = title_;
    values.http_status_code = main_status_;
    auto it = load_records_.find(values.url.ToString());
    if (it != load_records_.end())
      record = it->second;
  }
  values.display_url = values.url;
  values.original_url = values.url;
  values.has_post_data = record.has_post_data;
  values.completion_time = record.completion_time;
  return CreateNavigationEntry(values,
                               SslStatusFor(values.url.ToString(), record));
}

// ---------------------------------------------------------------------------
// BrowserRegistry

BrowserRegistry* BrowserRegistry::Get() {
  // Created on first use and never deleted, so it stays usable from tasks and threads that run
  // during process shutdown.
  static BrowserRegistry* registry = new BrowserRegistry;
  return registry;
}

int BrowserRegistry::NextBrowserId() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids come from one counter under mutex_, so concurrent creations get distinct ids.
  return next_id_++;
}

void BrowserRegistry::Add(CefRefPtr<BrowserImpl> browser) {
  std::lock_guard<std::mutex> lock(mutex_);
  browsers_[browser->GetIdentifier()] = browser;
}

void BrowserRegistry::Remove(int id) {
  // Declared before the lock guard, so it is destroyed after the guard: the possibly last
  // reference to the browser is released only once mutex_ is unlocked.
  CefRefPtr<BrowserImpl> gone;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = browsers_.find(id);
  if (it != browsers_.end()) {
    gone = it->second;
    browsers_.erase(it);
  }
}

CefRefPtr<BrowserImpl> BrowserRegistry::Find(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = browsers_.find(id);
  return it == browsers_.end() ? nullptr : it->second;
}

// Returns a snapshot, so callers can iterate, or close browsers, without holding mutex_.
std::vector<CefRefPtr<BrowserImpl>> BrowserRegistry::All() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CefRefPtr<BrowserImpl>> out;
  for (auto& b : browsers_)
    out.push_back(b.second);
  return out;
}

// Creates a browser on the UI thread, or returns null off it or without a back end. Order matters:
// registry entry, native window, placeholder main frame, back-end view (new or resolved pop-up),
// renderer notice, then OnAfterCreated, so every back-end event can already find the browser by
// id.
CefRefPtr<BrowserImpl> BrowserRegistry::CreateOnUi(
    const CefWindowInfo& window_info,
    CefRefPtr<CefClient> client,
    const CefString& url,
    const CefBrowserSettings& settings,
    CefRefPtr<CefRequestContext> context,
    bool is_popup,
    cef_window_handle_t opener,
    int opener_view_id,
    int popup_id) {
  if (!OnUi() || !GetBackend())
    return nullptr;
  // A browser with no request context gets the global one, so GetRequestContext is non-null until
  // close.
  if (!context)
    context = CefRequestContext::GetGlobalContext();
  const int id = NextBrowserId();
  CefRefPtr<BrowserImpl> browser = new BrowserImpl(
      id, window_info, client, settings, context, is_popup, opener);
  Add(browser);
  if (!window_info.windowless_rendering_enabled) {
    // A windowed browser gets its own child (or pop-up) window at once, so
    // the host can place it as soon as OnAfterCreated hands it over.
    HWND hwnd = CreateBrowserWindow(window_info);
    // A window that cannot be created is only logged; the browser still goes on, with a null
    // window handle.
    if (hwnd) {
      browser->set_window(hwnd);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(browser.get()));
    } else {
      fprintf(stderr, "engine: cannot create the browser's window\n");
    }
  }
  // The main frame exists from the start (about:blank) under a placeholder
  // key until the back end names it.
  browser->FrameForKey("initial-main", "", true);

  BackendViewParams params;
  browser->FillViewParams(&params);
  params.opener_view_id = opener_view_id;
  params.url = url.ToString();
  // A non-zero popup_id answers the back end's pending pop-up request for the opener; otherwise a
  // new view is created.
  if (popup_id)
    GetBackend()->ResolvePopup(opener_view_id, popup_id, true, params);
  else
    GetBackend()->CreateView(params);

  if (RendererConnection* connection = GetRendererConnection()) {
    RendererBrowserInfo info;
    info.browser_id = id;
    info.is_popup = is_popup;
    connection->BrowserCreated(info);
  }
  if (client) {
    if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler())
      handler->OnAfterCreated(browser.get());
  }
  return browser;
}

void BrowserRegistry::OnViewCreated(int view_id) {}

// The browser is closed without DoClose first being asked through StartClose, but with the same
// handler order as a normal close.
void BrowserRegistry::OnViewCreateFailed(int view_id) {
  if (CefRefPtr<BrowserImpl> browser = Find(view_id))
    browser->FinishClose(false);
}

namespace {

// The client of an open browser, or null.
CefRefPtr<CefClient> ClientOf(CefRefPtr<BrowserImpl> browser) {
  // Most events below are gated on this. During kClosing it still returns the client, so events
  // arriving mid-close still reach the handlers.
  if (!browser || browser->stage() == BrowserImpl::Stage::kClosed)
    return nullptr;
  return browser->GetClient();
}

// Sends the full frame list, never a delta, after each frame change.
void NotifyFramesToRenderer(CefRefPtr<BrowserImpl> browser) {
  RendererConnection* connection = GetRendererConnection();
  if (!connection)
    return;
  std::vector<RendererFrameInfo> frames;
  CollectRendererFrames(browser.get(), &frames);
  connection->FramesUpdated(browser->GetIdentifier(), frames);
}

}  // namespace

// Uses only the public CefBrowser calls, each taking the browser's lock on its own. A frame
// removed between listing ids and fetching it is skipped.
void CollectRendererFrames(CefRefPtr<CefBrowser> browser,
                           std::vector<RendererFrameInfo>* frames) {
  std::vector<int64> ids;
  browser->GetFrameIdentifiers(ids);
  for (int64 id : ids) {
    CefRefPtr<CefFrame> frame = browser->GetFrame(id);
    if (!frame)
      continue;
    RendererFrameInfo info;
    info.frame_id = id;
    CefRefPtr<CefFrame> parent = frame->GetParent();
    info.parent_id = parent ? parent->GetIdentifier() : 0;
    info.is_main = frame->IsMain();
    info.name = frame->GetName().ToString();
    info.url = frame->GetURL().ToString();
    frames->push_back(info);
  }
}

// The browser's state is stored before the renderer and the load handler hear of it, so a handler
// calling CanGoBack sees the new values.
void BrowserRegistry::OnLoadingStateChanged(int view_id,
                                            bool loading,
                                            bool can_go_back,
                                            bool can_go_forward) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  browser->SetLoadingState(loading, can_go_back, can_go_forward);
  if (RendererConnection* connection = GetRendererConnection())
    connection->LoadingStateChanged(view_id, loading, can_go_back,
                                    can_go_forward);
  if (CefRefPtr<CefLoadHandler> handler = client->GetLoadHandler())
    handler->OnLoadingStateChange(browser.get(), loading, can_go_back,
                                  can_go_forward);
}

void BrowserRegistry::OnFrameNavigated(int view_id,
                                       const BackendFrame& frame,
                                       bool same_document) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  // A navigation creates the frame on first sight, with its parent resolved by key.
  CefRefPtr<FrameImpl> f =
      browser->FrameForKey(frame.key, frame.parent_key, true);
  if (!f)
    return;
  {
    std::lock_guard<std::mutex> lock(browser->lock_);
    f->set_url(frame.url);
    // A same-document navigation keeps the frame's name and is reported only as an address change,
    // with no OnLoadStart.
    if (!same_document)
      f->set_name(frame.name);
  }
  if (f->IsMain() && !same_document)
    browser->SetMainCommitted();
  NotifyFramesToRenderer(browser);
  if (!same_document) {
    if (CefRefPtr<CefLoadHandler> handler = client->GetLoadHandler())
      handler->OnLoadStart(browser.get(), f.get());
  }
  if (CefRefPtr<CefDisplayHandler> handler = client->GetDisplayHandler())
    handler->OnAddressChange(browser.get(), f.get(), frame.url);
}

// Detach events for the main frame or an unknown key change nothing, but the renderer still gets a
// fresh frame list.
void BrowserRegistry::OnFrameDetached(int view_id,
                                      const std::string& frame_key) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  if (!ClientOf(browser))
    return;
  browser->RemoveFrame(frame_key);
  NotifyFramesToRenderer(browser);
}

void BrowserRegistry::OnFrameLoadEnd(int view_id,
                                     const std::string& frame_key,
                                     int http_status) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  // Looked up without creating, so a load end for a frame never seen is dropped.
  CefRefPtr<FrameImpl> frame = browser->FrameForKey(frame_key, "", false);
  if (!frame)
    return;
  // Only main-frame load ends update the status and the load record that navigation entries read.
  if (frame->IsMain()) {
    browser->SetMainStatus(http_status);
    browser->NoteMainLoadEnd(frame->GetURL().ToString(), http_status);
  }
  if (CefRefPtr<CefLoadHandler> handler = client->GetLoadHandler())
    handler->OnLoadEnd(browser.get(), frame.get(), http_status);
}

void BrowserRegistry::OnFrameLoadError(int view_id,
                                       const BackendFrame& frame,
                                       cef_errorcode_t error,
                                       const std::string& error_text,
                                       const std::string& url) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  // A load error, unlike a load end, creates the frame if needed, so the handler always gets a
  // frame object.
  CefRefPtr<FrameImpl> f =
      browser->FrameForKey(frame.key, frame.parent_key, true);
  if (!f)
    return;
  if (CefRefPtr<CefLoadHandler> handler = client->GetLoadHandler())
    handler->OnLoadError(browser.get(), f.get(), error, error_text, url);
}

void BrowserRegistry::OnTitleChanged(int view_id, const std::string& title) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  browser->SetTitle(title);
  if (CefRefPtr<CefDisplayHandler> handler = client->GetDisplayHandler())
    handler->OnTitleChange(browser.get(), title);
}

void BrowserRegistry::OnFaviconURLChanged(
    int view_id,
    const std::vector<std::string>& icon_urls) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  if (CefRefPtr<CefDisplayHandler> handler = client->GetDisplayHandler()) {
    const std::vector<CefString> urls(icon_urls.begin(), icon_urls.end());
    handler->OnFaviconURLChange(browser.get(), urls);
  }
}

// Not gated on the client: focus is stored for any registered browser, even while it closes.
void BrowserRegistry::OnFocusedFrameChanged(int view_id,
                                            const std::string& frame_key) {
  if (CefRefPtr<BrowserImpl> browser = Find(view_id))
    browser->SetFocusedFrame(frame_key);
}

void BrowserRegistry::OnPaint(int view_id,
                              cef_paint_element_type_t type,
                              const std::vector<CefRect>& dirty_rects,
                              const void* buffer,
                              int width,
                              int height) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  if (CefRefPtr<CefRenderHandler> handler = client->GetRenderHandler())
    handler->OnPaint(browser.get(), type, dirty_rects, buffer, width, height);
}

// Suppressed entirely while the host disabled cursor changes. Only the hand and I-beam types get
// their own system cursor; every other type is shown as the arrow.
void BrowserRegistry::OnCursorChanged(int view_id, cef_cursor_type_t type) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client || browser->cursor_change_disabled())
    return;
  if (CefRefPtr<CefRenderHandler> handler = client->GetRenderHandler()) {
    HCURSOR cursor = LoadCursorW(nullptr, type == CT_HAND    ? IDC_HAND
                                          : type == CT_IBEAM ? IDC_IBEAM
                                                             : IDC_ARROW);
    handler->OnCursorChange(browser.get(), cursor, type, CefCursorInfo());
  }
}

void BrowserRegistry::OnRendererGone(int view_id,
                                     cef_termination_status_t status) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  if (CefRefPtr<CefRequestHandler> handler = client->GetRequestHandler())
    handler->OnRenderProcessTerminated(browser.get(), status);
}

// The back end always gets exactly one answer for the pop-up: a refusal when there is no open
// opener or client, when the handler cancels, or when the opener closes during OnBeforePopup;
// otherwise CreateOnUi resolves it with the new view.
void BrowserRegistry::OnPopupRequested(
    int view_id,
    int popup_id,
    const std::string& frame_key,
    const std::string& target_url,
    const std::string& target_name,
    cef_window_open_disposition_t disposition,
    bool user_gesture,
    const CefPopupFeatures& features) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  Backend* backend = GetBackend();
  if (!backend)
    return;
  if (!client) {
    backend->ResolvePopup(view_id, popup_id, false, BackendViewParams());
    return;
  }
  // The requesting frame is looked up without creating; an unknown key falls back to the main
  // frame.
  CefRefPtr<FrameImpl> frame = browser->FrameForKey(frame_key, "", false);
  CefRefPtr<CefFrame> opener_frame =
      frame ? CefRefPtr<CefFrame>(frame.get()) : browser->GetMainFrame();
  // The pop-up starts as a copy of its opener: windowless under the same
  // parent, same client and settings.
  CefWindowInfo window_info;
  if (browser->IsWindowRenderingDisabled())
    window_info.SetAsWindowless(browser->GetWindowHandle());
  else
    window_info.SetAsPopup(browser->GetWindowHandle(), target_name);
  CefRefPtr<CefClient> popup_client = client;
  CefBrowserSettings settings;
  bool no_javascript_access = false;
  bool cancel = false;
  // The handler may rewrite window_info, popup_client and settings; the rewritten values are what
  // the pop-up is created with.
  if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler()) {
    cancel = handler->OnBeforePopup(browser.get(), opener_frame, target_url,
                                    target_name, disposition, user_gesture,
                                    features, window_info, popup_client,
                                    settings, &no_javascript_access);
  }
  if (cancel || browser->stage() != BrowserImpl::Stage::kOpen) {
    backend->ResolvePopup(view_id, popup_id, false, BackendViewParams());
    return;
  }
  CreateOnUi(window_info, popup_client, target_url, settings,
             browser->GetRequestContext(), true, browser->GetWindowHandle(),
             view_id, popup_id);
}

// Unlike the other events, this one is not gated on ClientOf: the back end's dialog must always
// get an answer, so a missing browser, client or handler still reaches the Continue(false) at the
// end.
void BrowserRegistry::OnJavaScriptDialog(int view_id,
                                         int dialog_id,
                                         const std::string& origin_url,
                                         cef_jsdialog_type_t type,
                                         const std::string& message,
                                         const std::string& default_prompt) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  CefRefPtr<JSDialogCallbackImpl> callback =
      new JSDialogCallbackImpl(view_id, dialog_id);
  CefRefPtr<CefJSDialogHandler> handler =
      client ? client->GetJSDialogHandler() : nullptr;
  bool suppress = false;
  if (handler &&
      handler->OnJSDialog(browser.get(), origin_url, type, message,
                          default_prompt, callback.get(), suppress)) {
    return;  // The handler answers through |callback|.
  }
  // No dialog of our own for a windowless page: it counts as dismissed.
  callback->Continue(false, CefString());
}

void BrowserRegistry::OnConsoleMessage(int view_id,
                                       const std::string& message,
                                       const std::string& source,
                                       int line) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  if (CefRefPtr<CefDisplayHandler> handler = client->GetDisplayHandler())
    handler->OnConsoleMessage(browser.get(), message, source, line);
}

void BrowserRegistry::OnFindResult(int view_id,
                                   int identifier,
                                   int count,
                                   const CefRect& selection,
                                   int active_match,
                                   bool final_update) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  if (CefRefPtr<CefFindHandler> handler = client->GetFindHandler()) {
    handler->OnFindResult(browser.get(), identifier, count, selection,
                          active_match, final_update);
  }
}

// Returns true only when the render handler accepts and starts the drag; without client, data or
// handler the drag is refused.
bool BrowserRegistry::OnStartDragging(int view_id,
                                      CefRefPtr<CefDragData> data,
                                      cef_drag_operations_mask_t allowed,
                                      int x,
                                      int y) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client || !data)
    return false;
  CefRefPtr<CefRenderHandler> handler = client->GetRenderHandler();
  return handler && handler->StartDragging(browser.get(), data, allowed, x, y);
}

void BrowserRegistry::OnDragOperationChanged(
    int view_id,
    cef_drag_operations_mask_t operation) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  if (CefRefPtr<CefRenderHandler> handler = client->GetRenderHandler())
    handler->UpdateDragCursor(browser.get(), operation);
}

void BrowserRegistry::OnImeCompositionRangeChanged(
    int view_id,
    const CefRange& range,
    const std::vector<CefRect>& character_bounds) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  if (CefRefPtr<CefRenderHandler> handler = client->GetRenderHandler()) {
    handler->OnImeCompositionRangeChanged(browser.get(), range,
                                          character_bounds);
  }
}

namespace {

// A fixed snapshot of the back end's menu description for handlers. The unfiltered link equals the
// link, the charset is always UTF-8, and title, media state, misspelling and spelling suggestions
// are always empty.
class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  explicit ContextMenuParamsImpl(const BackendContextMenu& menu)
      : menu_(menu) {}

  int GetXCoord() override { return menu_.x; }
  int GetYCoord() override { return menu_.y; }
  TypeFlags GetTypeFlags() override {
    return static_cast<TypeFlags>(menu_.type_flags);
  }
  CefString GetLinkUrl() override { return menu_.link_url; }
  CefString GetUnfilteredLinkUrl() override { return menu_.link_url; }
  CefString GetSourceUrl() override { return menu_.source_url; }
  bool HasImageContents() override {
    return menu_.media_type == CM_MEDIATYPE_IMAGE;
  }
  CefString GetTitleText() override { return CefString(); }
  CefString GetPageUrl() override { return menu_.page_url; }
  CefString GetFrameUrl() override { return menu_.frame_url; }
  CefString GetFrameCharset() override { return "UTF-8"; }
  MediaType GetMediaType() override {
    return static_cast<MediaType>(menu_.media_type);
  }
  MediaStateFlags GetMediaStateFlags() override { return CM_MEDIAFLAG_NONE; }
  CefString GetSelectionText() override { return menu_.selection_text; }
  CefString GetMisspelledWord() override { return CefString(); }
  bool GetDictionarySuggestions(std::vector<CefString>& suggestions) override {
    suggestions.clear();
    return false;
  }
  bool IsEditable() override { return menu_.is_editable; }
  bool IsSpellCheckEnabled() override { return false; }
  EditStateFlags GetEditStateFlags() override {
    return static_cast<EditStateFlags>(menu_.edit_flags);
  }
  bool IsCustomMenu() override { return false; }
  bool IsPepperMenu() override { return false; }

 private:
  const BackendContextMenu menu_;
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

// The engine's own commands, for a chosen item no handler took.
void RunDefaultMenuCommand(CefRefPtr<BrowserImpl> browser,
                           CefRefPtr<CefFrame> frame,
                           int command_id) {
  switch (command_id) {
    case MENU_ID_BACK:
      browser->GoBack();
      break;
    case MENU_ID_FORWARD:
      browser->GoForward();
      break;
    case MENU_ID_RELOAD:
      browser->Reload();
      break;
    case MENU_ID_RELOAD_NOCACHE:
      browser->ReloadIgnoreCache();
      break;
    case MENU_ID_STOPLOAD:
      browser->StopLoad();
      break;
    case MENU_ID_UNDO:
      frame->Undo();
      break;
    case MENU_ID_REDO:
      frame->Redo();
      break;
    case MENU_ID_CUT:
      frame->Cut();
      break;
    case MENU_ID_COPY:
      frame->Copy();
      break;
    case MENU_ID_PASTE:
      frame->Paste();
      break;
    case MENU_ID_DELETE:
      frame->Delete();
      break;
    case MENU_ID_SELECT_ALL:
      frame->SelectAll();
      break;
    case MENU_ID_VIEW_SOURCE:
      frame->ViewSource();
      break;
    default:
      break;
  }
}

// Carries the choice of a menu the program runs itself; UI thread.
class RunContextMenuCallbackImpl : public CefRunContextMenuCallback {
 public:
  RunContextMenuCallbackImpl(CefRefPtr<BrowserImpl> browser,
                             CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params)
      : browser_(browser), frame_(frame), params_(params) {}

  // Continue and Cancel share Finish, and done_ lets only the first of them, once, have any
  // effect.
  void Continue(int command_id, EventFlags event_flags) override {
    Finish(true, command_id, event_flags);
  }
  void Cancel() override { Finish(false, 0, EVENTFLAG_NONE); }

 private:
  void Finish(bool chosen, int command_id, EventFlags flags) {
    if (done_.exchange(true))
      return;
    CefRefPtr<BrowserImpl> browser = browser_;
    CefRefPtr<CefFrame> frame = frame_;
    CefRefPtr<CefContextMenuParams> params = params_;
    // Runs on the UI thread with its own copies of the references. A chosen command goes first to
    // the handler; only if it declines does the default command run. The handler always hears of
    // the dismissal afterwards, unless the browser is no longer open.
    auto finish = [=] {
      if (browser->stage() != BrowserImpl::Stage::kOpen)
        return;
      CefRefPtr<CefClient> client = browser->GetClient();
      CefRefPtr<CefContextMenuHandler> handler =
          client ? client->GetContextMenuHandler() : nullptr;
      if (chosen &&
          !(handler && handler->OnContextMenuCommand(
                           browser.get(), frame, params, command_id, flags))) {
        RunDefaultMenuCommand(browser, frame, command_id);
      }
      if (handler)
        handler->OnContextMenuDismissed(browser.get(), frame);
    };
    if (CefCurrentlyOn(TID_UI))
      finish();
    else
      CefPostTask(TID_UI, CefCreateClosureTask(finish));
  }

  CefRefPtr<BrowserImpl> browser_;
  CefRefPtr<CefFrame> frame_;
  CefRefPtr<CefContextMenuParams> params_;
  std::atomic<bool> done_{false};
  IMPLEMENT_REFCOUNTING(RunContextMenuCallbackImpl);
};

}  // namespace

// Returns the application's resource-bundle text for the id, or fallback when there is no
// application, no handler, or the handler declines that id.
CefString LocalizedString(int string_id, const char* fallback) {
  CefRefPtr<CefApp> app = GetApp();
  CefRefPtr<CefResourceBundleHandler> handler =
      app ? app->GetResourceBundleHandler() : nullptr;
  CefString text;
  if (handler && handler->GetLocalizedString(string_id, text))
    return text;
  return CefString(fallback);
}

void BrowserRegistry::OnContextMenuRequested(int view_id,
                                             const BackendContextMenu& menu) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return;
  // An unknown frame key falls back to the main frame, so handlers always get a frame while one
  // exists.
  CefRefPtr<CefFrame> frame = browser->FrameForKey(menu.frame_key, "", false);
  if (!frame)
    frame = browser->GetMainFrame();
  CefRefPtr<CefContextMenuParams> params = new ContextMenuParamsImpl(menu);

  // The engine's default items for what was clicked; the program's resource
  // bundle handler may word them (string id = command id).
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  auto add = [&model](int command_id, const char* label) {
    model->AddItem(command_id, LocalizedString(command_id, label));
  };
  // Three menus: editing commands for an editable field, Copy alone for a selection, otherwise
  // navigation items. Back and Forward are enabled from the state at the moment the menu is built.
  if (menu.is_editable) {
    add(MENU_ID_UNDO, "&Undo");
    add(MENU_ID_REDO, "&Redo");
    model->AddSeparator();
    add(MENU_ID_CUT, "Cu&t");
    add(MENU_ID_COPY, "&Copy");
    add(MENU_ID_PASTE, "&Paste");
    add(MENU_ID_DELETE, "&Delete");
    model->AddSeparator();
    add(MENU_ID_SELECT_ALL, "Select &All");
  } else if (!menu.selection_text.empty()) {
    add(MENU_ID_COPY, "&Copy");
  } else {
    add(MENU_ID_BACK, "&Back");
    model->SetEnabled(MENU_ID_BACK, browser->CanGoBack());
    add(MENU_ID_FORWARD, "&Forward");
    model->SetEnabled(MENU_ID_FORWARD, browser->CanGoForward());
    model->AddSeparator();
    add(MENU_ID_PRINT, "&Print...");
    add(MENU_ID_VIEW_SOURCE, "View s&ource");
  }

  CefRefPtr<CefContextMenuHandler> handler = client->GetContextMenuHandler();
  if (handler)
    handler->OnBeforeContextMenu(browser.get(), frame, params, model);
  // An emptied model means no menu at all.
  if (model->GetCount() == 0)
    return;
  // From here the menu always ends through the callback: the program's own RunContextMenu answers
  // later, or Cancel below leads straight to OnContextMenuDismissed with no command.
  CefRefPtr<RunContextMenuCallbackImpl> callback =
      new RunContextMenuCallbackImpl(browser, frame, params);
  if (handler && handler->RunContextMenu(browser.get(), frame, params, model,
                                         callback.get())) {
    return;  // The program shows the menu and answers through |callback|.
  }
  // A windowless browser has no menu window of its own: nothing is chosen.
  callback->Cancel();
}

namespace {

// One pipeline for the life of the process: jobs in flight at shut-down may
// still reach it from the IO thread.
RequestPipeline* Pipeline() {
  // The initializer lambda runs once, thread-safely, on first use from any thread; the pipeline is
  // never deleted.
  static RequestPipeline* pipeline = [] {
    RequestPipeline::Options options;
    // An allowed external protocol goes to whatever the back end set up.
    options.launch_external = [](const CefString& url) {
      LaunchExternalProtocol(url);
    };
    return new RequestPipeline(RequestPipeline::EngineThreads(), options);
  }();
  return pipeline;
}

// "scheme://host[:port]/" of |url|; a URL without an authority as it is.
std::string OriginUrlOf(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos)
    return url;
  const size_t end = url.find_first_of("/?#", start + 3);
  return url.substr(0, end) + "/";
}

}  // namespace

// Fills the shared parameters for the auth, quota and certificate questions. Returns false when
// the browser is gone or closed. The frame falls back to the main frame, and the request is a new
// empty one that callers may add to.
bool BrowserRegistry::PipelineParams(int view_id,
                                     const std::string& frame_key,
                                     RequestPipeline::Params* params) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client)
    return false;
  CefRefPtr<FrameImpl> frame = browser->FrameForKey(frame_key, "", false);
  params->browser = browser.get();
  params->frame =
      frame ? CefRefPtr<CefFrame>(frame.get()) : browser->GetMainFrame();
  params->handler = client->GetRequestHandler();
  params->context = browser->GetRequestContext();
  params->request = CefRequest::Create();
  return true;
}

void BrowserRegistry::OnAuthRequired(
    int view_id,
    const std::string& frame_key,
    bool is_proxy,
    const std::string& host,
    int port,
    const std::string& realm,
    const std::string& scheme,
    std::function<void(bool, const CefString&, const CefString&)> done) {
  RequestPipeline::Params params;
  if (!PipelineParams(view_id, frame_key, &params)) {
    // The refusal is posted to the IO thread, so done never runs inside this call.
    CefPostTask(TID_IO, CefCreateClosureTask(
                            [done] { done(false, CefString(), CefString()); }));
    return;
  }
  Pipeline()->AskAuthCredentials(params, is_proxy, host, port, realm, scheme,
                                 done);
}

void BrowserRegistry::OnQuotaRequest(int view_id,
                                     const std::string& frame_key,
                                     int64_t new_size,
                                     std::function<void(bool)> done) {
  RequestPipeline::Params params;
  // Here, unlike the auth path, a refusal calls done at once on the calling thread.
  if (!PipelineParams(view_id, frame_key, &params)) {
    done(false);
    return;
  }
  // Quota is asked per origin, taken from the frame's current URL.
  const std::string origin = OriginUrlOf(params.frame->GetURL().ToString());
  // The pipeline's answer is passed back to done through a UI-thread task.
  Pipeline()->AskQuota(params, origin, new_size, [done](bool granted) {
    CefPostTask(TID_UI,
                CefCreateClosureTask([done, granted] { done(granted); }));
  });
}

void BrowserRegistry::OnCertificateError(int view_id,
                                         const std::string& frame_key,
                                         cef_errorcode_t error,
                                         const std::string& url,
                                         CefRefPtr<CefSSLInfo> ssl_info,
                                         std::function<void(bool)> done) {
  RequestPipeline::Params params;
  if (!PipelineParams(view_id, frame_key, &params)) {
    done(false);
    return;
  }
  // The request carries the failing URL, so the request handler can see what the certificate was
  // for.
  params.request->SetURL(url);
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  Pipeline()->AskCertificateError(
      params, error, url, ssl_info,
      [browser, url, ssl_info, done](bool allow) {
        // An accepted certificate shows in the entry's connection state.
        if (allow && browser)
          browser->NoteCertificateAccepted(url, ssl_info);
        done(allow);
      });
}

// Returns null, with no job and no handler call, when the browser is gone or not fully open; a
// closing browser gets no new requests.
CefRefPtr<RequestJob> BrowserRegistry::OnBeforeRequest(
    int view_id,
    const BackendRequest& r,
    std::shared_ptr<RequestSink> sink) {
  RequestPipeline* pipeline = Pipeline();

  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefClient> client = ClientOf(browser);
  if (!client || browser->stage() != BrowserImpl::Stage::kOpen)
    return nullptr;
  // A frame that navigates for the first time exists from its request on,
  // as in a real engine, so handlers get a frame object for it.
  CefRefPtr<FrameImpl> frame;
  if (!r.frame_key.empty()) {
    // Frames are created only by navigation requests; a subresource request for an unknown key
    // leaves frame null and goes to the pipeline without a frame.
    frame =
        browser->FrameForKey(r.frame_key, r.parent_frame_key, r.is_navigation);
    if (frame && !frame->IsMain()) {
      std::lock_guard<std::mutex> lock(browser->lock_);
      // A subframe takes the name from its first request that carries one and keeps it; later
      // changes come only from cross-document navigations.
      if (frame->name_.empty())
        frame->set_name(r.frame_name);
    }
  }

  // Only main-frame navigations are recorded, with whether they carried a body, for later
  // navigation entries.
  if (r.is_navigation && r.resource_type == RT_MAIN_FRAME)
    browser->NoteMainRequest(r.url, !r.post_data.empty());

  CefRefPtr<CefRequest> request = CefRequest::Create();
  CefRequest::HeaderMap headers;
  for (const auto& h : r.headers)
    headers.emplace(h.first, h.second);
  CefRefPtr<CefPostData> post_data;
  // The body becomes one bytes element; an empty body gives the request no post data at all.
  if (!r.post_data.empty()) {
    post_data = CefPostData::Create();
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(r.post_data.size(), r.post_data.data());
    post_data->AddElement(element);
  }
  request->Set(r.url, r.method, post_data, headers);
  if (!r.referrer.empty())
    request->SetReferrer(r.referrer, REFERRER_POLICY_DEFAULT);
  SetRequestResourceType(request, r.resource_type);
  SetRequestTransitionType(request, r.transition_type);
  SetRequestIdentifier(request, NextRequestIdentifier());

  RequestPipeline::Params params;
  params.browser = browser.get();
  params.frame = frame.get();
  params.handler = client->GetRequestHandler();
  params.context = browser->GetRequestContext();
  params.request = request;
  params.is_navigation = r.is_navigation;
  return pipeline->Start(params, sink);
}

}  // namespace cef_internal

// ---------------------------------------------------------------------------
// Public creation API

bool CefBrowserHost::CreateBrowser(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefString& url,
    const CefBrowserSettings& settings,
    CefRefPtr<CefRequestContext> request_context) {
  using cef_internal::BrowserRegistry;
  if (!cef_internal::ContextRunning())
    return false;
  // Always by task, so OnAfterCreated never runs inside CreateBrowser.
  return CefPostTask(TID_UI, CefCreateClosureTask([=] {
                       BrowserRegistry::Get()->CreateOnUi(
                           windowInfo, client, url, settings, request_context,
                           false, nullptr, 0, 0);
                     }));
}

CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefString& url,
    const CefBrowserSettings& settings,
    CefRefPtr<CefRequestContext> request_context) {
  // Only on the UI thread; elsewhere, with no running context, or when CreateOnUi fails, the
  // result is null.
  if (!cef_internal::ContextRunning() || !CefCurrentlyOn(TID_UI))
    return nullptr;
  CefRefPtr<cef_internal::BrowserImpl> browser =
      cef_internal::BrowserRegistry::Get()->CreateOnUi(
          windowInfo, client, url, settings, request_context, false, nullptr, 0,
          0);
  return browser.get();
}
