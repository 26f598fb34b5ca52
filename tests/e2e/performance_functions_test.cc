// The renderer's performance-test functions in real pages: the engine runs headless Chromium
// and starts this executable again as the renderer host with the program's renderer
// application object; pages from the local test server call the functions. A page reports what
// it found through its title.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "backend/chromium/chromium_backend.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_command_line.h"
#include "context.h"
#include "renderer/client_app_renderer.h"
#include "test_server.h"
#include "win32/pump_until.h"

namespace {

// Set by main before any test runs, so that SetUpTestSuite can hand the process's arguments to
// CefInitialize.
int g_argc = 0;
char** g_argv = nullptr;

using win32::testing::PumpUntil;

// One object serves as every handler the browser asks for. It keeps the browser, whether it
// closed, how many loads finished and the latest title, and the tests poll these with PumpUntil.
class TitleClient : public CefClient,
                    public CefLifeSpanHandler,
                    public CefLoadHandler,
                    public CefDisplayHandler,
                    public CefRenderHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }

  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser> b) override { closed = true; }
  // Only a change to not-loading is counted, so loads_done > 0 means at least one load has
  // finished.
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool loading, bool, bool) override {
    if (!loading)
      ++loads_done;
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& t) override {
    title = t.ToString();
  }
  // Windowless rendering needs a view size from the client. Returning true makes this fixed
  // 320x240 rectangle the one used.
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, 320, 240);
    return true;
  }
  // Painted frames are dropped; the tests read only the title.
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const void*, int,
               int) override {}

  CefRefPtr<CefBrowser> browser;
  bool closed = false;
  int loads_done = 0;
  std::string title;

  IMPLEMENT_REFCOUNTING(TitleClient);
};

// One engine for every test: the engine runs once per process.
class PerformanceFunctionsTest : public testing::Test {
 protected:
  // Runs once for all tests. If a start fails, the flags stay false and SetUp fails each test
  // instead of using a missing server or engine.
  static void SetUpTestSuite() {
    server_ = new e2e::TestServer;
    std::string error;
    server_started_ = server_->Start({"--root", e2e::E2eSourceDir() + "/pages"}, &error);
    if (!server_started_) {
      fprintf(stderr, "perf: test server: %s\n", error.c_str());
      return;
    }
    // The factory and launch mode are set before CefInitialize so that it uses the Chromium
    // backend and always starts a renderer host, which is this executable again (see main).
    cef_internal::SetBackendFactory(
        [] { return std::make_unique<cef_internal::ChromiumBackend>(); });
    cef_internal::SetLaunchRendererHost(cef_internal::RendererLaunch::kAlways);
    CefSettings settings;
    // Needed because Open creates windowless browsers.
    settings.windowless_rendering_enabled = 1;
    engine_started_ = CefInitialize(CefMainArgs(g_argc, g_argv), settings, nullptr, nullptr);
  }

  // CefShutdown is called only after a successful CefInitialize. The factory is cleared
  // afterwards.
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

  // Forces the close and waits for OnBeforeClose, so one test's browser is gone before the next
  // opens. Clearing the pointer drops the last browser reference held here.
  void TearDown() override {
    if (client_ && client_->browser) {
      client_->browser->GetHost()->CloseBrowser(true);
      EXPECT_TRUE(PumpUntil([&] { return client_->closed; }, 10));
      client_->browser = nullptr;
    }
  }

  // Each call makes a fresh client. CreateBrowser returns before the browser exists; it reaches
  // the client in OnAfterCreated.
  void Open(const std::string& url) {
    client_ = new TitleClient;
    CefWindowInfo info;
    info.SetAsWindowless(nullptr);
    ASSERT_TRUE(
        CefBrowserHost::CreateBrowser(info, client_.get(), url, CefBrowserSettings(), nullptr));
  }

  static e2e::TestServer* server_;
  static bool server_started_;
  static bool engine_started_;
  CefRefPtr<TitleClient> client_;
};

e2e::TestServer* PerformanceFunctionsTest::server_ = nullptr;
bool PerformanceFunctionsTest::server_started_ = false;
bool PerformanceFunctionsTest::engine_started_ = false;

TEST_F(PerformanceFunctionsTest, APageCallsEveryFunction) {
  Open(server_->Url("/performance_functions.html"));
  // 21 runs of 10000 operations and a few dozen calls: seconds.
  ASSERT_TRUE(PumpUntil([&] { return client_->title.rfind("done:", 0) == 0; }, 60))
      << "title: " << client_->title;
  // The wait above ends on any title that begins with "done:", so a failing page also ends it
  // early and its title appears in the message.
  EXPECT_EQ(client_->title, "done:ok");
}

TEST_F(PerformanceFunctionsTest, AnyPageHasTheFunctions) {
  // A page of the server's own, not written for these functions.
  Open(server_->Url("/color/336699"));
  // Waits for a finished load and a browser, since the script below runs in the browser's main
  // frame.
  ASSERT_TRUE(PumpUntil([&] { return client_->loads_done > 0 && client_->browser; }, 30));
  client_->browser->GetMainFrame()->ExecuteJavaScript(
      "document.title = 'types:' + [typeof GetPerfTests, typeof RunPerfTest, "
      "typeof PerfTestReturnValue, RunPerfTest('V8NullCreate') >= 0].join(',');",
      "", 0);
  ASSERT_TRUE(PumpUntil([&] { return client_->title.rfind("types:", 0) == 0; }, 30))
      << "title: " << client_->title;
  // The last element is true when RunPerfTest('V8NullCreate') returns a number that is zero or
  // more.
  EXPECT_EQ(client_->title, "types:function,function,function,true");
}

}  // namespace

int main(int argc, char** argv) {
  // Started again by the engine as the renderer host.
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(argc, argv);
  // The renderer process is recognised by its type switch and returns here before gtest starts.
  // ClientAppRenderer is the application object that the functions come from.
  if (command_line->GetSwitchValue("type") == "renderer")
    return CefExecuteProcess(CefMainArgs(argc, argv), new client::ClientAppRenderer(), nullptr);
  // Kept before InitGoogleTest handles the arguments.
  g_argc = argc;
  g_argv = argv;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
