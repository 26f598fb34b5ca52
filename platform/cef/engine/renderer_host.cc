// The renderer host process: its main loop (TID_RENDERER), the proxies of the
// browsers and frames it serves, and the dispatch of what the browser process
// and the page send.

#include "renderer_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "base/cef_logging.h"
#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_parser.h"
#include "cef_request.h"
#include "dom_snapshot.h"
#include "process_message_impl.h"
#include "renderer_protocol.h"
#include "v8_impl.h"
#include "values_impl.h"

namespace cef_internal {

const char kRendererFdSwitch[] = "renderer-fd";

namespace {

class RendererHost;
class BrowserProxy;

std::mutex g_host_mutex;
RendererHost* g_host = nullptr;  // guarded by g_host_mutex
thread_local bool g_on_renderer_thread = false;

CefRefPtr<CefValue> ListAsValue(CefRefPtr<CefListValue> list) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  return value;
}

class FrameProxy : public CefFrame {
 public:
  FrameProxy(RendererHost* host, BrowserProxy* browser, int64 id)
      : host_(host), browser_(browser), id_(id) {}

  void Update(const CefRefPtr<CefDictionaryValue>& info) {
    parent_id_ = static_cast<int64>(info->GetDouble("parent"));
    is_main_ = info->GetBool("main");
    name_ = info->GetString("name");
    url_ = info->GetString("url");
  }
  void Invalidate() {
    valid_ = false;
    browser_ = nullptr;
  }
  void SetContext(CefRefPtr<CefV8Context> context) { context_ = context; }
  CefRefPtr<CefV8Context> context() const { return context_; }

  bool IsValid() override { return valid_; }
  void Undo() override { Command("undo"); }
  void Redo() override { Command("redo"); }
  void Cut() override { Command("cut"); }
  void Copy() override { Command("copy"); }
  void Paste() override { Command("paste"); }
  void Delete() override { Command("delete"); }
  void SelectAll() override { Command("select_all"); }
  void ViewSource() override { Command("view_source"); }
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override {
    LOG(WARNING) << "renderer: GetSource is served in the browser process";
  }
  void GetText(CefRefPtr<CefStringVisitor> visitor) override {
    LOG(WARNING) << "renderer: GetText is served in the browser process";
  }
  void LoadRequest(CefRefPtr<CefRequest> request) override {
    if (request)
      Command("load_url", request->GetURL().ToString());
  }
  void LoadURL(const CefString& url) override {
    Command("load_url", url.ToString());
  }
  void LoadString(const CefString& string_val, const CefString& url) override {
    LOG(WARNING) << "renderer: LoadString is served in the browser process";
  }
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return is_main_; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return name_; }
  int64 GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override {
    return valid_ && context_ && context_->IsValid() ? context_ : nullptr;
  }
  void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override;

 private:
  void Command(const char* command, const std::string& argument = "");

  RendererHost* host_;
  BrowserProxy* browser_;  // owns this frame; null once invalid
  const int64 id_;
  int64 parent_id_ = 0;
  bool is_main_ = false;
  bool valid_ = true;
  CefString name_;
  CefString url_;
  CefRefPtr<CefV8Context> context_;

  IMPLEMENT_REFCOUNTING(FrameProxy);
};

class BrowserProxy : public CefBrowser {
 public:
  BrowserProxy(RendererHost* host, int id, bool is_popup)
      : host_(host), id_(id), is_popup_(is_popup) {}

  void UpdateFrames(CefRefPtr<CefListValue> frames) {
    for (size_t i = 0; frames && i < frames->GetSize(); ++i) {
      CefRefPtr<CefDictionaryValue> info = frames->GetDictionary(i);
      if (!info)
        continue;
      int64 id = static_cast<int64>(info->GetDouble("id"));
      CefRefPtr<FrameProxy>& frame = frames_[id];
      if (!frame) {
        frame = new FrameProxy(host_, this, id);
        order_.push_back(id);
      }
      frame->Update(info);
      if (info->GetBool("main"))
        main_frame_id_ = id;
    }
  }
  // The frame, made on first sight when the page names one not announced.
  CefRefPtr<FrameProxy> FindOrAddFrame(int64 id) {
    CefRefPtr<FrameProxy>& frame = frames_[id];
    if (!frame) {
      frame = new FrameProxy(host_, this, id);
      order_.push_back(id);
    }
    return frame;
  }
  void Invalidate() {
    valid_ = false;
    for (auto& entry : frames_)
      entry.second->Invalidate();
    frames_.clear();
    order_.clear();
  }
  RendererHost* host() const { return host_; }

  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  // The state the browser process last told (loading_state); it may lag
  // the browser process by the messages in flight.
  void SetLoadingState(bool loading, bool can_go_back, bool can_go_forward) {
    loading_ = loading;
    can_go_back_ = can_go_back;
    can_go_forward_ = can_go_forward;
  }
  bool CanGoBack() override { return valid_ && can_go_back_; }
  void GoBack() override { MainCommand("back"); }
  bool CanGoForward() override { return valid_ && can_go_forward_; }
  void GoForward() override { MainCommand("forward"); }
  bool IsLoading() override { return valid_ && loading_; }
  void Reload() override { MainCommand("reload"); }
  void ReloadIgnoreCache() override { MainCommand("reload_ignore_cache"); }
  void StopLoad() override { MainCommand("stop"); }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that.get() == this;
  }
  bool IsPopup() override { return is_popup_; }
  bool HasDocument() override {
    for (auto& entry : frames_) {
      if (entry.second->GetV8Context())
        return true;
    }
    return false;
  }
  CefRefPtr<CefFrame> GetMainFrame() override {
    auto it = frames_.find(main_frame_id_);
    return it == frames_.end() ? nullptr : it->second.get();
  }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override {
    auto it = frames_.find(identifier);
    return it == frames_.end() ? nullptr : it->second.get();
  }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
    for (auto& entry : frames_) {
      if (entry.second->GetName() == name)
        return entry.second.get();
    }
    return nullptr;
  }
  size_t GetFrameCount() override { return frames_.size(); }
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override {
    identifiers.clear();
    if (frames_.count(main_frame_id_))
      identifiers.push_back(main_frame_id_);
    for (int64 id : order_) {
      if (id != main_frame_id_)
        identifiers.push_back(id);
    }
  }
  void GetFrameNames(std::vector<CefString>& names) override {
    std::vector<int64> ids;
    GetFrameIdentifiers(ids);
    names.clear();
    for (int64 id : ids)
      names.push_back(frames_[id]->GetName());
  }
  bool SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

  void Command(int64 frame_id,
               const char* command,
               const std::string& argument);

 private:
  void MainCommand(const char* command) {
    Command(main_frame_id_, command, "");
  }

  RendererHost* host_;
  const int id_;
  const bool is_popup_;
  bool valid_ = true;
  bool loading_ = false;
  bool can_go_back_ = false;
  bool can_go_forward_ = false;
  int64 main_frame_id_ = 0;
  std::map<int64, CefRefPtr<FrameProxy>> frames_;
  std::vector<int64> order_;

  IMPLEMENT_REFCOUNTING(BrowserProxy);
};

class RendererHost : public PageBridge {
 public:
  RendererHost(int fd, CefRefPtr<CefRenderProcessHandler> handler)
      : fd_(fd), handler_(handler), wake_fd_(eventfd(0, EFD_CLOEXEC)) {}
  ~RendererHost() override {
    if (wake_fd_ >= 0)
      close(wake_fd_);
  }

  int Run() {
    while (!closed_) {
      RunDueTasks();
      while (!pending_.empty() && !closed_) {
        Frame frame = std::move(pending_.front());
        pending_.pop_front();
        Dispatch(frame);
        RunDueTasks();
      }
      if (closed_)
        break;
      // A nested wait (WaitForCallResult) may have left whole frames in the
      // parser; they must not wait for more bytes to arrive.
      Frame buffered;
      if (parser_.Next(&buffered)) {
        pending_.push_back(std::move(buffered));
        continue;
      }
      struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      int n = poll(fds, 2, NextTaskTimeout());
      if (n < 0)
        continue;  // EINTR
      if (fds[1].revents & POLLIN) {
        uint64_t count;
        ssize_t ignored = read(wake_fd_, &count, sizeof(count));
        (void)ignored;
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        ReadAvailable();
    }
    // The browser process is gone: the page went with it. Tell the program
    // the way a closing renderer does.
    ReleaseAll();
    return 0;
  }

  bool PostTask(std::function<void()> task, int64_t delay_ms) {
    {
      std::lock_guard<std::mutex> lock(tasks_mutex_);
      auto due = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms);
      tasks_.insert({{due, next_task_seq_++}, std::move(task)});
    }
    uint64_t one = 1;
    ssize_t ignored = write(wake_fd_, &one, sizeof(one));
    (void)ignored;
    return true;
  }

  void SendControl(CefRefPtr<CefDictionaryValue> message) {
    Send(kControlFrame, message);
  }
  void SendPage(CefRefPtr<CefDictionaryValue> message) {
    Send(kPageFrame, message);
  }

  CefRefPtr<BrowserProxy> FindBrowser(int id) {
    auto it = browsers_.find(id);
    return it == browsers_.end() ? nullptr : it->second;
  }

  // PageBridge:
  bool CallPageFunction(V8ContextImpl* context,
                        CefRefPtr<CefValue> function,
                        CefRefPtr<CefValue> receiver,
                        CefRefPtr<CefListValue> arguments,
                        CefRefPtr<CefValue>* result,
                        V8ExceptionData* exception) override {
    CefRefPtr<CefDictionaryValue> message = NewMessage("call_function");
    int call = next_call_++;
    message->SetInt("call", call);
    message->SetDouble("context", static_cast<double>(context->id()));
    message->SetValue("function", function);
    message->SetValue("this", receiver);
    message->SetList("args", arguments);
    SendPage(message);
    return WaitForCallResult(call, result, exception);
  }
  bool EvalInPage(V8ContextImpl* context,
                  const CefString& code,
                  const CefString& script_url,
                  int start_line,
                  CefRefPtr<CefValue>* result,
                  V8ExceptionData* exception) override {
    int call = SendEval(context->id(), code, script_url, start_line);
    return WaitForCallResult(call, result, exception);
  }
  void GlobalChanged(V8ContextImpl* context,
                     const CefString& name,
                     CefRefPtr<CefValue> value,
                     int attributes) override {
    CefRefPtr<CefDictionaryValue> message =
        NewMessage(value ? "set_global" : "delete_global");
    message->SetDouble("context", static_cast<double>(context->id()));
    message->SetString("name", name);
    if (value) {
      message->SetValue("value", value);
      message->SetInt("attributes", attributes);
    }
    SendPage(message);
  }

  // A snapshot of the context's document (renderer_protocol.h's
  // <document>), fetched piece by piece like evals; null when the page did
  // not give one whole.
  CefRefPtr<CefDictionaryValue> SnapshotDocument(int64 context_id) {
    std::string text;
    int64 offset = 0;
    while (true) {
      CefRefPtr<CefDictionaryValue> message = NewMessage("dom_snapshot");
      const int call = next_call_++;
      message->SetInt("call", call);
      message->SetDouble("context", static_cast<double>(context_id));
      message->SetDouble("offset", static_cast<double>(offset));
      SendPage(message);
      CefRefPtr<CefValue> result;
      V8ExceptionData exception;
      if (!WaitForCallResult(call, &result, &exception)) {
        LOG(WARNING) << "renderer: no document snapshot: " << exception.message;
        return nullptr;
      }
      CefRefPtr<CefDictionaryValue> piece =
          result && result->GetType() == VTYPE_DICTIONARY
              ? result->GetDictionary()
              : nullptr;
      int64 next = -1;
      if (piece && piece->GetType("next") == VTYPE_INT)
        next = piece->GetInt("next");
      else if (piece && piece->GetType("next") == VTYPE_DOUBLE)
        next = static_cast<int64>(piece->GetDouble("next"));
      // Each piece moves on, so a broken page cannot keep this loop going.
      if (!piece || piece->GetType("text") != VTYPE_STRING ||
          (next <= offset && !piece->GetBool("done"))) {
        LOG(WARNING) << "renderer: the page gave no document snapshot";
        return nullptr;
      }
      text += piece->GetString("text").ToString();
      if (text.size() > kMaxFramePayload) {
        LOG(WARNING) << "renderer: the document snapshot is too large";
        return nullptr;
      }
      if (piece->GetBool("done"))
        break;
      offset = next;
    }
    CefRefPtr<CefValue> parsed =
        CefParseJSON(text.data(), text.size(), JSON_PARSER_RFC);
    if (!parsed || parsed->GetType() != VTYPE_DICTIONARY) {
      LOG(WARNING) << "renderer: the document snapshot does not parse";
      return nullptr;
    }
    return parsed->GetDictionary()->Copy(false);
  }

  // Sends an eval whose answer nobody waits for unless the caller does.
  int SendEval(int64 context_id,
               const CefString& code,
               const CefString& script_url,
               int start_line) {
    CefRefPtr<CefDictionaryValue> message = NewMessage("eval");
    int call = next_call_++;
    message->SetInt("call", call);
    message->SetDouble("context", static_cast<double>(context_id));
    message->SetString("code", code);
    message->SetString("script_url", script_url);
    message->SetInt("line", start_line);
    SendPage(message);
    return call;
  }

 private:
  using TaskKey = std::pair<std::chrono::steady_clock::time_point, uint64_t>;

  void Send(FrameKind kind, CefRefPtr<CefDictionaryValue> message) {
    if (closed_)
      return;
    if (!WriteFrame(fd_, kind, WriteMessage(message)))
      closed_ = true;
  }

  int NextTaskTimeout() {
    std::lock_guard<std::mutex> lock(tasks_mutex_);
    if (tasks_.empty())
      return -1;
    auto wait = tasks_.begin()->first.first - std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait);
    return ms.count() <= 0 ? 0 : static_cast<int>(ms.count()) + 1;
  }

  void RunDueTasks() {
    while (true) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(tasks_mutex_);
        if (tasks_.empty() ||
            tasks_.begin()->first.first > std::chrono::steady_clock::now())
          return;
        task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
      }
      task();
    }
  }

  // Reads what the socket has (without blocking) into |pending_|.
  void ReadAvailable() {
    char buffer[16384];
    ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      return;
    if (n <= 0) {
      closed_ = true;
      return;
    }
    parser_.Append(buffer, static_cast<size_t>(n));
    Frame frame;
    while (parser_.Next(&frame))
      pending_.push_back(std::move(frame));
    if (parser_.failed()) {
      LOG(ERROR) << "renderer: broken stream from the browser process";
      closed_ = true;
    }
  }

  // Waits for the page's answer to |call|, serving the native calls the page
  // makes meanwhile; everything else waits in |pending_|.
  bool WaitForCallResult(int call,
                         CefRefPtr<CefValue>* result,
                         V8ExceptionData* exception) {
    waiting_.insert(call);
    while (true) {
      auto it = results_.find(call);
      if (it != results_.end()) {
        CefRefPtr<CefDictionaryValue> answer = it->second;
        results_.erase(it);
        waiting_.erase(call);
        if (answer->HasKey("exception")) {
          if (!ReadExceptionData(answer->GetValue("exception"), exception))
            *exception = ErrorException("renderer: bad answer from the page");
          return false;
        }
        // A copy: a value taken from a dictionary dies with it.
        CefRefPtr<CefValue> value = answer->GetValue("result");
        *result = value ? value->Copy() : nullptr;
        return true;
      }
      if (closed_) {
        waiting_.erase(call);
        *exception = ErrorException("renderer: the page is gone");
        return false;
      }
      Frame frame;
      if (!ReadFrame(fd_, &parser_, &frame)) {
        closed_ = true;
        continue;
      }
      CefRefPtr<CefDictionaryValue> message = ReadMessage(frame.payload);
      std::string type =
          message ? message->GetString("type").ToString() : std::string();
      if (frame.kind == kPageFrame &&
          (type == "call_result" || type == "native_call")) {
        DispatchMessage(frame.kind, message);
      } else {
        pending_.push_back(std::move(frame));
      }
    }
  }

  void Dispatch(const Frame& frame) {
    CefRefPtr<CefDictionaryValue> message = ReadMessage(frame.payload);
    if (!message) {
      LOG(ERROR) << "renderer: unreadable message";
      return;
    }
    DispatchMessage(frame.kind, message);
  }

  void DispatchMessage(FrameKind kind, CefRefPtr<CefDictionaryValue> m) {
    std::string type = m->GetString("type").ToString();
    if (kind == kControlFrame) {
      if (type == "init")
        OnInit(m);
      else if (type == "browser_created")
        OnBrowserCreated(m);
      else if (type == "frames_updated")
        OnFramesUpdated(m);
      else if (type == "browser_destroyed")
        OnBrowserDestroyed(m);
      else if (type == "loading_state")
        OnLoadingState(m);
      else if (type == "process_message")
        OnProcessMessage(m);
      else
        LOG(WARNING) << "renderer: unknown control message " << type;
      return;
    }
    if (type == "context_created")
      OnContextCreated(m);
    else if (type == "context_released")
      OnContextReleased(m);
    else if (type == "native_call")
      OnNativeCall(m);
    else if (type == "call_result")
      OnCallResult(m);
    else if (type == "focused_node_changed")
      OnFocusedNodeChanged(m);
    else if (type == "uncaught_exception")
      OnUncaughtException(m);
    else if (type == "before_navigation")
      OnBeforeNavigation(m);
    else
      LOG(WARNING) << "renderer: unknown page message " << type;
  }

  // Kept only for calls someone waits for (ExecuteJavaScript does not).
  void OnCallResult(CefRefPtr<CefDictionaryValue> m) {
    int call = m->GetInt("call");
    if (waiting_.count(call))
      results_[call] = m;
  }

  void OnInit(CefRefPtr<CefDictionaryValue> m) {
    if (initialized_)
      return;
    initialized_ = true;
    CefRefPtr<CefValue> decoded = DecodeValue(m->GetValue("extra_info"));
    CefRefPtr<CefListValue> extra_info =
        decoded && decoded->GetType() == VTYPE_LIST ? decoded->GetList()
                                                    : CefListValue::Create();
    extra_info = extra_info->Copy();
    MakeReadOnly(extra_info);
    if (handler_) {
      handler_->OnRenderThreadCreated(extra_info);
      handler_->OnWebKitInitialized();
    }
  }

  void OnBrowserCreated(CefRefPtr<CefDictionaryValue> m) {
    int id = m->GetInt("browser");
    if (browsers_.count(id))
      return;
    CefRefPtr<BrowserProxy> browser =
        new BrowserProxy(this, id, m->GetBool("popup"));
    browser->UpdateFrames(m->GetList("frames"));
    browsers_[id] = browser;
    if (handler_)
      handler_->OnBrowserCreated(browser.get());
  }

  void OnFramesUpdated(CefRefPtr<CefDictionaryValue> m) {
    CefRefPtr<BrowserProxy> browser = FindBrowser(m->GetInt("browser"));
    if (browser)
      browser->UpdateFrames(m->GetList("frames"));
  }

  void OnLoadingState(CefRefPtr<CefDictionaryValue> m) {
    CefRefPtr<BrowserProxy> browser = FindBrowser(m->GetInt("browser"));
    if (browser) {
      browser->SetLoadingState(m->GetBool("loading"), m->GetBool("can_go_back"),
                               m->GetBool("can_go_forward"));
    }
  }

  void OnBrowserDestroyed(CefRefPtr<CefDictionaryValue> m) {
    int id = m->GetInt("browser");
    CefRefPtr<BrowserProxy> browser = FindBrowser(id);
    if (!browser)
      return;
    // Its documents go first, as they do when a real browser closes.
    std::vector<int64> ids;
    for (auto& entry : contexts_) {
      if (entry.second.browser_id == id)
        ids.push_back(entry.first);
    }
    for (int64 context_id : ids)
      ReleaseContext(context_id);
    if (handler_)
      handler_->OnBrowserDestroyed(browser.get());
    browser->Invalidate();
    browsers_.erase(id);
  }

  void OnProcessMessage(CefRefPtr<CefDictionaryValue> m) {
    CefRefPtr<BrowserProxy> browser = FindBrowser(m->GetInt("browser"));
    CefRefPtr<CefValue> args = DecodeValue(m->GetValue("args"));
    if (!browser || !args || args->GetType() != VTYPE_LIST) {
      LOG(WARNING) << "renderer: process message for an unknown browser";
      return;
    }
    CefRefPtr<CefProcessMessage> message = CreateReceivedProcessMessage(
        m->GetString("name"), args->GetList()->Copy());
    if (!message)
      return;
    bool handled = handler_ && handler_->OnProcessMessageReceived(
                                   browser.get(), PID_BROWSER, message);
    if (!handled) {
      LOG(INFO) << "renderer: process message " << m->GetString("name")
                << " not handled";
    }
  }

  struct ContextEntry {
    CefRefPtr<V8ContextImpl> context;
    int browser_id = 0;
    CefRefPtr<FrameProxy> frame;
  };

  void OnContextCreated(CefRefPtr<CefDictionaryValue> m) {
    int64 context_id = static_cast<int64>(m->GetDouble("context"));
    CefRefPtr<BrowserProxy> browser = FindBrowser(m->GetInt("browser"));
    if (!browser || contexts_.count(context_id)) {
      LOG(WARNING) << "renderer: context for an unknown browser";
      return;
    }
    CefRefPtr<FrameProxy> frame =
        browser->FindOrAddFrame(static_cast<int64>(m->GetDouble("frame")));
    // A frame holds one document: a new context replaces the old one.
    for (auto& entry : contexts_) {
      if (entry.second.frame == frame) {
        ReleaseContext(entry.first);
        break;
      }
    }
    CefRefPtr<V8ContextImpl> context =
        new V8ContextImpl(context_id, browser.get(), frame.get(), this);
    contexts_[context_id] = {context, browser->GetIdentifier(), frame};
    frame->SetContext(context.get());

    context->Enter();
    if (handler_)
      handler_->OnContextCreated(browser.get(), frame.get(), context.get());
    CefRefPtr<CefListValue> extensions = CefListValue::Create();
    for (const V8Extension& extension : RegisteredExtensions()) {
      CefRefPtr<CefDictionaryValue> entry = CefDictionaryValue::Create();
      entry->SetString("name", extension.name);
      entry->SetString("code", extension.code);
      CefRefPtr<CefListValue> natives = CefListValue::Create();
      for (const CefString& name : extension.natives) {
        CefRefPtr<CefDictionaryValue> native = CefDictionaryValue::Create();
        native->SetString("name", name);
        native->SetDouble(
            "id", static_cast<double>(context->RegisterNative(
                      CefV8Value::CreateFunction(name, extension.handler))));
        natives->SetDictionary(natives->GetSize(), native);
      }
      entry->SetList("natives", natives);
      extensions->SetDictionary(extensions->GetSize(), entry);
    }
    context->Exit();

    CefRefPtr<CefDictionaryValue> ready = NewMessage("context_ready");
    ready->SetDouble("context", static_cast<double>(context_id));
    CefRefPtr<CefListValue> globals = CefListValue::Create();
    if (context->IsValid()) {
      for (const V8GlobalProperty& global : context->TakeGlobalsForPage()) {
        CefRefPtr<CefDictionaryValue> entry = CefDictionaryValue::Create();
        entry->SetString("name", global.name);
        entry->SetValue("value", global.value);
        entry->SetInt("attributes", global.attributes);
        globals->SetDictionary(globals->GetSize(), entry);
      }
    }
    ready->SetList("globals", globals);
    ready->SetList("extensions", extensions);
    context->MarkReady();
    SendPage(ready);
  }

  void OnContextReleased(CefRefPtr<CefDictionaryValue> m) {
    ReleaseContext(static_cast<int64>(m->GetDouble("context")));
  }

  void ReleaseContext(int64 context_id) {
    auto it = contexts_.find(context_id);
    if (it == contexts_.end())
      return;
    ContextEntry entry = it->second;
    contexts_.erase(it);
    CefRefPtr<BrowserProxy> browser = FindBrowser(entry.browser_id);
    if (handler_ && browser) {
      entry.context->Enter();
      handler_->OnContextReleased(browser.get(), entry.frame.get(),
                                  entry.context.get());
      entry.context->Exit();
    }
    entry.context->Invalidate();
    if (entry.frame->context() == entry.context.get())
      entry.frame->SetContext(nullptr);
  }

  void ReleaseAll() {
    std::vector<int> ids;
    for (auto& entry : browsers_)
      ids.push_back(entry.first);
    for (int id : ids) {
      CefRefPtr<CefDictionaryValue> m = NewMessage("browser_destroyed");
      m->SetInt("browser", id);
      OnBrowserDestroyed(m);
    }
  }

  V8ContextImpl* FindContext(CefRefPtr<CefDictionaryValue> m) {
    auto it = contexts_.find(static_cast<int64>(m->GetDouble("context")));
    return it == contexts_.end() ? nullptr : it->second.context.get();
  }

  void OnNativeCall(CefRefPtr<CefDictionaryValue> m) {
    CefRefPtr<CefDictionaryValue> answer = NewMessage("native_result");
    answer->SetInt("call", m->GetInt("call"));
    V8ContextImpl* context = FindContext(m);
    V8ExceptionData exception;
    CefRefPtr<CefV8Value> result;
    bool ok = false;
    if (!context) {
      exception = ErrorException("renderer: unknown script context");
    } else {
      CefRefPtr<V8ContextImpl> keep(context);
      CefRefPtr<CefV8Value> function = context->Decode(m->GetValue("function"));
      CefRefPtr<CefV8Value> receiver = context->Decode(m->GetValue("this"));
      CefV8ValueList arguments;
      CefRefPtr<CefListValue> args = m->GetList("args");
      for (size_t i = 0; args && i < args->GetSize(); ++i)
        arguments.push_back(context->Decode(args->GetValue(i)));
      NativeCallScope scope(ReadStackFrames(m->GetList("stack")));
      if (!function->IsFunction() || !function->GetFunctionHandler()) {
        exception = ErrorException("renderer: not a native function");
      } else {
        ok = RunNativeFunction(context, function, receiver, arguments, &result,
                               &exception);
      }
      if (ok)
        answer->SetValue("result", context->IsValid() ? context->Encode(result)
                                                      : CefValue::Create());
    }
    if (!ok)
      answer->SetValue("exception", WriteExceptionData(exception));
    SendPage(answer);
  }

  void OnFocusedNodeChanged(CefRefPtr<CefDictionaryValue> m) {
    CefRefPtr<BrowserProxy> browser = FindBrowser(m->GetInt("browser"));
    if (!browser || !handler_)
      return;
    CefRefPtr<CefFrame> frame =
        browser->GetFrame(static_cast<int64>(m->GetDouble("frame")));
    handler_->OnFocusedNodeChanged(
        browser.get(), frame, CreateDOMNodeSnapshot(m->GetDictionary("node")));
  }

  void OnUncaughtException(CefRefPtr<CefDictionaryValue> m) {
    CefRefPtr<BrowserProxy> browser = FindBrowser(m->GetInt("browser"));
    V8ContextImpl* context = FindContext(m);
    V8ExceptionData exception;
    if (!browser || !context || !handler_ ||
        !ReadExceptionData(m->GetValue("exception"), &exception))
      return;
    CefRefPtr<CefFrame> frame =
        browser->GetFrame(static_cast<int64>(m->GetDouble("frame")));
    context->Enter();
    handler_->OnUncaughtException(
        browser.get(), frame, context, CreateV8Exception(exception),
        CreateV8StackTrace(ReadStackFrames(m->GetList("stack"))));
    context->Exit();
  }

  void OnBeforeNavigation(CefRefPtr<CefDictionaryValue> m) {
    bool cancel = false;
    CefRefPtr<BrowserProxy> browser = FindBrowser(m->GetInt("browser"));
    if (browser && handler_) {
      CefRefPtr<CefFrame> frame =
          browser->GetFrame(static_cast<int64>(m->GetDouble("frame")));
      CefRefPtr<CefRequest> request = CefRequest::Create();
      request->SetURL(m->GetString("url"));
      std::string method = m->GetString("method").ToString();
      request->SetMethod(method.empty() ? "GET" : method);
      int type = m->GetInt("navigation_type");
      if (type < NAVIGATION_LINK_CLICKED || type > NAVIGATION_OTHER)
        type = NAVIGATION_OTHER;
      cancel = handler_->OnBeforeNavigation(
          browser.get(), frame, request,
          static_cast<cef_navigation_type_t>(type), m->GetBool("is_redirect"));
    }
    CefRefPtr<CefDictionaryValue> answer = NewMessage("navigation_decision");
    answer->SetInt("call", m->GetInt("call"));
    answer->SetBool("cancel", cancel);
    SendPage(answer);
  }

  const int fd_;
  CefRefPtr<CefRenderProcessHandler> handler_;
  FrameParser parser_;
  std::deque<Frame> pending_;
  bool closed_ = false;
  bool initialized_ = false;
  std::map<int, CefRefPtr<BrowserProxy>> browsers_;
  std::map<int64, ContextEntry> contexts_;
  std::map<int, CefRefPtr<CefDictionaryValue>> results_;
  std::set<int> waiting_;
  int next_call_ = 1;

  const int wake_fd_;
  std::mutex tasks_mutex_;
  std::map<TaskKey, std::function<void()>> tasks_;  // guarded by tasks_mutex_
  uint64_t next_task_seq_ = 0;                      // guarded by tasks_mutex_
};

void FrameProxy::ExecuteJavaScript(const CefString& code,
                                   const CefString& script_url,
                                   int start_line) {
  V8ContextImpl* context = static_cast<V8ContextImpl*>(GetV8Context().get());
  if (!context) {
    LOG(WARNING) << "renderer: ExecuteJavaScript without a document";
    return;
  }
  host_->SendEval(context->id(), code, script_url, start_line);
}

void FrameProxy::VisitDOM(CefRefPtr<CefDOMVisitor> visitor) {
  DCHECK(OnRendererThread());
  V8ContextImpl* context = static_cast<V8ContextImpl*>(GetV8Context().get());
  if (!visitor || !context) {
    LOG(WARNING) << "renderer: VisitDOM without a document";
    return;
  }
  CefRefPtr<CefDictionaryValue> snapshot =
      host_->SnapshotDocument(context->id());
  if (snapshot)
    VisitDOMSnapshot(snapshot, visitor);
}

CefRefPtr<CefFrame> FrameProxy::GetParent() {
  if (!browser_ || is_main_ || parent_id_ == 0)
    return nullptr;
  return browser_->GetFrame(parent_id_);
}

CefRefPtr<CefBrowser> FrameProxy::GetBrowser() {
  return browser_;
}

void FrameProxy::Command(const char* command, const std::string& argument) {
  if (browser_)
    browser_->Command(id_, command, argument);
}

void BrowserProxy::Command(int64 frame_id,
                           const char* command,
                           const std::string& argument) {
  if (!valid_)
    return;
  CefRefPtr<CefDictionaryValue> m = NewMessage("frame_command");
  m->SetInt("browser", id_);
  m->SetDouble("frame", static_cast<double>(frame_id));
  m->SetString("command", command);
  m->SetString("argument", argument);
  host_->SendControl(m);
}

bool BrowserProxy::SendProcessMessage(CefProcessId target_process,
                                      CefRefPtr<CefProcessMessage> message) {
  if (!valid_ || target_process != PID_BROWSER || !message ||
      !message->IsValid())
    return false;
  CefRefPtr<CefValue> args =
      EncodeValue(ListAsValue(message->GetArgumentList()->Copy()));
  if (!args)
    return false;
  CefRefPtr<CefDictionaryValue> m = NewMessage("process_message");
  m->SetInt("browser", id_);
  m->SetDouble("frame", 0);
  m->SetString("name", message->GetName());
  m->SetValue("args", args);
  host_->SendControl(m);
  return true;
}

}  // namespace

int RunRendererHost(CefRefPtr<CefCommandLine> command_line,
                    CefRefPtr<CefRenderProcessHandler> handler) {
  std::string fd_text =
      command_line ? command_line->GetSwitchValue(kRendererFdSwitch).ToString()
                   : std::string();
  char* end = nullptr;
  long fd = fd_text.empty() ? -1 : strtol(fd_text.c_str(), &end, 10);
  if (fd < 0 || (end && *end) || fcntl(static_cast<int>(fd), F_GETFD) < 0) {
    LOG(ERROR) << "renderer: no connection to the browser process";
    return 1;
  }
  RendererHost host(static_cast<int>(fd), handler);
  {
    std::lock_guard<std::mutex> lock(g_host_mutex);
    g_host = &host;
  }
  g_on_renderer_thread = true;
  int code = host.Run();
  g_on_renderer_thread = false;
  {
    std::lock_guard<std::mutex> lock(g_host_mutex);
    g_host = nullptr;
  }
  close(static_cast<int>(fd));
  return code;
}

bool PostRendererTask(std::function<void()> task, int64_t delay_ms) {
  std::lock_guard<std::mutex> lock(g_host_mutex);
  if (!g_host)
    return false;
  return g_host->PostTask(std::move(task), delay_ms);
}

bool OnRendererThread() {
  return g_on_renderer_thread;
}

}  // namespace cef_internal
