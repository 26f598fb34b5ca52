// Frames that Chromium runs in a renderer of their own (a frame of another
// site, a sandboxed frame, and a frame of the page's site inside one of
// another site), end to end: real headless Chromium, pages from
// tests/e2e/test_server.py on 127.0.0.1 and "localhost" (another site), and
// this test program started again as the renderer host. Each such frame
// must get the page bridge (native functions, cefQuery, its own script
// context), its requests must reach the program's request handler, and its
// loads must be reported for its own frame.

#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/chromium/chromium_backend.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_render_process_handler.h"
#include "cef_task.h"
#include "cef_v8.h"
#include "context.h"
#include "test_server.h"
#include "win32/pump_until.h"
#include "wrapper/cef_message_router.h"

namespace {

using cef_internal::ChromiumBackend;
using e2e::TestServer;

// --- The renderer host side (runs in the --type=renderer process) ---------

// "main" or "sub", a space and the frame's URL.
std::string Describe(CefRefPtr<CefFrame> frame) {
  if (!frame)
    return "none";
  return std::string(frame->IsMain() ? "main " : "sub ") +
         frame->GetURL().ToString();
}

class NativeHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    if (name == "nativeEcho" && !arguments.empty()) {
      retval = arguments[0];
      return true;
    }
    if (name == "nativeWhere") {
      // The frame the renderer host thinks the calling context belongs to.
      retval = CefV8Value::CreateString(
          Describe(CefV8Context::GetCurrentContext()->GetFrame()));
      return true;
    }
    return false;
  }
  IMPLEMENT_REFCOUNTING(NativeHandler);
};

class TestRenderHandler : public CefRenderProcessHandler {
 public:
  void OnWebKitInitialized() override {
    router_ = CefMessageRouterRendererSide::Create(CefMessageRouterConfig());
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    router_->OnContextCreated(browser, frame, context);
    CefRefPtr<CefV8Handler> handler = new NativeHandler;
    for (const char* name : {"nativeEcho", "nativeWhere"}) {
      context->GetGlobal()->SetValue(name,
                                     CefV8Value::CreateFunction(name, handler),
                                     V8_PROPERTY_ATTRIBUTE_READONLY);
    }
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("context");
    message->GetArgumentList()->SetString(0, Describe(frame));
    browser->SendProcessMessage(PID_BROWSER, message);
  }
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    router_->OnContextReleased(browser, frame, context);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    return router_->OnProcessMessageReceived(browser, source, message);
  }

 private:
  CefRefPtr<CefMessageRouterRendererSide> router_;
  IMPLEMENT_REFCOUNTING(TestRenderHandler);
};

class TestApp : public CefApp {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return new TestRenderHandler;
  }
  IMPLEMENT_REFCOUNTING(TestApp);
};

// --- The browser process side ---------------------------------------------

using win32::testing::PumpUntil;

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& entry : list) {
    if (entry == item)
      return true;
  }
  return false;
}

// Answers "ping:X" with "pong:X" from a later task; records every query.
class QueryHandler : public CefMessageRouterBrowserSide::Handler {
 public:
  bool OnQuery(CefRefPtr<CefBrowser> browser,
               CefRefPtr<CefFrame> frame,
               int64 query_id,
               const CefString& request,
               bool persistent,
               CefRefPtr<Callback> callback) override {
    const std::string text = request.ToString();
    queries.push_back(text);
    if (text.rfind("ping:", 0) == 0) {
      CefPostTask(TID_UI, CefCreateClosureTask([callback, text] {
                    callback->Success("pong:" + text.substr(5));
                  }));
    } else {
      callback->Success("ok");
    }
    return true;
  }
  std::string Find(const std::string& prefix) const {
    for (const std::string& q : queries) {
      if (q.rfind(prefix, 0) == 0)
        return q;
    }
    return std::string();
  }
  std::vector<std::string> queries;
};

class Client : public CefClient,
               public CefLifeSpanHandler,
               public CefLoadHandler,
               public CefRenderHandler,
               public CefRequestHandler,
               public CefJSDialogHandler {
 public:
  Client() {
    router_ = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
    router_->AddHandler(&queries, false);
  }
  ~Client() override { router_->RemoveHandler(&queries); }

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    if (router_->OnProcessMessageReceived(browser, source, message))
      return true;
    if (message->GetName() == "context")
      contexts.push_back(message->GetArgumentList()->GetString(0).ToString());
    return true;
  }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    browsers.push_back(browser);
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    router_->OnBeforeClose(browser);
    ++closed;
  }

  void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                 CefRefPtr<CefFrame> frame,
                 int status) override {
    loads.push_back(Describe(frame) + " " + std::to_string(status));
  }

  bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override {
    rect = CefRect(0, 0, 800, 600);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser> browser,
               PaintElementType type,
               const RectList& dirty,
               const void* buffer,
               int width,
               int height) override {}

  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request,
                      bool is_redirect) override {
    router_->OnBeforeBrowse(browser, frame);
    return false;
  }
  ReturnValue OnBeforeResourceLoad(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefRequestCallback> callback) override {
    std::lock_guard<std::mutex> hold(io_lock);
    requests.push_back(request->GetURL().ToString());
    return RV_CONTINUE;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                 TerminationStatus status) override {
    router_->OnRenderProcessTerminated(browser);
  }

  bool OnJSDialog(CefRefPtr<CefBrowser> browser,
                  const CefString& origin_url,
                  JSDialogType type,
                  const CefString& message,
                  const CefString& default_prompt,
                  CefRefPtr<CefJSDialogCallback> callback,
                  bool& suppress_message) override {
    dialogs.push_back(message.ToString());
    // Answered later, as a person would.
    CefPostTask(TID_UI, CefCreateClosureTask(
                            [callback] { callback->Continue(true, ""); }));
    return true;
  }

  bool SawRequest(const std::string& url) {
    std::lock_guard<std::mutex> hold(io_lock);
    return Contains(requests, url);
  }

  QueryHandler queries;
  std::mutex io_lock;
  std::vector<std::string> requests;  // guarded by |io_lock|
  std::vector<CefRefPtr<CefBrowser>> browsers;
  std::vector<std::string> loads;
  std::vector<std::string> contexts;
  std::vector<std::string> dialogs;
  int closed = 0;

 private:
  CefRefPtr<CefMessageRouterBrowserSide> router_;
  IMPLEMENT_REFCOUNTING(Client);
};

// The main page holds a frame of another site and a sandboxed frame; the
// frame of the other site holds a frame of the page's own site again.
const char kMainPage[] = R"(<!doctype html><title>main</title>
<iframe src="http://localhost:PORT/child.html?kind=cross"></iframe>
<iframe sandbox="allow-scripts" src="/child.html?kind=sandboxed"></iframe>)";

// Calls native functions, asks for a resource, sends a cefQuery and reports
// what it got in another query.
const char kChildPage[] = R"(<!doctype html><title>child</title>
<script>
var kind = location.search.substr(6);
if (kind == 'cross') {
  var inner = document.createElement('iframe');
  inner.src = 'http://127.0.0.1:' + location.port + '/child.html?kind=inner';
  document.documentElement.appendChild(inner);
}
var echoed, where;
try { echoed = nativeEcho('echo-' + kind); where = nativeWhere(); }
catch (e) { echoed = where = 'threw ' + e; }
fetch('/resource?from=' + kind, {mode: 'no-cors'}).catch(function() {});
window.cefQuery({request: 'ping:' + kind, onSuccess: function(answer) {
  window.cefQuery({request: 'child:' + kind + '|' + echoed + '|' + where +
                   '|' + answer});
}});
</script>)";

// A frame of another site asks a question with a script dialog.
const char kDialogMainPage[] = R"(<!doctype html><title>dialog</title>
<iframe src="http://localhost:PORT/dialog.html"></iframe>)";
const char kDialogPage[] = R"(<!doctype html><title>ask</title>
<script>
var answer = confirm('from the frame');
window.cefQuery({request: 'dialog:' + answer});
</script>)";

class OutOfProcessFrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new std::string(std::filesystem::temp_directory_path().string() +
                            "/quillon-oopif-" + std::to_string(getpid()));
    std::filesystem::create_directories(*root_);
    std::ofstream(*root_ + "/child.html") << kChildPage;
    server_ = new TestServer;
    ASSERT_TRUE(server_->Start({"--root", *root_}));
    std::ofstream(*root_ + "/dialog.html") << kDialogPage;
    const std::pair<const char*, const char*> pages[] = {
        {"main.html", kMainPage},
        {"dialog_main.html", kDialogMainPage},
    };
    for (const auto& page : pages) {
      std::string text = page.second;
      text.replace(text.find("PORT"), 4, std::to_string(server_->port()));
      std::ofstream(*root_ + "/" + page.first) << text;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::filesystem::remove_all(*root_);
    delete root_;
  }

  void SetUp() override {
    cef_internal::SetLaunchRendererHost(cef_internal::RendererLaunch::kAlways);
    cef_internal::SetBackendFactory([this] {
      auto backend = std::make_unique<ChromiumBackend>();
      backend_ = backend.get();
      return backend;
    });
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    static char arg0[] = "quillon";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(
        CefInitialize(CefMainArgs(1, argv), settings, new TestApp, nullptr));
    ASSERT_TRUE(backend_);
    client_ = new Client;
  }

  void TearDown() override {
    for (auto& browser : client_->browsers)
      browser->GetHost()->CloseBrowser(true);
    const size_t count = client_->browsers.size();
    EXPECT_TRUE(PumpUntil(
        [&] { return static_cast<size_t>(client_->closed) >= count; }));
    client_->browsers.clear();
    CefShutdown();
    cef_internal::SetBackendFactory(nullptr);
    cef_internal::SetLaunchRendererHost(cef_internal::RendererLaunch::kAuto);
  }

  CefRefPtr<CefBrowser> Open(const std::string& path) {
    CefWindowInfo info;
    info.SetAsWindowless(nullptr);
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(),
                                              server_->Url(path),
                                              CefBrowserSettings(), nullptr));
    EXPECT_TRUE(PumpUntil([&] { return !client_->browsers.empty(); }));
    return client_->browsers.empty() ? nullptr : client_->browsers[0];
  }

  // What the program saw, for failure messages.
  std::string Seen() const {
    std::string text = "queries:";
    for (const std::string& q : client_->queries.queries)
      text += "\n  " + q;
    text += "\ncontexts:";
    for (const std::string& c : client_->contexts)
      text += "\n  " + c;
    text += "\nloads:";
    for (const std::string& l : client_->loads)
      text += "\n  " + l;
    return text;
  }

  std::string Origin(const std::string& host) const {
    return "http://" + host + ":" + std::to_string(server_->port());
  }

  static std::string* root_;
  static TestServer* server_;
  ChromiumBackend* backend_ = nullptr;
  CefRefPtr<Client> client_;
};

std::string* OutOfProcessFrameTest::root_ = nullptr;
TestServer* OutOfProcessFrameTest::server_ = nullptr;

TEST_F(OutOfProcessFrameTest, FramesInTheirOwnRendererGetBridgeAndRequests) {
  CefRefPtr<CefBrowser> browser = Open("/main.html");
  ASSERT_TRUE(browser);
  const struct {
    const char* kind;
    const char* host;
  } kFrames[] = {
      {"cross", "localhost"},
      {"sandboxed", "127.0.0.1"},
      {"inner", "127.0.0.1"},
  };
  for (const auto& frame : kFrames) {
    SCOPED_TRACE(frame.kind);
    const std::string url =
        Origin(frame.host) + "/child.html?kind=" + frame.kind;
    const std::string prefix = std::string("child:") + frame.kind + "|";
    EXPECT_TRUE(PumpUntil([&] {
      return !client_->queries.Find(prefix).empty();
    })) << Seen();
    // A native call and a query answered by the program, from a context
    // the renderer host knows as this frame's.
    EXPECT_EQ(
        prefix + "echo-" + frame.kind + "|sub " + url + "|pong:" + frame.kind,
        client_->queries.Find(prefix));
    EXPECT_TRUE(Contains(client_->contexts, "sub " + url));
    // The frame's own request went through the program's handler.
    const std::string resource =
        Origin(frame.host) + "/resource?from=" + frame.kind;
    EXPECT_TRUE(PumpUntil([&] { return client_->SawRequest(resource); }))
        << resource;
    // Its load ended, reported for its frame.
    EXPECT_TRUE(PumpUntil(
        [&] { return Contains(client_->loads, "sub " + url + " 200"); }));
  }
  EXPECT_TRUE(PumpUntil([&] {
    return Contains(client_->loads,
                    "main " + server_->Url("/main.html") + " 200");
  })) << Seen();
  // Each of the frames ran in a renderer of its own, and every document
  // (the page's and the three frames') announced itself.
  const int view = browser->GetIdentifier();
  EXPECT_EQ(3, backend_->page_bridge()->FrameSessions(view));
  EXPECT_EQ(4, backend_->page_bridge()->AnnouncedDocuments(view));
}

// The frame's dialog reaches the program and its answer the frame; when the
// frame goes, its session goes with it and the page's bridge goes on.
TEST_F(OutOfProcessFrameTest, DialogAnsweredAndFrameSessionEndsWithFrame) {
  CefRefPtr<CefBrowser> browser = Open("/dialog_main.html");
  ASSERT_TRUE(browser);
  EXPECT_TRUE(PumpUntil([&] {
    return !client_->queries.Find("dialog:").empty();
  })) << Seen();
  EXPECT_EQ("dialog:true", client_->queries.Find("dialog:"));
  ASSERT_EQ(1u, client_->dialogs.size());
  EXPECT_EQ("from the frame", client_->dialogs[0]);
  const int view = browser->GetIdentifier();
  EXPECT_EQ(1, backend_->page_bridge()->FrameSessions(view));

  browser->GetMainFrame()->ExecuteJavaScript(
      "document.querySelector('iframe').remove();"
      "window.cefQuery({request: 'after:' + nativeEcho('still')});",
      "", 0);
  EXPECT_TRUE(
      PumpUntil([&] { return !client_->queries.Find("after:").empty(); }));
  EXPECT_EQ("after:still", client_->queries.Find("after:"));
  EXPECT_TRUE(PumpUntil(
      [&] { return backend_->page_bridge()->FrameSessions(view) == 0; }));
  EXPECT_EQ(1, backend_->page_bridge()->AnnouncedDocuments(view));
}

}  // namespace

int main(int argc, char** argv) {
  // Started again as the renderer host, this program serves pages instead of
  // running tests.
  CefMainArgs args(argc, argv);
  const int code = CefExecuteProcess(args, new TestApp, nullptr);
  if (code >= 0)
    return code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
