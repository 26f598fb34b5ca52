// The renderer host bridge across a real process: this test executable is
// also the renderer host (it re-executes itself with --type=renderer) and a
// stand-in browser process (--e3-browser-stub). The browser side drives the
// page traffic with a fake page.

#include "renderer_host.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cef_browser.h"
#include "cef_command_line.h"
#include "cef_parser.h"
#include "cef_request.h"
#include "cef_task.h"
#include "gtest/gtest.h"
#include "renderer_protocol.h"
#include "wrapper/cef_message_router.h"

namespace cef_internal {
namespace {

// Switch that makes this executable run RunBrowserStub instead of the tests; main checks it only
// after the --type=renderer check, and the lifetime test passes it as --e3-browser-stub when it
// re-executes itself.
const char kBrowserStubSwitch[] = "e3-browser-stub";

// Parses in strict RFC mode; the result is the CEF value tree that the JSON-writing overloads
// below turn back into text for comparisons.
CefRefPtr<CefValue> ParseJson(const std::string& json) {
  return CefParseJSON(json, JSON_PARSER_RFC);
}

// Writes compact JSON. The expected strings in the tests follow the writer's form: doubles keep a
// fractional part ("8.0"), and dictionary keys come out in sorted order.
std::string Json(CefRefPtr<CefValue> value) {
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

// The writer takes a CefValue, so the dictionary is wrapped first; Copy(false) keeps empty child
// lists and dictionaries in the output.
std::string Json(CefRefPtr<CefDictionaryValue> dict) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict->Copy(false));
  return Json(value);
}

// Same wrapping for a list, so argument lists of process messages and page calls can be compared
// as one JSON string.
std::string Json(CefRefPtr<CefListValue> list) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list->Copy());
  return Json(value);
}

// ---------------------------------------------------------------------------
// The renderer host side: a render-process handler that reports what it sees
// to the browser process and offers a few native functions.

void Reply(CefRefPtr<CefBrowser> browser,
           const char* name,
           std::function<void(CefRefPtr<CefListValue>)> fill) {
  // Builds a message named |name|, lets |fill| set its arguments and sends it to PID_BROWSER.
  // Every handler callback below reports through this, and the fixture's WaitForMessage finds the
  // report by that name.
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  fill(message->GetArgumentList());
  browser->SendProcessMessage(PID_BROWSER, message);
}

// One V8 handler behind every native function, both the globals set in OnContextCreated and the
// extension's extAdd. Execute dispatches on the function name and returns false for names it does
// not know.
class NativeFunctions : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    // Sums every argument as a double. The test's call with 2, 3.5 and an undefined value expects
    // 5.5, and extAdd with 1 and 2 expects 3.
    if (name == "nativeAdd" || name == "extAdd") {
      double sum = 0;
      for (const CefRefPtr<CefV8Value>& argument : arguments)
        sum += argument->GetDoubleValue();
      retval = CefV8Value::CreateDouble(sum);
      return true;
    }
    // Returning true with |exception| set throws in the page; the test sees the message as
    // "Uncaught Error: thrown by request".
    if (name == "nativeThrow") {
      exception = "thrown by request";
      return true;
    }
    // A nested round trip: ExecuteFunction sends the page a call_function message and blocks until
    // the fixture's AnswerCall replies with call_answer_. With call_answer_ "41" this returns 41 +
    // 1 = 42.
    if (name == "nativeCallPage") {
      // Calls the page function it was given, before returning.
      CefRefPtr<CefV8Value> result = arguments[0]->ExecuteFunction(
          nullptr, CefV8ValueList(arguments.begin() + 1, arguments.end()));
      // A null result means the page function threw; its message is folded into this function's
      // own exception, giving "Uncaught Error: page failed: Uncaught RangeError: no" in the test.
      if (!result) {
        exception = "page failed: " +
                    arguments[0]->GetException()->GetMessage().ToString();
        return true;
      }
      retval = CefV8Value::CreateInt(result->GetIntValue() + 1);
      return true;
    }
    // Returns its arguments as an array so the test can check how each value kind converts on the
    // way in and back out.
    if (name == "nativeEcho") {
      retval = CefV8Value::CreateArray(static_cast<int>(arguments.size()));
      for (size_t i = 0; i < arguments.size(); ++i)
        retval->SetValue(static_cast<int>(i), arguments[i]);
      return true;
    }
    // Reports the current context's frame URL and browser id, and whether |object| is the global
    // object; the test calls it with a global receiver and expects true.
    if (name == "nativeInfo") {
      CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
      retval = CefV8Value::CreateObject(nullptr, nullptr);
      retval->SetValue("url",
                       CefV8Value::CreateString(context->GetFrame()->GetURL()),
                       V8_PROPERTY_ATTRIBUTE_NONE);
      retval->SetValue(
          "browser",
          CefV8Value::CreateInt(context->GetBrowser()->GetIdentifier()),
          V8_PROPERTY_ATTRIBUTE_NONE);
      retval->SetValue(
          "global_receiver",
          CefV8Value::CreateBool(object->IsSame(context->GetGlobal())),
          V8_PROPERTY_ATTRIBUTE_NONE);
      return true;
    }
    return false;
  }

  IMPLEMENT_REFCOUNTING(NativeFunctions);
};

// The render-process handler main passes to RunRendererHost for --type=renderer. Each callback
// reports what the renderer host gave it to the browser side through Reply, so the tests check the
// host's work from the outside.
class TestRenderHandler : public CefRenderProcessHandler {
 public:
  // Kept for OnBrowserCreated, which copies the list into its browser_created report; it carries
  // Options::extra_info from Launch.
  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    extra_info_ = extra_info;
  }

  // The renderer-side router with the default config supplies cefQuery and cefQueryCancel. The
  // extension's code binds extAdd through |functions_|, and the test later finds it in
  // context_ready's "extensions" list.
  void OnWebKitInitialized() override {
    router_ = CefMessageRouterRendererSide::Create(CefMessageRouterConfig());
    CefRegisterExtension("test/ext",
                         "var ext = {}; native function extAdd(); "
                         "ext.add = extAdd;",
                         functions_);
  }

  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
    CefRefPtr<CefListValue> extra_info = extra_info_;
    Reply(browser, "browser_created", [&](CefRefPtr<CefListValue> args) {
      args->SetInt(0, browser->GetIdentifier());
      args->SetInt(1, static_cast<int>(browser->GetFrameCount()));
      args->SetString(2, browser->GetMainFrame()->GetURL());
      args->SetBool(3, browser->IsPopup());
      args->SetList(4, extra_info->Copy());
      args->SetBool(5, extra_info->IsReadOnly());
    });
  }

  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    // The router sees the context first so its two query functions are installed; with the five
    // natives below the test counts 7 globals.
    router_->OnContextCreated(browser, frame, context);
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    for (const char* name : {"nativeAdd", "nativeThrow", "nativeCallPage",
                             "nativeEcho", "nativeInfo"}) {
      global->SetValue(name, CefV8Value::CreateFunction(name, functions_),
                       V8_PROPERTY_ATTRIBUTE_READONLY);
    }
    // Argument 1 checks the context is entered while the callback runs, argument 2 that the
    // frame's own context is this one; the test expects both true.
    Reply(browser, "context_created", [&](CefRefPtr<CefListValue> args) {
      args->SetString(0, frame->GetURL());
      args->SetBool(1, CefV8Context::GetCurrentContext()->IsSame(context));
      args->SetBool(2, frame->GetV8Context()->IsSame(context));
    });
  }

  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    // Read before the router releases the context, because releasing cancels the context's open
    // queries; with one "later" query open the test expects 1.
    int pending = router_->GetPendingCount(browser, context);
    router_->OnContextReleased(browser, frame, context);
    Reply(browser, "context_released",
          [&](CefRefPtr<CefListValue> args) { args->SetInt(0, pending); });
  }

  void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stack) override {
    // Sends message, line, stack depth and the top frame's function; a page stack of inner then
    // outer gives ["Uncaught Error: x",9,2,"inner"].
    Reply(browser, "uncaught", [&](CefRefPtr<CefListValue> args) {
      args->SetString(0, exception->GetMessage());
      args->SetInt(1, exception->GetLineNumber());
      args->SetInt(2, stack->GetFrameCount());
      args->SetString(3, stack->GetFrame(0)->GetFunctionName());
    });
  }

  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override {
    // A null node sends only [false]; otherwise editable flag, tag name, "id" attribute and form
    // control type follow, such as [true,true,"INPUT","name","text"].
    Reply(browser, "focus", [&](CefRefPtr<CefListValue> args) {
      args->SetBool(0, node != nullptr);
      if (!node)
        return;
      args->SetBool(1, node->IsEditable());
      args->SetString(2, node->GetElementTagName());
      args->SetString(3, node->GetElementAttribute("id"));
      args->SetString(4, node->GetFormControlElementType());
    });
  }

  // The URL is copied first because it is needed both in the report and in the return value.
  bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser,
                          CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefRequest> request,
                          NavigationType navigation_type,
                          bool is_redirect) override {
    std::string url = request->GetURL().ToString();
    Reply(browser, "before_navigation", [&](CefRefPtr<CefListValue> args) {
      args->SetString(0, url);
      args->SetInt(1, navigation_type);
      args->SetBool(2, is_redirect);
      args->SetString(3, request->GetMethod());
    });
    // True cancels the navigation: any URL containing "blocked" is refused, and the page's
    // navigation_decision carries "cancel" true for it.
    return url.find("blocked") != std::string::npos;
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    // The router gets first refusal, so query traffic never reaches the names handled below.
    if (router_->OnProcessMessageReceived(browser, source_process, message))
      return true;
    std::string name = message->GetName().ToString();
    // Replies with the received arguments plus two flags: at index size, whether the message is
    // read-only and refuses a write; at size+1, whether it came from PID_BROWSER. Seven sent
    // arguments give a nine-entry reply.
    if (name == "echo") {
      Reply(browser, "echo_reply", [&](CefRefPtr<CefListValue> args) {
        CefRefPtr<CefListValue> copy = message->GetArgumentList()->Copy();
        for (size_t i = 0; i < copy->GetSize(); ++i)
          args->SetValue(i, copy->GetValue(i));
        // Received messages are read-only.
        args->SetBool(
            copy->GetSize(),
            message->IsReadOnly() && !message->GetArgumentList()->SetInt(0, 1));
        args->SetBool(copy->GetSize() + 1, source_process == PID_BROWSER);
      });
      return true;
    }
    // Posts a 5 ms task to TID_RENDERER holding a reference to the browser, then replies at once.
    // Since this handler already runs on TID_RENDERER, the task cannot run before it returns, so
    // task_posted always precedes task_ran.
    if (name == "post_task") {
      CefRefPtr<CefBrowser> keep = browser;
      bool posted = CefPostDelayedTask(
          TID_RENDERER, CefCreateClosureTask([keep] {
            Reply(keep, "task_ran", [](CefRefPtr<CefListValue> args) {
              args->SetBool(0, CefCurrentlyOn(TID_RENDERER));
            });
          }),
          5);
      Reply(browser, "task_posted", [&](CefRefPtr<CefListValue> args) {
        args->SetBool(0, posted);
        args->SetBool(1, CefCurrentlyOn(TID_RENDERER));
      });
      return true;
    }
    // Ends the renderer host abnormally so the browser side sees OnRendererGone with
    // TS_PROCESS_CRASHED.
    if (name == "crash")
      abort();
    // Both ExecuteJavaScript and Eval become "eval" page calls that AnswerCall answers with
    // call_answer_. With "42" the Eval succeeds with 42; with a dictionary holding "message" it
    // fails with that message. The reply also shows the frame URLs after FramesUpdated and the
    // child found by its name.
    if (name == "script") {
      CefRefPtr<CefFrame> frame = browser->GetMainFrame();
      frame->ExecuteJavaScript("go()", "http://page.test/s.js", 4);
      CefRefPtr<CefV8Value> retval;
      CefRefPtr<CefV8Exception> exception;
      bool ok = frame->GetV8Context()->Eval("6*7", "http://page.test/e.js", 1,
                                            retval, exception);
      Reply(browser, "script_done", [&](CefRefPtr<CefListValue> args) {
        args->SetBool(0, ok);
        if (ok)
          args->SetInt(1, retval->GetIntValue());
        else
          args->SetString(1, exception->GetMessage());
        args->SetString(2, frame->GetURL());
        args->SetString(3, browser->GetFrame("child")
                               ? browser->GetFrame("child")->GetURL()
                               : CefString("no child"));
      });
      return true;
    }
    // Reads the browser proxy's flags, which the browser side sets with LoadingStateChanged.
    if (name == "history") {
      Reply(browser, "history_state", [&](CefRefPtr<CefListValue> args) {
        args->SetBool(0, browser->IsLoading());
        args->SetBool(1, browser->CanGoBack());
        args->SetBool(2, browser->CanGoForward());
      });
      return true;
    }
    // Each call becomes an OnRendererFrameCommand in the browser process, in this order:
    // "load_url" with the URL, then "reload" with an empty argument.
    if (name == "navigate") {
      browser->GetMainFrame()->LoadURL("http://next.test/");
      browser->Reload();
      return true;
    }
    return false;
  }

 private:
  // Set by OnRenderThreadCreated before any browser is reported.
  CefRefPtr<CefListValue> extra_info_;
  CefRefPtr<CefMessageRouterRendererSide> router_;
  // Shared by all contexts and the extension; created with the handler.
  CefRefPtr<NativeFunctions> functions_ = new NativeFunctions;

  IMPLEMENT_REFCOUNTING(TestRenderHandler);
};

// ---------------------------------------------------------------------------
// The browser side.

class FakeFrame : public CefFrame {
 public:
  // A frame with fixed id, main flag and URL; every action below does nothing, because the browser
  // side only needs identity and URL, for example the query handler's frame->GetURL().
  FakeFrame(CefBrowser* browser, int64 id, bool main, const std::string& url)
      : browser_(browser), id_(id), main_(main), url_(url) {}

  bool IsValid() override { return true; }
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void Delete() override {}
  void SelectAll() override {}
  void ViewSource() override {}
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override {}
  void GetText(CefRefPtr<CefStringVisitor> visitor) override {}
  void LoadRequest(CefRefPtr<CefRequest> request) override {}
  void LoadURL(const CefString& url) override {}
  void LoadString(const CefString& string_val, const CefString& url) override {}
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override {}
  bool IsMain() override { return main_; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return CefString(); }
  int64 GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override {}

 private:
  // A raw pointer so the frame does not keep its browser alive; refcounted pointers both ways
  // would form a cycle.
  CefBrowser* browser_;  // owns this frame
  const int64 id_;
  const bool main_;
  const std::string url_;

  IMPLEMENT_REFCOUNTING(FakeFrame);
};

// A browser whose process messages go through |connection|.
class FakeBrowser : public CefBrowser {
 public:
  // Holds the address of the fixture's connection pointer, so a browser made in SetUp sees the
  // connection Launch creates later and stops sending once TearDown clears it.
  FakeBrowser(int id, RendererConnection** connection)
      : id_(id), connection_(connection) {
    // Ids 10 and 11 and these URLs match the frames Launch announces in BrowserCreated.
    main_ = new FakeFrame(this, 10, true, "http://page.test/");
    sub_ = new FakeFrame(this, 11, false, "http://page.test/sub");
  }

  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that.get() == this;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_.get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return main_.get(); }
  // Only the two known ids resolve; any other id gives null.
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override {
    if (identifier == 10)
      return main_.get();
    if (identifier == 11)
      return sub_.get();
    return nullptr;
  }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
    return nullptr;
  }
  size_t GetFrameCount() override { return 2; }
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override {
    identifiers = {10, 11};
  }
  void GetFrameNames(std::vector<CefString>& names) override {
    names = {"", ""};
  }
  // The path the tests use to reach TestRenderHandler::OnProcessMessageReceived: only PID_RENDERER
  // targets are forwarded, under this browser's id, and false comes back when no connection is set
  // or it is gone.
  bool SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override {
    return target_process == PID_RENDERER && *connection_ &&
           (*connection_)->SendProcessMessage(id_, message);
  }

  // Public so the cancellation test can pass each frame to the router's OnBeforeBrowse.
  CefRefPtr<FakeFrame> main_;
  CefRefPtr<FakeFrame> sub_;

 private:
  const int id_;
  RendererConnection** connection_;

  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// Queries: "hello" is answered at once, "keep" and "later" are kept open,
// everything else is left to the next handler.
class TestQueryHandler : public CefMessageRouterBrowserSide::Handler {
 public:
  bool OnQuery(CefRefPtr<CefBrowser> browser,
               CefRefPtr<CefFrame> frame,
               int64 query_id,
               const CefString& request,
               bool persistent,
               CefRefPtr<Callback> callback) override {
    std::string text = request.ToString();
    queries.push_back(text + (persistent ? "/persistent" : "") + "@" +
                      frame->GetURL().ToString());
    if (text == "hello") {
      callback->Success("world: " + text);
      return true;
    }
    // The callback is kept, so the router holds the query as pending until it is answered or
    // canceled.
    if (text == "keep" || text == "later") {
      open[query_id] = callback;
      last_query_id = query_id;
      return true;
    }
    // Not handled; with no other handler the router fails the query with -1 and "The query was not
    // handled".
    return false;
  }
  // Called when the router cancels a pending query: on page cancel, context release, frame
  // navigation, renderer end or CancelPending; the tests count these.
  void OnQueryCanceled(CefRefPtr<CefBrowser> browser,
                       CefRefPtr<CefFrame> frame,
                       int64 query_id) override {
    canceled.push_back(query_id);
    open.erase(query_id);
  }

  std::vector<std::string> queries;
  std::map<int64, CefRefPtr<Callback>> open;
  std::vector<int64> canceled;
  int64 last_query_id = 0;
};

// The fixture is its own delegate. post_to_ui queues closures that PumpUntil runs on the test
// thread, so every delegate call except OnPageMessage runs there; OnPageMessage comes on the
// reader thread and only touches state under |mutex_|.
class RendererHostTest : public testing::Test,
                         public RendererConnection::Delegate {
 protected:
  void SetUp() override {
    // Browser 3, the id Launch announces, reading connection_raw_ through its address.
    browser_ = new FakeBrowser(3, &connection_raw_);
    router_ = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
    router_->AddHandler(&query_handler_, false);
  }

  void TearDown() override {
    // The handler is removed and the connection closed; the header says OnRendererGone does not
    // come after destruction, so the router is not called later.
    router_->RemoveHandler(&query_handler_);
    connection_.reset();
    // Cleared so the browser's SendProcessMessage returns false rather than use a destroyed
    // connection.
    connection_raw_ = nullptr;
  }

  void Launch(CefRefPtr<CefListValue> extra_info = nullptr) {
    RendererConnection::Options options;
    options.extra_info = extra_info;
    // Called from whatever thread the connection uses; only queues under the lock and wakes
    // PumpUntil.
    options.post_to_ui = [this](std::function<void()> task) {
      std::lock_guard<std::mutex> lock(mutex_);
      ui_tasks_.push_back(std::move(task));
      changed_.notify_all();
    };
    connection_ = RendererConnection::Launch(options, this);
    ASSERT_TRUE(connection_);
    connection_raw_ = connection_.get();
    // Announces browser 3 with main frame 10 and child frame 11 named "child", the ids FakeBrowser
    // answers to.
    RendererBrowserInfo info;
    info.browser_id = 3;
    RendererFrameInfo main;
    main.frame_id = 10;
    main.is_main = true;
    main.url = "http://page.test/";
    RendererFrameInfo sub;
    sub.frame_id = 11;
    sub.parent_id = 10;
    sub.name = "child";
    sub.url = "http://page.test/sub";
    info.frames = {main, sub};
    ASSERT_TRUE(connection_->BrowserCreated(info));
  }

  // RendererConnection::Delegate (UI closures run on the test thread):
  void OnRendererProcessMessage(int browser_id,
                                int64 frame_id,
                                CefRefPtr<CefProcessMessage> message) override {
    // The router consumes query replies; every other message is kept for WaitForMessage.
    ASSERT_EQ(3, browser_id);
    if (router_->OnProcessMessageReceived(browser_.get(), PID_RENDERER,
                                          message))
      return;
    messages_.push_back(message);
  }
  void OnRendererFrameCommand(int browser_id,
                              int64 frame_id,
                              const std::string& command,
                              const std::string& argument) override {
    // Stored as "browser/frame command argument", such as "3/10 reload " with a trailing space for
    // an empty argument.
    commands_.push_back(std::to_string(browser_id) + "/" +
                        std::to_string(frame_id) + " " + command + " " +
                        argument);
  }
  void OnRendererGone(cef_termination_status_t status) override {
    // Records the end, then lets the router cancel open queries, as the client's
    // OnRenderProcessTerminated would; the crash test expects one cancellation.
    gone_ = true;
    status_ = status;
    // The client maps this to OnRenderProcessTerminated.
    router_->OnRenderProcessTerminated(browser_.get());
  }
  // On the reader thread, which must not block: only queue and wake the pump.
  void OnPageMessage(const std::string& json) override {
    std::lock_guard<std::mutex> lock(mutex_);
    page_messages_.push_back(json);
    changed_.notify_all();
  }

  // Runs UI closures and answers the page's function calls until |done|.
  // False when the renderer host went away first.
  bool PumpUntil(const std::function<bool()>& done) {
    // Both queues are swapped out under the lock and handled outside it, so running closures or
    // answering calls (which send on the connection) never holds |mutex_| while the reader thread
    // needs it.
    while (true) {
      std::deque<std::function<void()>> tasks;
      std::deque<std::string> pages;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        tasks.swap(ui_tasks_);
        pages.swap(page_messages_);
      }
      for (auto& task : tasks)
        task();
      for (const std::string& json : pages) {
        CefRefPtr<CefDictionaryValue> m = ReadMessage(json);
        EXPECT_TRUE(m) << json;
        if (!m)
          continue;
        // Call and eval requests are answered at once because the renderer host waits for their
        // result; all other page messages go to page_inbox_.
        if (m->GetString("type") == "call_function" ||
            m->GetString("type") == "eval")
          AnswerCall(m);
        else
          page_inbox_.push_back(m);
      }
      // |done| is tested before |gone_|, so a condition met by the last messages before the end
      // still succeeds.
      if (done())
        return true;
      if (gone_)
        return false;
      std::unique_lock<std::mutex> lock(mutex_);
      // The emptiness check under the lock catches input that arrived after the swap, so its
      // notify is not lost before the wait.
      if (ui_tasks_.empty() && page_messages_.empty())
        changed_.wait(lock);
    }
  }

  // The page's side of a call from the renderer host: recorded, answered
  // with |call_answer_|.
  void AnswerCall(CefRefPtr<CefDictionaryValue> m) {
    // Every call is recorded for WaitForPageCall, then answered with a call_result carrying the
    // same call number. A dictionary answer with a "message" key is sent as "exception", anything
    // else as "result"; "41" gives result 41.
    page_calls_.push_back(m);
    CefRefPtr<CefDictionaryValue> answer = NewMessage("call_result");
    answer->SetInt("call", m->GetInt("call"));
    CefRefPtr<CefValue> result = ParseJson(call_answer_);
    if (result->GetType() == VTYPE_DICTIONARY &&
        result->GetDictionary()->HasKey("message"))
      answer->SetValue("exception", result);
    else
      answer->SetValue("result", result);
    connection_->SendPageMessage(WriteMessage(answer));
  }

  // Takes the first message with this name and removes it, so a second wait for the same name gets
  // the next one; messages with other names stay queued. Null when the renderer host ends first.
  CefRefPtr<CefProcessMessage> WaitForMessage(const std::string& name) {
    CefRefPtr<CefProcessMessage> found;
    PumpUntil([&] {
      for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if ((*it)->GetName() == name) {
          found = *it;
          messages_.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Same search over page_inbox_ by the message's "type".
  CefRefPtr<CefDictionaryValue> WaitForPage(const std::string& type) {
    CefRefPtr<CefDictionaryValue> found;
    PumpUntil([&] {
      for (auto it = page_inbox_.begin(); it != page_inbox_.end(); ++it) {
        if ((*it)->GetString("type") == type) {
          found = *it;
          page_inbox_.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // The next call of a page function made by the renderer host.
  CefRefPtr<CefDictionaryValue> WaitForPageCall() {
    // page_calls_ keeps every call; page_calls_taken_ counts those already handed out, so calls
    // that arrived during earlier waits come back in order.
    size_t seen = page_calls_taken_;
    if (!PumpUntil([&] { return page_calls_.size() > seen; }))
      return nullptr;
    return page_calls_[page_calls_taken_++];
  }

  void SendPage(const std::string& json) {
    // The text must parse as a protocol message before it is sent.
    ASSERT_TRUE(ReadMessage(json)) << json;
    ASSERT_TRUE(connection_->SendPageMessage(json));
  }

  // Announces a context of frame 10 and returns the renderer's answer.
  CefRefPtr<CefDictionaryValue> CreateContext(int context) {
    // Announces a context of browser 3 and frame 10, then keeps each global's function value by
    // name so CallNative can name functions as the renderer host described them.
    SendPage("{\"type\":\"context_created\",\"context\":" +
             std::to_string(context) + ",\"browser\":3,\"frame\":10}");
    CefRefPtr<CefDictionaryValue> ready = WaitForPage("context_ready");
    if (ready) {
      CefRefPtr<CefListValue> globals = ready->GetList("globals");
      for (size_t i = 0; i < globals->GetSize(); ++i) {
        CefRefPtr<CefDictionaryValue> global = globals->GetDictionary(i);
        global_functions_[global->GetString("name").ToString()] =
            Json(global->GetValue("value"));
      }
    }
    return ready;
  }

  // Calls a global native function of |context| as the page does and
  // returns the renderer host's answer.
  CefRefPtr<CefDictionaryValue> CallNative(int context,
                                           const std::string& name,
                                           const std::string& args_json) {
    // Call numbers start at 101; the global receiver is passed as this, and the answer must echo
    // the same call number.
    int call = ++next_call_;
    SendPage("{\"type\":\"native_call\",\"call\":" + std::to_string(call) +
             ",\"context\":" + std::to_string(context) +
             ",\"function\":" + global_functions_[name] +
             ",\"this\":{\"t\":\"global\"},\"args\":" + args_json + "}");
    CefRefPtr<CefDictionaryValue> result = WaitForPage("native_result");
    EXPECT_TRUE(result);
    if (result) {
      EXPECT_EQ(call, result->GetInt("call"));
    }
    return result;
  }

  // A cefQuery call with page callbacks 2 (success) and 3 (failure).
  int Query(int context, const std::string& request, bool persistent) {
    // |request| is pasted into the JSON unescaped. The page callbacks are handles 2 (onSuccess)
    // and 3 (onFailure); the return is cefQuery's query id, or 0 when no result came.
    CefRefPtr<CefDictionaryValue> result = CallNative(
        context, "cefQuery",
        "[{\"t\":\"object\",\"h\":1,\"v\":{\"request\":\"" + request +
            "\",\"persistent\":" + (persistent ? "true" : "false") +
            ",\"onSuccess\":{\"t\":\"function\",\"h\":2,\"name\":\"ok\"},"
            "\"onFailure\":{\"t\":\"function\",\"h\":3,\"name\":\"fail\"}}}]");
    EXPECT_TRUE(result && result->HasKey("result")) << Json(result);
    return result ? result->GetInt("result") : 0;
  }

  CefRefPtr<FakeBrowser> browser_;
  CefRefPtr<CefMessageRouterBrowserSide> router_;
  TestQueryHandler query_handler_;
  std::unique_ptr<RendererConnection> connection_;
  // What FakeBrowser reads; kept apart from connection_ so the browser can see null after
  // TearDown.
  RendererConnection* connection_raw_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Filled by post_to_ui and OnPageMessage, drained only by PumpUntil.
  std::deque<std::function<void()>> ui_tasks_;  // guarded by mutex_
  std::deque<std::string> page_messages_;       // guarded by mutex_

  // Test-thread only, like the containers below.
  std::vector<CefRefPtr<CefProcessMessage>> messages_;
  std::deque<CefRefPtr<CefDictionaryValue>> page_inbox_;
  std::vector<CefRefPtr<CefDictionaryValue>> page_calls_;
  size_t page_calls_taken_ = 0;
  // What the page answers to the next call_function or eval; set before the action that triggers
  // the call.
  std::string call_answer_ = "null";
  std::map<std::string, std::string> global_functions_;
  std::vector<std::string> commands_;
  int next_call_ = 100;
  bool gone_ = false;
  // Stays at this value unless OnRendererGone reports another.
  cef_termination_status_t status_ = TS_ABNORMAL_TERMINATION;
};

TEST_F(RendererHostTest, ProcessMessagesCrossBothWays) {
  // Sent as Options::extra_info; the renderer host must hand it back equal and read-only.
  CefRefPtr<CefListValue> extra_info = CefListValue::Create();
  extra_info->SetString(0, "from the browser");
  extra_info->SetInt(1, 7);
  Launch(extra_info);

  CefRefPtr<CefProcessMessage> created = WaitForMessage("browser_created");
  ASSERT_TRUE(created);
  CefRefPtr<CefListValue> args = created->GetArgumentList();
  EXPECT_EQ(3, args->GetInt(0));
  EXPECT_EQ(2, args->GetInt(1));
  EXPECT_EQ("http://page.test/", args->GetString(2).ToString());
  EXPECT_FALSE(args->GetBool(3));
  EXPECT_TRUE(args->GetList(4)->IsEqual(extra_info));
  EXPECT_TRUE(args->GetBool(5));  // extra info is read-only
  EXPECT_TRUE(created->IsReadOnly());

  // Every value type crosses, binary included.
  CefRefPtr<CefProcessMessage> echo = CefProcessMessage::Create("echo");
  CefRefPtr<CefListValue> sent = echo->GetArgumentList();
  sent->SetNull(0);
  sent->SetBool(1, true);
  sent->SetInt(2, -42);
  sent->SetDouble(3, 1.0);
  sent->SetString(4, "\xE2\x82\xAC text");
  const unsigned char bytes[] = {0, 0x80, 0xFF};
  sent->SetBinary(5, CefBinaryValue::Create(bytes, sizeof(bytes)));
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetList("list", CefListValue::Create());
  dict->SetDouble("half", 0.5);
  sent->SetDictionary(6, dict);
  ASSERT_TRUE(browser_->SendProcessMessage(PID_RENDERER, echo));
  // Sending copies: the message may change afterwards.
  sent->SetInt(2, 0);

  CefRefPtr<CefProcessMessage> reply = WaitForMessage("echo_reply");
  ASSERT_TRUE(reply);
  CefRefPtr<CefListValue> got = reply->GetArgumentList();
  ASSERT_EQ(9u, got->GetSize());
  // Restored so the seven sent values compare equal to the echoed ones; the double 1.0 must still
  // be a double, not an int.
  sent->SetInt(2, -42);
  for (size_t i = 0; i < 7; ++i)
    EXPECT_TRUE(got->GetValue(i)->IsEqual(sent->GetValue(i))) << i;
  EXPECT_EQ(VTYPE_DOUBLE, got->GetType(3));
  EXPECT_TRUE(got->GetBool(7));  // read-only on the renderer side
  EXPECT_TRUE(got->GetBool(8));  // from PID_BROWSER
  // A received message's arguments refuse writes; only a copy of it can be changed.
  EXPECT_FALSE(got->SetInt(0, 1));
  EXPECT_FALSE(reply->GetArgumentList()->SetInt(0, 1));
  CefRefPtr<CefProcessMessage> copy = reply->Copy();
  EXPECT_TRUE(copy->GetArgumentList()->SetInt(0, 1));
}

TEST_F(RendererHostTest, TasksRunOnTheRendererThread) {
  Launch();
  // The handler's task_posted and task_ran replies both report running on TID_RENDERER.
  ASSERT_TRUE(browser_->SendProcessMessage(
      PID_RENDERER, CefProcessMessage::Create("post_task")));
  CefRefPtr<CefProcessMessage> posted = WaitForMessage("task_posted");
  ASSERT_TRUE(posted);
  EXPECT_TRUE(posted->GetArgumentList()->GetBool(0));
  EXPECT_TRUE(posted->GetArgumentList()->GetBool(1));
  CefRefPtr<CefProcessMessage> ran = WaitForMessage("task_ran");
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->GetArgumentList()->GetBool(0));
}

TEST_F(RendererHostTest, ScriptContextsAndNativeFunctions) {
  Launch();
  CefRefPtr<CefDictionaryValue> ready = CreateContext(5);
  ASSERT_TRUE(ready);
  CefRefPtr<CefProcessMessage> created = WaitForMessage("context_created");
  ASSERT_TRUE(created);
  EXPECT_EQ("http://page.test/",
            created->GetArgumentList()->GetString(0).ToString());
  EXPECT_TRUE(created->GetArgumentList()->GetBool(1));  // entered
  EXPECT_TRUE(created->GetArgumentList()->GetBool(2));  // frame's context

  // The globals the handler set, with their attributes.
  std::map<std::string, int> attributes;
  CefRefPtr<CefListValue> globals = ready->GetList("globals");
  for (size_t i = 0; i < globals->GetSize(); ++i) {
    CefRefPtr<CefDictionaryValue> global = globals->GetDictionary(i);
    attributes[global->GetString("name")] = global->GetInt("attributes");
    EXPECT_EQ("function", global->GetDictionary("value")->GetString("t"));
  }
  // 7 is V8's read-only, don't-enumerate and don't-delete attributes (1|2|4) that the router gives
  // its functions; the handler's natives are only read-only.
  EXPECT_EQ(7, attributes["cefQuery"]);
  EXPECT_EQ(7, attributes["cefQueryCancel"]);
  EXPECT_EQ(V8_PROPERTY_ATTRIBUTE_READONLY, attributes["nativeAdd"]);
  // Five natives plus cefQuery and cefQueryCancel.
  EXPECT_EQ(7u, attributes.size());

  CefRefPtr<CefDictionaryValue> result =
      CallNative(5, "nativeAdd", "[2, 3.5, {\"t\":\"undefined\"}]");
  ASSERT_TRUE(result);
  EXPECT_EQ(5.5, result->GetDouble("result"));

  // Extensions come with the context, their natives callable by id.
  CefRefPtr<CefListValue> extensions = ready->GetList("extensions");
  ASSERT_EQ(1u, extensions->GetSize());
  CefRefPtr<CefDictionaryValue> extension = extensions->GetDictionary(0);
  EXPECT_EQ("test/ext", extension->GetString("name").ToString());
  EXPECT_NE(std::string::npos,
            extension->GetString("code").ToString().find("ext.add"));
  CefRefPtr<CefDictionaryValue> native =
      extension->GetList("natives")->GetDictionary(0);
  EXPECT_EQ("extAdd", native->GetString("name").ToString());
  // Extension natives are named by their numeric id instead of a page handle, so the function
  // value is built from that id.
  global_functions_["extAdd"] =
      "{\"t\":\"function\",\"id\":" +
      std::to_string(static_cast<int>(native->GetDouble("id"))) + "}";
  result = CallNative(5, "extAdd", "[1, 2]");
  ASSERT_TRUE(result);
  EXPECT_EQ(3, result->GetInt("result"));

  result = CallNative(5, "nativeThrow", "[]");
  ASSERT_TRUE(result);
  EXPECT_EQ(
      "Uncaught Error: thrown by request",
      result->GetDictionary("exception")->GetString("message").ToString());

  result = CallNative(5, "nativeInfo", "[]");
  ASSERT_TRUE(result);
  CefRefPtr<CefDictionaryValue> info =
      result->GetDictionary("result")->GetDictionary("v");
  EXPECT_EQ("http://page.test/", info->GetString("url").ToString());
  EXPECT_EQ(3, info->GetInt("browser"));
  EXPECT_TRUE(info->GetBool("global_receiver"));

  // A native function that calls back into the page before it returns.
  call_answer_ = "41";
  result = CallNative(5, "nativeCallPage",
                      "[{\"t\":\"function\",\"h\":4,\"name\":\"cb\"}, 20]");
  ASSERT_TRUE(result);
  EXPECT_EQ(42, result->GetInt("result"));
  // The call made while nativeCallPage ran: function handle 4, arguments without the function
  // itself ([20]), context 5.
  CefRefPtr<CefDictionaryValue> call = WaitForPageCall();
  ASSERT_TRUE(call);
  EXPECT_EQ(4, call->GetDictionary("function")->GetDouble("h"));
  EXPECT_EQ("[20]", Json(call->GetList("args")));
  EXPECT_EQ(5, call->GetDouble("context"));
  // ... and a page function that throws.
  call_answer_ = "{\"message\":\"Uncaught RangeError: no\",\"line\":3}";
  result = CallNative(5, "nativeCallPage",
                      "[{\"t\":\"function\",\"h\":4,\"name\":\"cb\"}]");
  ASSERT_TRUE(result);
  EXPECT_EQ(
      "Uncaught Error: page failed: Uncaught RangeError: no",
      result->GetDictionary("exception")->GetString("message").ToString());
  call_answer_ = "null";

  // Values come back as they went, page objects by their handle.
  result = CallNative(
      5, "nativeEcho",
      "[{\"t\":\"undefined\"}, null, true, -3, 0.5, \"s\", "
      "{\"t\":\"date\",\"v\":1000.0}, {\"t\":\"number\",\"v\":\"NaN\"}, "
      "{\"t\":\"object\",\"h\":8,\"v\":{\"a\":1}}, "
      "{\"t\":\"function\",\"h\":9,\"name\":\"g\"}, {\"t\":\"global\"}]");
  ASSERT_TRUE(result);
  CefRefPtr<CefDictionaryValue> echoed = result->GetDictionary("result");
  EXPECT_EQ("array", echoed->GetString("t").ToString());
  EXPECT_EQ(
      "[{\"t\":\"undefined\"},null,true,-3,0.5,\"s\",{\"t\":\"date\",\"v\":"
      "1000.0},{\"t\":\"number\",\"v\":\"NaN\"},{\"h\":8.0,\"t\":\"object\"},"
      "{\"h\":9.0,\"name\":\"g\",\"t\":\"function\"},{\"t\":\"global\"}]",
      Json(echoed->GetList("v")));

  // Focus, uncaught exceptions and navigations reach the handler.
  SendPage(
      "{\"type\":\"focused_node_changed\",\"browser\":3,\"frame\":10,\"node\":"
      "{\"type\":1,\"name\":\"INPUT\",\"tag\":\"INPUT\",\"editable\":true,"
      "\"form_control_type\":\"text\",\"attributes\":{\"id\":\"name\"}}}");
  CefRefPtr<CefProcessMessage> focus = WaitForMessage("focus");
  ASSERT_TRUE(focus);
  EXPECT_EQ("[true,true,\"INPUT\",\"name\",\"text\"]",
            Json(focus->GetArgumentList()));
  SendPage(
      "{\"type\":\"focused_node_changed\",\"browser\":3,\"frame\":10,"
      "\"node\":null}");
  focus = WaitForMessage("focus");
  ASSERT_TRUE(focus);
  EXPECT_EQ("[false]", Json(focus->GetArgumentList()));

  SendPage(
      "{\"type\":\"uncaught_exception\",\"browser\":3,\"frame\":10,"
      "\"context\":5,\"exception\":{\"message\":\"Uncaught Error: x\","
      "\"line\":9},\"stack\":[{\"function\":\"inner\",\"line\":9},"
      "{\"function\":\"outer\",\"line\":2}]}");
  CefRefPtr<CefProcessMessage> uncaught = WaitForMessage("uncaught");
  ASSERT_TRUE(uncaught);
  EXPECT_EQ("[\"Uncaught Error: x\",9,2,\"inner\"]",
            Json(uncaught->GetArgumentList()));

  // The same call number 7 is answered for both URLs; only the URL containing "blocked" is
  // canceled.
  for (const char* url : {"http://blocked.test/", "http://fine.test/"}) {
    SendPage(std::string("{\"type\":\"before_navigation\",\"call\":7,"
                         "\"browser\":3,\"frame\":10,\"url\":\"") +
             url +
             "\",\"method\":\"POST\",\"navigation_type\":1,"
             "\"is_redirect\":true}");
    CefRefPtr<CefDictionaryValue> decision = WaitForPage("navigation_decision");
    ASSERT_TRUE(decision);
    EXPECT_EQ(7, decision->GetInt("call"));
    EXPECT_EQ(std::string(url).find("blocked") != std::string::npos,
              decision->GetBool("cancel"));
    CefRefPtr<CefProcessMessage> seen = WaitForMessage("before_navigation");
    ASSERT_TRUE(seen);
    EXPECT_EQ(std::string("[\"") + url + "\",1,true,\"POST\"]",
              Json(seen->GetArgumentList()));
  }

  // After the context goes, its functions are gone too.
  SendPage("{\"type\":\"context_released\",\"context\":5}");
  ASSERT_TRUE(WaitForMessage("context_released"));
  result = CallNative(5, "nativeAdd", "[1]");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->HasKey("exception"));
}

TEST_F(RendererHostTest, ScriptsFramesAndCommandsFromTheRenderer) {
  Launch();
  ASSERT_TRUE(CreateContext(6));
  // The browser process tells of navigated frames.
  RendererFrameInfo main;
  main.frame_id = 10;
  main.is_main = true;
  main.url = "http://page.test/moved";
  RendererFrameInfo child;
  child.frame_id = 11;
  child.parent_id = 10;
  child.name = "child";
  child.url = "http://page.test/child";
  // Replaces what the renderer host knows: the main frame now has "/moved" and the child "/child",
  // which the script reply must show.
  ASSERT_TRUE(connection_->FramesUpdated(3, {main, child}));

  call_answer_ = "42";
  ASSERT_TRUE(browser_->SendProcessMessage(
      PID_RENDERER, CefProcessMessage::Create("script")));
  CefRefPtr<CefProcessMessage> done = WaitForMessage("script_done");
  ASSERT_TRUE(done);
  EXPECT_EQ("[true,42,\"http://page.test/moved\",\"http://page.test/child\"]",
            Json(done->GetArgumentList()));
  // One page call for ExecuteJavaScript and one for Eval, both against context 6.
  ASSERT_EQ(2u, page_calls_.size());
  EXPECT_EQ("eval", page_calls_[0]->GetString("type").ToString());
  EXPECT_EQ("go()", page_calls_[0]->GetString("code").ToString());
  EXPECT_EQ("http://page.test/s.js",
            page_calls_[0]->GetString("script_url").ToString());
  EXPECT_EQ(4, page_calls_[0]->GetInt("line"));
  EXPECT_EQ(6, page_calls_[0]->GetDouble("context"));
  EXPECT_EQ("6*7", page_calls_[1]->GetString("code").ToString());

  call_answer_ = "{\"message\":\"Uncaught SyntaxError\"}";
  ASSERT_TRUE(browser_->SendProcessMessage(
      PID_RENDERER, CefProcessMessage::Create("script")));
  done = WaitForMessage("script_done");
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->GetArgumentList()->GetBool(0));
  EXPECT_EQ("Uncaught SyntaxError",
            done->GetArgumentList()->GetString(1).ToString());

  ASSERT_TRUE(browser_->SendProcessMessage(
      PID_RENDERER, CefProcessMessage::Create("navigate")));
  // navigate makes two commands, and both must arrive in order.
  ASSERT_TRUE(PumpUntil([&] { return commands_.size() == 2; }));
  EXPECT_EQ("3/10 load_url http://next.test/", commands_[0]);
  EXPECT_EQ("3/10 reload ", commands_[1]);
}

TEST_F(RendererHostTest, LoadingStateReachesTheRendererProxies) {
  Launch();
  struct Step {
    bool loading, back, forward;
    const char* expected;
  };
  const Step steps[] = {
      {true, false, false, "[true,false,false]"},
      {false, true, false, "[false,true,false]"},
      {false, true, true, "[false,true,true]"},
      {true, false, true, "[true,false,true]"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.expected);
    // Browser 99 gets the opposite flags each step, so a wrong browser lookup in the renderer host
    // would flip the reported state.
    ASSERT_TRUE(connection_->LoadingStateChanged(3, step.loading, step.back,
                                                 step.forward));
    // Another browser's state does not leak into this one.
    ASSERT_TRUE(connection_->LoadingStateChanged(99, !step.loading,
                                                 !step.back, !step.forward));
    ASSERT_TRUE(browser_->SendProcessMessage(
        PID_RENDERER, CefProcessMessage::Create("history")));
    CefRefPtr<CefProcessMessage> state = WaitForMessage("history_state");
    ASSERT_TRUE(state);
    EXPECT_EQ(step.expected, Json(state->GetArgumentList()));
  }
}

TEST_F(RendererHostTest, MessageRouterAnswersQueries) {
  Launch();
  ASSERT_TRUE(CreateContext(1));

  // Answered at once by the handler.
  int id = Query(1, "hello", false);
  EXPECT_GT(id, 0);
  CefRefPtr<CefDictionaryValue> call = WaitForPageCall();
  ASSERT_TRUE(call);
  EXPECT_EQ(2, call->GetDictionary("function")->GetDouble("h"));
  EXPECT_EQ("[\"world: hello\"]", Json(call->GetList("args")));
  ASSERT_EQ(1u, query_handler_.queries.size());
  EXPECT_EQ("hello@http://page.test/", query_handler_.queries[0]);

  // No handler takes it: the page's onFailure gets -1.
  Query(1, "nobody", false);
  call = WaitForPageCall();
  ASSERT_TRUE(call);
  EXPECT_EQ(3, call->GetDictionary("function")->GetDouble("h"));
  EXPECT_EQ("[-1,\"The query was not handled\"]", Json(call->GetList("args")));
  // Null browser and null context count pending queries across all browsers; the unhandled query
  // left none.
  EXPECT_EQ(0, router_->GetPendingCount(nullptr, nullptr));

  // Bad arguments raise an exception in the page.
  CefRefPtr<CefDictionaryValue> bad = CallNative(1, "cefQuery", "[5]");
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->HasKey("exception"));
}

TEST_F(RendererHostTest, MessageRouterPersistentQueries) {
  Launch();
  ASSERT_TRUE(CreateContext(1));
  // Persistent: each Success below keeps the query pending (count 1) until Failure ends it.
  Query(1, "keep", true);
  ASSERT_TRUE(PumpUntil([&] { return !query_handler_.open.empty(); }));
  EXPECT_EQ("keep/persistent@http://page.test/", query_handler_.queries[0]);
  CefRefPtr<CefMessageRouterBrowserSide::Callback> callback =
      query_handler_.open.begin()->second;
  for (const char* response : {"one", "two", "three"}) {
    callback->Success(response);
    CefRefPtr<CefDictionaryValue> call = WaitForPageCall();
    ASSERT_TRUE(call);
    EXPECT_EQ(2, call->GetDictionary("function")->GetDouble("h"));
    EXPECT_EQ(std::string("[\"") + response + "\"]",
              Json(call->GetList("args")));
    EXPECT_EQ(1, router_->GetPendingCount(browser_.get(), nullptr));
  }
  callback->Failure(5, "done");
  CefRefPtr<CefDictionaryValue> call = WaitForPageCall();
  ASSERT_TRUE(call);
  EXPECT_EQ(3, call->GetDictionary("function")->GetDouble("h"));
  EXPECT_EQ("[5,\"done\"]", Json(call->GetList("args")));
  EXPECT_EQ(0, router_->GetPendingCount(browser_.get(), nullptr));
  // Ending by Failure is not a cancellation, so OnQueryCanceled is not called.
  EXPECT_TRUE(query_handler_.canceled.empty());

  // Answers after the end are dropped: the next page call is the next
  // query's.
  callback->Success("late");
  Query(1, "hello", false);
  call = WaitForPageCall();
  ASSERT_TRUE(call);
  EXPECT_EQ("[\"world: hello\"]", Json(call->GetList("args")));
}

TEST_F(RendererHostTest, MessageRouterCancellation) {
  Launch();
  ASSERT_TRUE(CreateContext(1));

  // The page cancels.
  int id = Query(1, "later", false);
  ASSERT_TRUE(PumpUntil([&] { return !query_handler_.open.empty(); }));
  int64 query_id = query_handler_.last_query_id;
  CefRefPtr<CefDictionaryValue> result =
      CallNative(1, "cefQueryCancel", "[" + std::to_string(id) + "]");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->GetBool("result"));
  ASSERT_TRUE(PumpUntil([&] { return !query_handler_.canceled.empty(); }));
  EXPECT_EQ(query_id, query_handler_.canceled[0]);
  EXPECT_EQ(0, router_->GetPendingCount(nullptr, nullptr));
  result = CallNative(1, "cefQueryCancel", "[" + std::to_string(id) + "]");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->GetBool("result"));

  // The context goes away.
  Query(1, "later", false);
  ASSERT_TRUE(PumpUntil([&] { return !query_handler_.open.empty(); }));
  SendPage("{\"type\":\"context_released\",\"context\":1}");
  CefRefPtr<CefProcessMessage> released = WaitForMessage("context_released");
  ASSERT_TRUE(released);
  // Counted before release, so the handler saw one open query that the release then canceled.
  EXPECT_EQ(1, released->GetArgumentList()->GetInt(0));  // was pending
  ASSERT_TRUE(PumpUntil([&] { return query_handler_.canceled.size() == 2; }));
  EXPECT_EQ(0, router_->GetPendingCount(nullptr, nullptr));

  // The frame navigates.
  ASSERT_TRUE(CreateContext(2));
  Query(2, "later", false);
  ASSERT_TRUE(PumpUntil([&] { return !query_handler_.open.empty(); }));
  // The query belongs to frame 10, so browsing in frame 11 leaves it open and browsing in frame 10
  // cancels it.
  router_->OnBeforeBrowse(browser_.get(), browser_->sub_.get());
  EXPECT_EQ(1, router_->GetPendingCount(browser_.get(), nullptr));
  router_->OnBeforeBrowse(browser_.get(), browser_->main_.get());
  EXPECT_EQ(0, router_->GetPendingCount(browser_.get(), nullptr));
  EXPECT_EQ(3u, query_handler_.canceled.size());

  // The program cancels: the page hears -1.
  Query(2, "later", false);
  ASSERT_TRUE(PumpUntil([&] { return !query_handler_.open.empty(); }));
  // The program cancels every query of this handler; the page's onFailure gets -1 with an empty
  // message.
  router_->CancelPending(nullptr, &query_handler_);
  CefRefPtr<CefDictionaryValue> call = WaitForPageCall();
  ASSERT_TRUE(call);
  EXPECT_EQ(3, call->GetDictionary("function")->GetDouble("h"));
  EXPECT_EQ("[-1,\"\"]", Json(call->GetList("args")));
  EXPECT_EQ(4u, query_handler_.canceled.size());
}

TEST_F(RendererHostTest, BrowserSeesTheRendererHostDie) {
  Launch();
  ASSERT_TRUE(CreateContext(1));
  Query(1, "later", false);
  ASSERT_TRUE(PumpUntil([&] { return !query_handler_.open.empty(); }));
  ASSERT_TRUE(browser_->SendProcessMessage(PID_RENDERER,
                                           CefProcessMessage::Create("crash")));
  // The pump returns false only when the renderer host is gone, since |done| never succeeds.
  EXPECT_FALSE(PumpUntil([] { return false; }));
  EXPECT_TRUE(gone_);
  EXPECT_EQ(TS_PROCESS_CRASHED, status_);
  EXPECT_FALSE(connection_->IsConnected());
  // After the end, the connection reports itself closed and refuses sends.
  EXPECT_FALSE(connection_->SendPageMessage("{\"type\":\"x\"}"));
  // The open query ended with the renderer.
  EXPECT_EQ(1u, query_handler_.canceled.size());
  EXPECT_EQ(0, router_->GetPendingCount(nullptr, nullptr));
}

TEST_F(RendererHostTest, MissingExecutableIsReported) {
  RendererConnection::Options options;
  options.executable = "/nonexistent/quillon";
  // Launch must fail before any closure is posted, so this one does nothing.
  options.post_to_ui = [](std::function<void()>) {};
  EXPECT_FALSE(RendererConnection::Launch(options, this));
}

// A browser process that dies leaves no renderer host behind. The stub
// browser's renderer host inherits the pipe on its standard output, so the
// pipe reads end-of-file only once both processes are gone.
TEST(RendererHostLifetimeTest, RendererHostEndsWithItsBrowserProcess) {
  // The pipe's write end becomes the stub's standard output, which the stub's renderer host
  // inherits; the read loop below reaches end of file only when both have closed it.
  int out[2];
  ASSERT_EQ(0, pipe(out));
  pid_t stub = fork();
  if (stub == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    char self[4096];
    // readlink does not terminate the string, hence one byte reserved and the zero written after
    // it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
      _exit(126);
    self[n] = 0;
    execl(self, self, "--e3-browser-stub", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(stub, 0);
  close(out[1]);
  // The stub writes the renderer host's pid once it runs.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n')
    line += c;
  // The first line is the renderer host's pid; kill with signal 0 only checks that the process
  // exists.
  pid_t renderer = static_cast<pid_t>(atoi(line.c_str()));
  ASSERT_GT(renderer, 0) << line;
  EXPECT_EQ(0, kill(renderer, 0));

  // SIGKILL runs no destructor, so the renderer host must notice its browser process's end by the
  // socket closing.
  ASSERT_EQ(0, kill(stub, SIGKILL));
  int status = 0;
  ASSERT_EQ(stub, waitpid(stub, &status, 0));
  // End of file: the renderer host closed its copy by exiting.
  char buffer[64];
  // Blocks until every copy of the write end is closed, that is until the renderer host exits too.
  while (read(out[0], buffer, sizeof(buffer)) > 0) {
  }
  close(out[0]);
}

// Ignores everything; the stub only needs a running connection.
class StubDelegate : public RendererConnection::Delegate {
 public:
  void OnRendererProcessMessage(int,
                                int64,
                                CefRefPtr<CefProcessMessage>) override {}
  void OnRendererGone(cef_termination_status_t) override {}
  void OnPageMessage(const std::string&) override {}
};

// Launches a renderer host, prints its pid and waits until killed. stdout is a pipe, so the flush
// is needed for the parent to see the line; on launch failure nothing is printed and returns 2.
int RunBrowserStub() {
  StubDelegate delegate;
  RendererConnection::Options options;
  options.post_to_ui = [](std::function<void()>) {};
  std::unique_ptr<RendererConnection> connection =
      RendererConnection::Launch(options, &delegate);
  if (!connection)
    return 2;
  printf("%d\n", static_cast<int>(connection->GetProcessId()));
  fflush(stdout);
  pause();  // until killed
  return 0;
}

}  // namespace
}  // namespace cef_internal

// The executable has three roles: renderer host for --type=renderer (Launch with no executable
// starts this same binary), browser stub for the stub switch, otherwise the test runner.
int main(int argc, char** argv) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(argc, argv);
  if (command_line->GetSwitchValue("type") == "renderer") {
    // The return value is RunRendererHost's exit code: 0 after the browser side closed the
    // connection, 1 without a usable socket.
    return cef_internal::RunRendererHost(command_line,
                                         new cef_internal::TestRenderHandler);
  }
  if (command_line->HasSwitch(cef_internal::kBrowserStubSwitch))
    return cef_internal::RunBrowserStub();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
