// The renderer's own delegate in real pages: the engine runs headless Chromium
// and starts this executable again as the renderer host with the program's
// renderer application object. The browsers' client is the program's client
// handler, with a message router of the test's beside it, so the test sees
// every process message that reaches the browser side and what the handler
// makes of it. Pages come from the local test server.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "backend/chromium/chromium_backend.h"
#include "browser/client_handler_std.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_command_line.h"
#include "context.h"
#include "renderer/client_app_renderer.h"
#include "test_server.h"
#include "win32/pump_until.h"
#include "wrapper/cef_message_router.h"

namespace {

int g_argc = 0;
char** g_argv = nullptr;
// The debug output of this process and of the renderer host it starts.
std::string g_debug_output;

const char kFocusMessage[] = "ClientRenderer.FocusedNodeChanged";

using win32::testing::PumpUntil;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The test's side of the page queries: "echo:X" answers X, "sync:N" answers
// at once (a barrier), "hold" is kept open, anything else is declined.
class QueryHandler : public CefMessageRouterBrowserSide::Handler {
 public:
  bool OnQuery(CefRefPtr<CefBrowser> browser,
               CefRefPtr<CefFrame> frame,
               int64 query_id,
               const CefString& request,
               bool persistent,
               CefRefPtr<Callback> callback) override {
    const std::string text = request.ToString();
    requests.push_back(text);
    if (frame)
      frame_urls.push_back(frame->GetURL().ToString());
    if (StartsWith(text, "sync:")) {
      synced.push_back(text.substr(5));
      callback->Success("");
      return true;
    }
    if (StartsWith(text, "echo:")) {
      callback->Success(text.substr(5));
      return true;
    }
    if (text == "hold") {
      held_id = query_id;
      held = callback;
      return true;
    }
    return false;
  }

  void OnQueryCanceled(CefRefPtr<CefBrowser> browser,
                       CefRefPtr<CefFrame> frame,
                       int64 query_id) override {
    canceled.push_back(query_id);
  }

  std::vector<std::string> requests;
  std::vector<std::string> frame_urls;
  std::vector<std::string> synced;
  std::vector<int64> canceled;
  int64 held_id = 0;
  CefRefPtr<Callback> held;
};

// What the program's client handler tells its browser window.
class PageDelegate : public client::ClientHandler::Delegate {
 public:
  void BrowserReady(CefRefPtr<CefBrowser> b) override { browser = b; }
  void BrowserCloseStarted(CefRefPtr<CefBrowser>) override {}
  void BrowserCloseFinished(CefRefPtr<CefBrowser>) override { closed = true; }
  void UrlChanged(const std::string&) override {}
  void TitleUpdated(const std::string& t) override { title = t; }
  void FullscreenToggled(bool) override {}
  void LoadStateChanged(bool is_loading, bool, bool) override {
    if (!is_loading)
      ++loads_done;
  }
  void DragRegionsChanged(const std::vector<CefDraggableRegion>&) override {}

  CefRefPtr<CefBrowser> browser;
  bool closed = false;
  int loads_done = 0;
  std::string title;
};

class ViewRenderHandler : public CefRenderHandler {
 public:
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, 320, 240);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>,
               PaintElementType,
               const RectList&,
               const void*,
               int,
               int) override {}
  IMPLEMENT_REFCOUNTING(ViewRenderHandler);
};

// One focus report as it reached the browser side.
struct FocusReport {
  int browser_id;
  bool editable;
  // What the program's handler answered: true when it took the message.
  bool consumed;
  bool operator==(const FocusReport& o) const {
    return browser_id == o.browser_id && editable == o.editable &&
           consumed == o.consumed;
  }
};

std::ostream& operator<<(std::ostream& out, const FocusReport& r) {
  return out << "{browser " << r.browser_id << ", "
             << (r.editable ? "true" : "false")
             << (r.consumed ? ", consumed}" : ", not consumed}");
}

// The program's handler of a windowed browser, drawn off screen here, with the
// test's router asked first (unless the test leaves it out). Every browser has
// its own.
class ProgramClient : public client::ClientHandlerStd {
 public:
  ProgramClient(PageDelegate* delegate,
                const std::string& url,
                std::vector<FocusReport>* focus_reports,
                bool with_test_router)
      : client::ClientHandlerStd(delegate, url),
        focus_reports_(focus_reports),
        render_handler_(new ViewRenderHandler) {
    if (with_test_router) {
      router_ = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
      router_->AddHandler(&queries, false);
    }
  }

  CefRefPtr<CefRenderHandler> GetRenderHandler() override {
    return render_handler_;
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    const std::string name = message->GetName().ToString();
    message_names.push_back(name);
    if (router_ &&
        router_->OnProcessMessageReceived(browser, source_process, message))
      return true;
    bool consumed = client::ClientHandler::OnProcessMessageReceived(
        browser, source_process, message);
    if (name == kFocusMessage) {
      CefRefPtr<CefListValue> args = message->GetArgumentList();
      EXPECT_EQ(args->GetSize(), 1u);
      EXPECT_EQ(args->GetType(0), VTYPE_BOOL);
      focus_reports_->push_back(
          {browser->GetIdentifier(), args->GetBool(0), consumed});
    } else if (!consumed) {
      unclaimed.push_back(name);
    }
    return consumed;
  }

  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request,
                      bool is_redirect) override {
    if (router_)
      router_->OnBeforeBrowse(browser, frame);
    return client::ClientHandler::OnBeforeBrowse(browser, frame, request,
                                                 is_redirect);
  }

  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    if (router_) {
      router_->OnBeforeClose(browser);
      router_->RemoveHandler(&queries);
      router_ = nullptr;
    }
    client::ClientHandler::OnBeforeClose(browser);
  }

  void OnRenderProcessTerminated(
      CefRefPtr<CefBrowser> browser,
      CefRequestHandler::TerminationStatus status) override {
    if (router_)
      router_->OnRenderProcessTerminated(browser);
    client::ClientHandler::OnRenderProcessTerminated(browser, status);
  }

  QueryHandler queries;
  std::vector<std::string> message_names;
  // Names of messages neither router nor handler took.
  std::vector<std::string> unclaimed;

 private:
  ~ProgramClient() override {
    if (router_)
      router_->RemoveHandler(&queries);
  }

  std::vector<FocusReport>* focus_reports_;
  CefRefPtr<ViewRenderHandler> render_handler_;
  CefRefPtr<CefMessageRouterBrowserSide> router_;
};

struct Page {
  PageDelegate delegate;
  CefRefPtr<ProgramClient> client;
};

// One engine for every test: the engine runs once per process, and so does
// the renderer host.
class RendererDelegatesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new e2e::TestServer;
    std::string error;
    server_started_ =
        server_->Start({"--root", e2e::E2eSourceDir() + "/pages"}, &error);
    if (!server_started_) {
      fprintf(stderr, "renderer delegates: test server: %s\n", error.c_str());
      return;
    }
    cef_internal::SetBackendFactory(
        [] { return std::make_unique<cef_internal::ChromiumBackend>(); });
    cef_internal::SetLaunchRendererHost(cef_internal::RendererLaunch::kAlways);
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    engine_started_ =
        CefInitialize(CefMainArgs(g_argc, g_argv), settings, nullptr, nullptr);
  }

  static void TearDownTestSuite() {
    if (engine_started_)
      CefShutdown();
    cef_internal::SetBackendFactory(nullptr);
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server_started_);
    ASSERT_TRUE(engine_started_);
  }

  void TearDown() override {
    for (auto& page : pages_) {
      if (page->delegate.browser) {
        page->delegate.browser->GetHost()->CloseBrowser(true);
        EXPECT_TRUE(PumpUntil([&] { return page->delegate.closed; }, 10));
        page->delegate.browser = nullptr;
      }
      page->client->DetachDelegate();
    }
    pages_.clear();
  }

  // Opens `path` of the test server in a new browser and waits until it has
  // loaded; the browser gets the program's focus.
  Page* Open(const std::string& path, bool with_test_router = true) {
    pages_.push_back(std::make_unique<Page>());
    Page* page = pages_.back().get();
    const std::string url = server_->Url(path);
    page->client = new ProgramClient(&page->delegate, url, &focus_reports_,
                                     with_test_router);
    CefWindowInfo info;
    info.SetAsWindowless(nullptr);
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, page->client.get(), url,
                                              CefBrowserSettings(), nullptr));
    EXPECT_TRUE(PumpUntil(
        [&] { return page->delegate.browser && page->delegate.loads_done > 0; },
        30))
        << path << " did not load";
    if (page->delegate.browser)
      page->delegate.browser->GetHost()->SetFocus(true);
    return page;
  }

  void Run(Page* page, const std::string& code) {
    ASSERT_TRUE(page->delegate.browser);
    page->delegate.browser->GetMainFrame()->ExecuteJavaScript(code, "", 0);
  }

  // Waits until the page's title starts with `prefix`; returns the title.
  std::string WaitTitle(Page* page, const std::string& prefix) {
    EXPECT_TRUE(
        PumpUntil([&] { return StartsWith(page->delegate.title, prefix); }, 30))
        << "title: " << page->delegate.title;
    return page->delegate.title;
  }

  // A query round trip from the page, started from a task of the page so that
  // it also follows the reports the page's pending tasks make (a blur is
  // reported from one): what the renderer host sent before it has reached the
  // browser side once the test's handler sees it.
  void Sync(Page* page) {
    const std::string n = std::to_string(++sync_count_);
    Run(page, "setTimeout(function() { cefQuery({request: 'sync:" + n +
                  "'}); }, 0);");
    EXPECT_TRUE(PumpUntil(
        [&] {
          const auto& synced = page->client->queries.synced;
          return !synced.empty() && synced.back() == n;
        },
        30))
        << "no sync " << n;
  }

  static e2e::TestServer* server_;
  static bool server_started_;
  static bool engine_started_;
  std::vector<std::unique_ptr<Page>> pages_;
  std::vector<FocusReport> focus_reports_;
  int sync_count_ = 0;
};

e2e::TestServer* RendererDelegatesTest::server_ = nullptr;
bool RendererDelegatesTest::server_started_ = false;
bool RendererDelegatesTest::engine_started_ = false;

std::string FocusScript(const std::string& target) {
  if (target == "nothing")
    return "document.activeElement.blur();";
  return "document.getElementById('" + target + "').focus();";
}

TEST_F(RendererDelegatesTest, FocusReportsFollowEditableChanges) {
  Page* page = Open("/focus.html");
  ASSERT_TRUE(page->delegate.browser);
  const int id = page->delegate.browser->GetIdentifier();
  Sync(page);
  ASSERT_TRUE(focus_reports_.empty());

  // Each step and the reports it adds; the renderer remembers the last one
  // for the whole process (every test leaves it at false).
  struct Step {
    const char* target;
    std::vector<bool> reported;
  } steps[] = {
      {"button", {}},        // not editable, as remembered: nothing
      {"text1", {true}},     // a text field
      {"text2", {}},         // another text field: nothing
      {"button", {false}},   // a button
      {"text2", {true}},     // back to a text field
      {"nothing", {false}},  // focus leaves to no element
  };
  std::vector<FocusReport> expected;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.target);
    Run(page, FocusScript(step.target));
    for (bool editable : step.reported)
      expected.push_back({id, editable, true});
    Sync(page);
    EXPECT_EQ(focus_reports_, expected);
  }
  EXPECT_TRUE(page->client->unclaimed.empty());
}

TEST_F(RendererDelegatesTest, FocusMemoryIsSharedByThePagesOfTheProcess) {
  Page* first = Open("/focus.html");
  Page* second = Open("/focus.html");
  ASSERT_TRUE(first->delegate.browser && second->delegate.browser);
  const int first_id = first->delegate.browser->GetIdentifier();
  const int second_id = second->delegate.browser->GetIdentifier();
  ASSERT_NE(first_id, second_id);

  Run(first, FocusScript("text1"));
  Sync(first);
  EXPECT_EQ(focus_reports_, (std::vector<FocusReport>{{first_id, true, true}}));

  // The other page's text field: editable was reported already.
  Run(second, FocusScript("text1"));
  Sync(second);
  EXPECT_EQ(focus_reports_, (std::vector<FocusReport>{{first_id, true, true}}));

  Run(second, FocusScript("button"));
  Sync(second);
  EXPECT_EQ(focus_reports_,
            (std::vector<FocusReport>{{first_id, true, true},
                                      {second_id, false, true}}));

  // The first page's field loses the focus: not editable was reported already.
  Run(first, FocusScript("nothing"));
  Sync(first);
  EXPECT_EQ(focus_reports_,
            (std::vector<FocusReport>{{first_id, true, true},
                                      {second_id, false, true}}));
}

TEST_F(RendererDelegatesTest, QueriesReachTheBrowserSideRouter) {
  Page* page = Open("/query.html");
  ASSERT_TRUE(page->delegate.browser);
  const std::string url = server_->Url("/query.html");

  // Answered by the test's handler, declined by every handler.
  struct Case {
    const char* request;
    const char* title;
  } cases[] = {
      {"echo:hello", "success:hello"},
      {"echo:", "success:"},
      {"nobody", "failure:-1:The query was not handled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    page->delegate.title.clear();
    Run(page, std::string("ask('") + c.request + "');");
    EXPECT_EQ(WaitTitle(page, c.title), c.title);
    ASSERT_FALSE(page->client->queries.requests.empty());
    EXPECT_EQ(page->client->queries.requests.back(), c.request);
    EXPECT_EQ(page->client->queries.frame_urls.back(), url);
  }
  EXPECT_TRUE(page->client->unclaimed.empty());
}

TEST_F(RendererDelegatesTest, TheProgramsRouterFailsQueriesNoHandlerTakes) {
  // Only the client handler's own router: no handler of it takes queries.
  Page* page = Open("/query.html", false);
  ASSERT_TRUE(page->delegate.browser);
  page->delegate.title.clear();
  Run(page, "ask('echo:hello');");
  EXPECT_EQ(WaitTitle(page, "failure:"),
            "failure:-1:The query was not handled");
  EXPECT_TRUE(page->client->queries.requests.empty());
  EXPECT_TRUE(page->client->unclaimed.empty());
}

TEST_F(RendererDelegatesTest, CancelEndsAPendingQuery) {
  Page* page = Open("/query.html");
  ASSERT_TRUE(page->delegate.browser);
  QueryHandler& queries = page->client->queries;

  Run(page, "hold();");
  EXPECT_EQ(WaitTitle(page, "holding:"), "holding:number");
  ASSERT_TRUE(PumpUntil([&] { return queries.held != nullptr; }, 30));
  EXPECT_TRUE(queries.canceled.empty());

  Run(page, "cancelHeld();");
  EXPECT_EQ(WaitTitle(page, "canceled:"), "canceled:true");
  ASSERT_TRUE(PumpUntil([&] { return !queries.canceled.empty(); }, 30));
  EXPECT_EQ(queries.canceled, std::vector<int64>{queries.held_id});

  // The query is over: a late answer reaches nobody, a second cancel finds
  // nothing.
  queries.held->Success("late");
  Sync(page);
  EXPECT_EQ(page->delegate.title, "canceled:true");
  Run(page, "cancelHeld();");
  EXPECT_EQ(WaitTitle(page, "canceled:f"), "canceled:false");
  Sync(page);
  EXPECT_EQ(queries.canceled.size(), 1u);
}

TEST_F(RendererDelegatesTest, EveryPageHasTheQueryFunctions) {
  // Pages of the server's own, not written for the router; the second is a
  // new document in the same browser.
  Page* page = Open("/color/336699");
  ASSERT_TRUE(page->delegate.browser);
  const char* paths[] = {"/color/336699", "/long?px=2000"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    if (path != paths[0]) {
      const int loads = page->delegate.loads_done;
      page->delegate.browser->GetMainFrame()->LoadURL(server_->Url(path));
      ASSERT_TRUE(
          PumpUntil([&] { return page->delegate.loads_done > loads; }, 30));
    }
    page->delegate.title.clear();
    Run(page,
        "document.title = 'types:' + typeof cefQuery + ',' + typeof "
        "cefQueryCancel;");
    EXPECT_EQ(WaitTitle(page, "types:"), "types:function,function");
    Run(page,
        "cefQuery({request: 'echo:plain', onSuccess: function(r) {"
        "  document.title = 'answer:' + r; }});");
    EXPECT_EQ(WaitTitle(page, "answer:"), "answer:plain");
    EXPECT_EQ(page->client->queries.frame_urls.back(), server_->Url(path));
  }
}

int CountLines(const std::string& text, const std::string& line) {
  int count = 0;
  std::istringstream in(text);
  std::string each;
  while (std::getline(in, each)) {
    if (each == line)
      ++count;
  }
  return count;
}

TEST_F(RendererDelegatesTest, RendererHostCreatesItsDelegatesOnce) {
  // Two browsers, each with a page whose queries the renderer host's router
  // serves: both are served by the one renderer host.
  Page* first = Open("/query.html");
  Page* second = Open("/color/996633");
  for (Page* page : {first, second}) {
    ASSERT_TRUE(page->delegate.browser);
    Run(page,
        "cefQuery({request: 'echo:served', onSuccess: function(r) {"
        "  document.title = 'answer:' + r; }});");
    EXPECT_EQ(WaitTitle(page, "answer:"), "answer:served");
  }
  std::ifstream in(g_debug_output);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(CountLines(text.str(), "CreateDelegates"), 1) << text.str();
}

}  // namespace

int main(int argc, char** argv) {
  // Started again by the engine as the renderer host.
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(argc, argv);
  if (command_line->GetSwitchValue("type") == "renderer")
    return CefExecuteProcess(CefMainArgs(argc, argv),
                             new client::ClientAppRenderer(), nullptr);
  // The renderer host inherits the variable: both write to a fresh file.
  char dir[] = "/tmp/quillon-renderer-delegates-XXXXXX";
  if (!mkdtemp(dir)) {
    perror("mkdtemp");
    return 1;
  }
  g_debug_output = std::string(dir) + "/debug.log";
  setenv("QUILLON_DEBUG_OUTPUT", g_debug_output.c_str(), 1);
  g_argc = argc;
  g_argv = argv;
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  unlink(g_debug_output.c_str());
  rmdir(dir);
  return result;
}
