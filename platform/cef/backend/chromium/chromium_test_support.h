// Test helpers of the end-to-end suites of the Chromium back end (tests and
// benches only): the engine started windowless and shut down again, a client
// that records what the engine reports, a recorder of the pages' cefQuery
// calls, the renderer host's side (the test program started again with
// --type=renderer) and a folder of pages served by tests/e2e/test_server.py.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_TEST_SUPPORT_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_TEST_SUPPORT_H_

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "backend/chromium/chromium_backend.h"
#include "backend/fake/use_fake_backend.h"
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

namespace chromium_test {

inline bool Contains(const std::vector<std::string>& list,
                     const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// --- The renderer host side (runs in the --type=renderer process) ---------

// Sends message |name| with string arguments |args| to the browser process.
inline void SendToBrowser(CefRefPtr<CefBrowser> browser,
                          const std::string& name,
                          const std::vector<std::string>& args = {}) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  for (size_t i = 0; i < args.size(); ++i)
    message->GetArgumentList()->SetString(i, args[i]);
  browser->SendProcessMessage(PID_BROWSER, message);
}

// The message router's renderer side (unless |route_queries| is false) and
// the suite's native functions |names|: read-only globals of every script
// context, served by the handler |natives| gives for the context's browser.
// Suites derive from it for whatever else their renderer host does.
class RendererHostHandler : public CefRenderProcessHandler {
 public:
  using Natives = std::function<CefRefPtr<CefV8Handler>(CefRefPtr<CefBrowser>)>;

  RendererHostHandler(std::vector<std::string> names,
                      Natives natives,
                      bool route_queries = true)
      : names_(std::move(names)),
        natives_(std::move(natives)),
        route_queries_(route_queries) {}

  void OnWebKitInitialized() override {
    if (route_queries_)
      router_ = CefMessageRouterRendererSide::Create(CefMessageRouterConfig());
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    if (router_)
      router_->OnContextCreated(browser, frame, context);
    CefRefPtr<CefV8Handler> handler = natives_(browser);
    for (const std::string& name : names_) {
      context->GetGlobal()->SetValue(name,
                                     CefV8Value::CreateFunction(name, handler),
                                     V8_PROPERTY_ATTRIBUTE_READONLY);
    }
  }
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    if (router_)
      router_->OnContextReleased(browser, frame, context);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    return router_ &&
           router_->OnProcessMessageReceived(browser, source, message);
  }

 private:
  const std::vector<std::string> names_;
  const Natives natives_;
  const bool route_queries_;
  CefRefPtr<CefMessageRouterRendererSide> router_;
  IMPLEMENT_REFCOUNTING(RendererHostHandler);
};

// The application a suite gives CefInitialize and, in the renderer host,
// CefExecuteProcess.
class RendererHostApp : public CefApp {
 public:
  explicit RendererHostApp(
      CefRefPtr<CefRenderProcessHandler> renderer,
      CefRefPtr<CefBrowserProcessHandler> browser = nullptr)
      : renderer_(renderer), browser_(browser) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return renderer_;
  }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override {
    return browser_;
  }

 private:
  CefRefPtr<CefRenderProcessHandler> renderer_;
  CefRefPtr<CefBrowserProcessHandler> browser_;
  IMPLEMENT_REFCOUNTING(RendererHostApp);
};

// main() of a suite that is started again as the renderer host: there it
// serves pages with |app| instead of running the tests.
inline int RunTestsOrRendererHost(int argc,
                                  char** argv,
                                  CefRefPtr<CefApp> app) {
  CefMainArgs args(argc, argv);
  const int code = CefExecuteProcess(args, app, nullptr);
  if (code >= 0)
    return code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// --- The browser process side ---------------------------------------------

// Records the pages' cefQuery calls with the browser each came from.
// "ping:X" is answered "pong:X" from a later task (the page is idle
// meanwhile), anything else "ok" at once.
class QueryRecorder : public CefMessageRouterBrowserSide::Handler {
 public:
  struct Query {
    int browser;
    std::string request;
  };

  bool OnQuery(CefRefPtr<CefBrowser> browser,
               CefRefPtr<CefFrame> frame,
               int64 query_id,
               const CefString& request,
               bool persistent,
               CefRefPtr<Callback> callback) override {
    const std::string text = request.ToString();
    queries_.push_back({browser->GetIdentifier(), text});
    if (text.rfind("ping:", 0) == 0) {
      CefPostDelayedTask(TID_UI, CefCreateClosureTask([callback, text] {
                           callback->Success("pong:" + text.substr(5));
                         }),
                         20);
    } else {
      callback->Success("ok");
    }
    return true;
  }

  // Whether |request| came (from browser |browser|; any when negative).
  bool Has(const std::string& request, int browser = -1) const {
    for (const Query& q : queries_) {
      if (q.request == request && (browser < 0 || q.browser == browser))
        return true;
    }
    return false;
  }
  // The first query starting with |prefix|, or "".
  std::string Find(const std::string& prefix) const {
    for (const Query& q : queries_) {
      if (q.request.rfind(prefix, 0) == 0)
        return q.request;
    }
    return std::string();
  }
  // The queries of browser |browser|, in order.
  std::vector<std::string> Of(int browser) const {
    std::vector<std::string> of;
    for (const Query& q : queries_) {
      if (q.browser == browser)
        of.push_back(q.request);
    }
    return of;
  }
  const std::vector<Query>& all() const { return queries_; }
  void Clear() { queries_.clear(); }

 private:
  std::vector<Query> queries_;
};

// A client of windowless browsers that records what the engine reports:
// browsers made and closed, main-frame loads, the renderer host's messages,
// renderer ends and script dialogs. With |route_queries| it is also the
// request handler: the message router's browser side runs (|queries|
// records the pages' queries) and requested URLs are recorded. Suites derive
// from it for what only they look at.
class RecordingClient : public CefClient,
                        public CefLifeSpanHandler,
                        public CefLoadHandler,
                        public CefRenderHandler,
                        public CefRequestHandler,
                        public CefJSDialogHandler {
 public:
  struct RendererMessage {
    int browser;
    std::string name;
    std::vector<std::string> args;
  };
  struct Dialog {
    cef_jsdialog_type_t type;
    std::string message;
    std::string default_prompt;
  };

  explicit RecordingClient(bool route_queries = false,
                           int view_width = 800,
                           int view_height = 600)
      : view_width_(view_width), view_height_(view_height) {
    if (route_queries) {
      router_ = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
      router_->AddHandler(&queries, false);
    }
  }
  ~RecordingClient() override {
    if (router_)
      router_->RemoveHandler(&queries);
  }

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override {
    return router_ ? this : nullptr;
  }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override {
    return answer_dialogs ? this : nullptr;
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    if (router_ && router_->OnProcessMessageReceived(browser, source, message))
      return true;
    RendererMessage seen{
        browser->GetIdentifier(), message->GetName().ToString(), {}};
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    for (size_t i = 0; i < args->GetSize(); ++i)
      seen.args.push_back(args->GetString(i).ToString());
    renderer_messages.push_back(std::move(seen));
    return true;
  }
  // Whether a message came whose name and arguments, joined by spaces, are
  // |line| (from browser |browser|; any when negative).
  bool SawRendererMessage(const std::string& line, int browser = -1) const {
    for (const RendererMessage& m : renderer_messages) {
      std::string joined = m.name;
      for (const std::string& arg : m.args)
        joined += " " + arg;
      if (joined == line && (browser < 0 || m.browser == browser))
        return true;
    }
    return false;
  }
  // The arguments of the first message named |name|; null when none came.
  const std::vector<std::string>* MessageArgs(const std::string& name) const {
    for (const RendererMessage& m : renderer_messages) {
      if (m.name == name)
        return &m.args;
    }
    return nullptr;
  }

  // CefLifeSpanHandler:
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    browsers.push_back(browser);
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    if (router_)
      router_->OnBeforeClose(browser);
    closed_ids_.push_back(browser->GetIdentifier());
    ++closed;
  }
  bool IsClosed(CefRefPtr<CefBrowser> browser) const {
    return std::find(closed_ids_.begin(), closed_ids_.end(),
                     browser->GetIdentifier()) != closed_ids_.end();
  }

  // CefLoadHandler:
  void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                 CefRefPtr<CefFrame> frame,
                 int status) override {
    if (frame->IsMain())
      loads.push_back(frame->GetURL().ToString());
  }

  // CefRenderHandler:
  bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override {
    rect = CefRect(0, 0, view_width_, view_height_);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser> browser,
               PaintElementType type,
               const RectList& dirty,
               const void* buffer,
               int width,
               int height) override {}

  // CefRequestHandler:
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request,
                      bool is_redirect) override {
    if (router_)
      router_->OnBeforeBrowse(browser, frame);
    return false;
  }
  ReturnValue OnBeforeResourceLoad(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefRequestCallback> callback) override {
    std::lock_guard<std::mutex> hold(io_lock);
    resource_urls.push_back(request->GetURL().ToString());
    return RV_CONTINUE;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                 TerminationStatus status) override {
    if (router_)
      router_->OnRenderProcessTerminated(browser);
    terminations.push_back({browser->GetIdentifier(), status});
  }
  bool SawRequest(const std::string& url) {
    std::lock_guard<std::mutex> hold(io_lock);
    return Contains(resource_urls, url);
  }

  // CefJSDialogHandler (with |answer_dialogs|):
  bool OnJSDialog(CefRefPtr<CefBrowser> browser,
                  const CefString& origin_url,
                  JSDialogType type,
                  const CefString& message,
                  const CefString& default_prompt,
                  CefRefPtr<CefJSDialogCallback> callback,
                  bool& suppress_message) override {
    dialogs.push_back({type, message.ToString(), default_prompt.ToString()});
    // Answered later, as a person would.
    CefPostDelayedTask(TID_UI, CefCreateClosureTask([callback, type] {
                         callback->Continue(
                             type != JSDIALOGTYPE_ALERT,
                             type == JSDIALOGTYPE_PROMPT ? "typed" : "");
                       }),
                       20);
    return true;
  }

  QueryRecorder queries;
  std::vector<CefRefPtr<CefBrowser>> browsers;
  int closed = 0;
  // The main frame's URL at the end of each of its loads.
  std::vector<std::string> loads;
  std::vector<RendererMessage> renderer_messages;
  std::vector<std::pair<int, TerminationStatus>> terminations;
  bool answer_dialogs = false;
  std::vector<Dialog> dialogs;
  // Filled on the IO thread.
  std::mutex io_lock;
  std::vector<std::string> resource_urls;  // guarded by |io_lock|

 private:
  const int view_width_;
  const int view_height_;
  CefRefPtr<CefMessageRouterBrowserSide> router_;
  std::vector<int> closed_ids_;
  IMPLEMENT_REFCOUNTING(RecordingClient);
};

// --- The engine ---------------------------------------------------------

struct EngineOptions {
  // The browser process's application; none when null.
  CefRefPtr<CefApp> app;
  // Whether CefInitialize starts this program again as the renderer host.
  cef_internal::RendererLaunch renderer_host =
      cef_internal::RendererLaunch::kAlways;
  // The deterministic fake back end instead of Chromium.
  bool fake_backend = false;
};

// Starts the engine windowless; false when CefInitialize fails. |*backend|,
// when given, is set to the Chromium back end made.
inline bool StartEngine(const EngineOptions& options,
                        cef_internal::ChromiumBackend** backend = nullptr) {
  cef_internal::SetLaunchRendererHost(options.renderer_host);
  if (options.fake_backend) {
    cef_internal::UseFakeBackend();
  } else {
    cef_internal::SetBackendFactory([backend] {
      auto made = std::make_unique<cef_internal::ChromiumBackend>();
      if (backend)
        *backend = made.get();
      return made;
    });
  }
  CefSettings settings;
  settings.windowless_rendering_enabled = 1;
  static char arg0[] = "quillon";
  static char* argv[] = {arg0, nullptr};
  return CefInitialize(CefMainArgs(1, argv), settings, options.app, nullptr);
}

// Closes |client|'s browsers that are still open, waits (up to |seconds|)
// for their OnBeforeClose, shuts the engine down and undoes StartEngine's
// settings. False when a browser did not close in time.
inline bool StopEngine(RecordingClient* client, int seconds = 20) {
  bool closed = true;
  if (client) {
    for (const CefRefPtr<CefBrowser>& browser : client->browsers) {
      if (!client->IsClosed(browser))
        browser->GetHost()->CloseBrowser(true);
    }
    const size_t count = client->browsers.size();
    closed = win32::testing::PumpUntil(
        [&] { return static_cast<size_t>(client->closed) >= count; }, seconds);
    client->browsers.clear();
  }
  CefShutdown();
  cef_internal::SetBackendFactory(nullptr);
  cef_internal::SetLaunchRendererHost(cef_internal::RendererLaunch::kAuto);
  return closed;
}

// A temporary folder of files that tests/e2e/test_server.py serves; both go
// with it.
class PageFolder {
 public:
  // The folder is "<temp>/quillon-|name|-XXXXXX".
  explicit PageFolder(const std::string& name) {
    std::string pattern = std::filesystem::temp_directory_path().string() +
                          "/quillon-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()))
      root_ = pattern;
  }
  ~PageFolder() {
    server_.Stop();
    if (!root_.empty())
      std::filesystem::remove_all(root_);
  }
  PageFolder(const PageFolder&) = delete;
  PageFolder& operator=(const PageFolder&) = delete;

  // Writes |content| as |name| (a path below the folder).
  void Add(const std::string& name, const std::string& content) {
    const std::string path = root_ + "/" + name;
    std::filesystem::create_directories(
        std::filesystem::path(path).parent_path());
    if (FILE* out = fopen(path.c_str(), "wb")) {
      fwrite(content.data(), 1, content.size(), out);
      fclose(out);
    }
  }
  // Starts the server on the folder.
  bool Serve() { return !root_.empty() && server_.Start({"--root", root_}); }

  const std::string& root() const { return root_; }
  const e2e::TestServer& server() const { return server_; }
  int port() const { return server_.port(); }
  std::string Url(const std::string& path) const { return server_.Url(path); }

 private:
  std::string root_;
  e2e::TestServer server_;
};

// A suite's fixture: StartEngine (from SetUp, or a test) runs the engine with
// a new |Client| (a RecordingClient); TearDown closes its browsers and stops
// the engine. A suite that serves pages for all its tests calls ServePages
// from its SetUpTestSuite.
template <class Client, class Base = ::testing::Test>
class EngineFixture : public Base {
 protected:
  static void ServePages(
      const std::string& name,
      const std::vector<std::pair<std::string, std::string>>& pages) {
    site_ = new PageFolder(name);
    for (const auto& page : pages)
      site_->Add(page.first, page.second);
    ASSERT_TRUE(site_->Serve());
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }

  void StartEngine(const EngineOptions& options) {
    started_ = true;
    ASSERT_TRUE(chromium_test::StartEngine(options, &backend_));
    if (!options.fake_backend) {
      ASSERT_TRUE(backend_);
    }
    client_ = new Client;
  }
  void TearDown() override {
    if (!started_)
      return;
    started_ = false;
    EXPECT_TRUE(StopEngine(client_.get()));
  }

  // Opens a windowless browser on |url| and waits until it is made.
  CefRefPtr<CefBrowser> OpenUrl(const std::string& url) {
    const size_t before = client_->browsers.size();
    CefWindowInfo info;
    info.SetAsWindowless(nullptr);
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), url,
                                              CefBrowserSettings(), nullptr));
    EXPECT_TRUE(win32::testing::PumpUntil(
        [&] { return client_->browsers.size() > before; }));
    return client_->browsers.size() > before ? client_->browsers.back()
                                             : nullptr;
  }
  // The same for |path| on the suite's server.
  CefRefPtr<CefBrowser> Open(const std::string& path) {
    return OpenUrl(site_->Url(path));
  }

  static PageFolder* site_;
  cef_internal::ChromiumBackend* backend_ = nullptr;
  CefRefPtr<Client> client_;

 private:
  bool started_ = false;
};

template <class Client, class Base>
PageFolder* EngineFixture<Client, Base>::site_ = nullptr;

}  // namespace chromium_test

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_TEST_SUPPORT_H_
