// A renderer host that dies while the engine runs is replaced: end to end
// with real headless Chromium, pages from tests/e2e/test_server.py, and this
// test program started again as the renderer host (--type=renderer). Also
// the limit that keeps a host that dies at start from being started for
// ever.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/chromium/chromium_test_support.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_v8.h"
#include "context.h"
#include "win32/pump_until.h"

namespace {

using cef_internal::RestartBudget;
using chromium_test::RecordingClient;
using chromium_test::SendToBrowser;
using win32::testing::PumpUntil;

// Switches the browser process gives every renderer host it starts.
constexpr char kLogSwitch[] = "restart-test-log";
constexpr char kDieSwitch[] = "restart-test-die-at-once";
// What the browser process gives the renderer host's OnRenderThreadCreated.
constexpr char kExtraInfo[] = "extra-from-the-browser";

// --- The renderer host side (runs in the --type=renderer process) ---------

class EchoHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    retval = arguments.empty() ? CefV8Value::CreateUndefined() : arguments[0];
    return true;
  }
  IMPLEMENT_REFCOUNTING(EchoHandler);
};

// Also tells the browser process of each browser it hears of, and gives
// pages "hostInfo": its pid and the extra info the browser process gave it.
class TestRenderHandler : public chromium_test::RendererHostHandler {
 public:
  TestRenderHandler()
      : RendererHostHandler({"nativeEcho"}, [](CefRefPtr<CefBrowser>) {
          return new EchoHandler;
        }) {}
  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    extra_ = extra_info->GetSize() ? extra_info->GetString(0).ToString()
                                   : std::string("no-extra");
  }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
    SendToBrowser(browser, "browser " + std::to_string(getpid()));
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    RendererHostHandler::OnContextCreated(browser, frame, context);
    context->GetGlobal()->SetValue(
        "hostInfo",
        CefV8Value::CreateString(std::to_string(getpid()) + ":" + extra_),
        V8_PROPERTY_ATTRIBUTE_READONLY);
  }

 private:
  std::string extra_;
};

// --- The browser process side ---------------------------------------------

// Set by each test before CefInitialize.
std::string* g_launch_log = nullptr;
bool g_die_at_once = false;

class BrowserHandler : public CefBrowserProcessHandler {
 public:
  void OnBeforeChildProcessLaunch(
      CefRefPtr<CefCommandLine> command_line) override {
    command_line->AppendSwitchWithValue(kLogSwitch, *g_launch_log);
    if (g_die_at_once)
      command_line->AppendSwitch(kDieSwitch);
  }
  void OnRenderProcessThreadCreated(
      CefRefPtr<CefListValue> extra_info) override {
    extra_info->SetString(0, kExtraInfo);
  }
  IMPLEMENT_REFCOUNTING(BrowserHandler);
};

CefRefPtr<CefApp> MakeApp() {
  return new chromium_test::RendererHostApp(new TestRenderHandler,
                                            new BrowserHandler);
}

// Counts each browser's main-frame loads; as the program's crash rule does
// for a page away from its start page, loads the start page when the
// renderer ends.
class Client : public RecordingClient {
 public:
  Client() : RecordingClient(true, 640, 480) {}

  void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                 CefRefPtr<CefFrame> frame,
                 int status) override {
    if (frame->IsMain())
      ++loads_of[browser->GetIdentifier()];
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                 TerminationStatus status) override {
    RecordingClient::OnRenderProcessTerminated(browser, status);
    auto start = start_pages.find(browser->GetIdentifier());
    if (start != start_pages.end())
      browser->GetMainFrame()->LoadURL(start->second);
  }

  // Browser id -> main-frame loads.
  std::map<int, int> loads_of;
  // Browser id -> URL its termination loads.
  std::map<int, std::string> start_pages;
};

// Reports which page it is, which renderer host set it up (pid and the
// extra info it got) and what the native function gives back.
const char kReportPage[] = R"(<!doctype html><title>report</title>
<script>
var info = typeof hostInfo === 'string' ? hostInfo : 'none';
var echo = typeof nativeEcho === 'function' ? nativeEcho('echoed') : 'none';
window.cefQuery({request: 'ready:' + location.pathname + location.search +
                          ':' + info + ':' + echo});
</script>)";

// The launches the renderer hosts wrote: one line each, the pid first.
std::vector<std::string> ReadLaunches(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

std::string PidOf(const std::string& launch) {
  return launch.substr(0, launch.find(' '));
}

std::string ArgumentsOf(const std::string& launch) {
  const size_t space = launch.find(' ');
  return space == std::string::npos ? std::string() : launch.substr(space + 1);
}

class RendererHostRestartTest : public chromium_test::EngineFixture<Client> {
 protected:
  static void SetUpTestSuite() {
    ServePages("restart",
               {{"report.html", kReportPage}, {"start.html", kReportPage}});
  }

  void Start(bool die_at_once) {
    log_path_ = site_->root() + "/launches-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove(log_path_);
    g_launch_log = &log_path_;
    g_die_at_once = die_at_once;
    StartEngine({MakeApp()});
  }

  void TearDown() override {
    EngineFixture::TearDown();
    cef_internal::SetRendererHostRestartLimit(3, std::chrono::seconds(60));
    g_die_at_once = false;
  }

  // The queries of |browser| so far.
  std::vector<std::string> Queries(CefRefPtr<CefBrowser> browser) {
    return client_->queries.Of(browser->GetIdentifier());
  }

  bool HasQuery(CefRefPtr<CefBrowser> browser, const std::string& query) {
    return client_->queries.Has(query, browser->GetIdentifier());
  }

  std::string log_path_;
};

// The renderer host is killed while pages are open: a new one starts with
// the first one's switches and extra info and hears of every open browser.
// The pages shown stay (their calls fail as without a host) unless the
// program's crash rule loads its start page; every document made from then
// on gets the native functions and the message router again.
TEST_F(RendererHostRestartTest, KilledHostIsReplacedForTheNextDocuments) {
  Start(false);
  struct Case {
    const char* page;
    // Loaded by the program when it hears of the end (none: it leaves the
    // page as it is).
    const char* start_page;
    // Run in the page after the end (none: nothing).
    const char* script;
    // The page that reports from the new host.
    const char* after;
  } cases[] = {
      {"/report.html?stays", nullptr,
       "try { nativeEcho(1); location.href = '/report.html?returned'; }"
       "catch (e) {"
       "  location.href = '/report.html?error=' + "
       "encodeURIComponent(e.message);"
       "}",
       "/report.html?error=the%20renderer%20host%20is%20gone"},
      {"/report.html?left", "/start.html?loaded", nullptr,
       "/start.html?loaded"},
  };
  std::vector<CefRefPtr<CefBrowser>> browsers;
  for (const Case& c : cases) {
    browsers.push_back(Open(c.page));
    ASSERT_TRUE(browsers.back());
    if (c.start_page) {
      client_->start_pages[browsers.back()->GetIdentifier()] =
          site_->Url(c.start_page);
    }
  }
  const std::string extra = std::string(":") + kExtraInfo + ":echoed";
  ASSERT_TRUE(PumpUntil([&] { return ReadLaunches(log_path_).size() == 1; }));
  const std::string first_pid = PidOf(ReadLaunches(log_path_)[0]);
  for (size_t i = 0; i < browsers.size(); ++i) {
    SCOPED_TRACE(cases[i].page);
    const std::string expected =
        std::string("ready:") + cases[i].page + ":" + first_pid + extra;
    ASSERT_TRUE(PumpUntil([&] { return HasQuery(browsers[i], expected); }));
  }

  cef_internal::RendererConnection* connection =
      cef_internal::GetRendererConnection();
  ASSERT_TRUE(connection);
  ASSERT_EQ(first_pid, std::to_string(connection->GetProcessId()));
  ASSERT_EQ(0, kill(connection->GetProcessId(), SIGKILL));

  ASSERT_TRUE(PumpUntil([&] { return ReadLaunches(log_path_).size() == 2; }));
  const std::vector<std::string> launches = ReadLaunches(log_path_);
  const std::string second_pid = PidOf(launches[1]);
  EXPECT_NE(first_pid, second_pid);
  // The same switches (the socket's fd aside, which may differ).
  auto without_fd = [](std::string args) {
    const size_t at = args.find("--renderer-fd=");
    if (at != std::string::npos)
      args.erase(at, args.find(' ', at) - at);
    return args;
  };
  EXPECT_EQ(without_fd(ArgumentsOf(launches[0])),
            without_fd(ArgumentsOf(launches[1])));
  EXPECT_NE(std::string::npos, launches[1].find(kLogSwitch));

  for (size_t i = 0; i < browsers.size(); ++i) {
    SCOPED_TRACE(cases[i].page);
    const int id = browsers[i]->GetIdentifier();
    // The new host's OnBrowserCreated ran for the browser.
    EXPECT_TRUE(PumpUntil([&] {
      return client_->SawRendererMessage("browser " + second_pid, id);
    }));
    // The program heard of the end, once per browser.
    int ends = 0;
    for (const auto& t : client_->terminations) {
      if (t.first == id) {
        ++ends;
        EXPECT_EQ(TS_PROCESS_WAS_KILLED, t.second);
      }
    }
    EXPECT_EQ(1, ends);
    if (cases[i].script)
      browsers[i]->GetMainFrame()->ExecuteJavaScript(cases[i].script, "", 0);
    // The next document was set up by the new host: its OnContextCreated
    // ran, with the first host's extra info.
    const std::string expected =
        std::string("ready:") + cases[i].after + ":" + second_pid + extra;
    EXPECT_TRUE(PumpUntil([&] { return HasQuery(browsers[i], expected); }))
        << "last query: "
        << (Queries(browsers[i]).empty() ? "" : Queries(browsers[i]).back());
    EXPECT_EQ(site_->Url(cases[i].after),
              browsers[i]->GetMainFrame()->GetURL().ToString());
    // Native functions and queries keep working on the page.
    browsers[i]->GetMainFrame()->ExecuteJavaScript(
        "cefQuery({request: 'later:' + nativeEcho('again')});", "", 0);
    EXPECT_TRUE(
        PumpUntil([&] { return HasQuery(browsers[i], "later:again"); }));
    // The engine itself loaded nothing again.
    EXPECT_FALSE(HasQuery(browsers[i], std::string("ready:") + cases[i].page +
                                           ":" + second_pid + extra));
  }
  EXPECT_FALSE(cef_internal::RendererHostGivenUp());
}

// A renderer host that ends as soon as it starts is started again only as
// often as the limit allows; then none runs, the engine says so, and pages
// still load without one.
TEST_F(RendererHostRestartTest, HostDyingAtStartIsGivenUpAfterTheLimit) {
  struct Case {
    int max_restarts;
  } cases[] = {{3}, {1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_restarts);
    // A window no test run comes near: every death counts.
    cef_internal::SetRendererHostRestartLimit(c.max_restarts,
                                              std::chrono::hours(1));
    Start(true);
    CefRefPtr<CefBrowser> browser = Open("/report.html?alone");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(PumpUntil([] { return cef_internal::RendererHostGivenUp(); }));
    EXPECT_FALSE(cef_internal::GetRendererConnection());
    EXPECT_TRUE(PumpUntil(
        [&] { return client_->loads_of[browser->GetIdentifier()] > 0; }));
    // A reload starts nothing new.
    const int loads = client_->loads_of[browser->GetIdentifier()];
    browser->Reload();
    EXPECT_TRUE(PumpUntil(
        [&] { return client_->loads_of[browser->GetIdentifier()] > loads; }));
    const std::vector<std::string> launches = ReadLaunches(log_path_);
    EXPECT_EQ(static_cast<size_t>(1 + c.max_restarts), launches.size());
    for (const std::string& launch : launches)
      EXPECT_NE(std::string::npos, launch.find(kDieSwitch)) << launch;
    EXPECT_TRUE(Queries(browser).empty());
    TearDown();
    client_ = nullptr;
  }
}

// Restarts are counted over a sliding window: old ones stop counting.
TEST(RestartBudgetTest, AllowsAtMostTheLimitWithinTheWindow) {
  using std::chrono::seconds;
  const RestartBudget::Clock::time_point t0{};
  struct Case {
    const char* name;
    int max_restarts;
    std::vector<int> deaths;  // seconds after t0
    std::vector<bool> allowed;
  } cases[] = {
      {"rapid deaths stop after the limit",
       3,
       {0, 1, 2, 3, 4},
       {true, true, true, false, false}},
      {"deaths far apart always restart",
       3,
       {0, 70, 140, 210, 280},
       {true, true, true, true, true}},
      {"the oldest restart leaves the window",
       3,
       {0, 10, 20, 59, 60, 61},
       {true, true, true, false, true, false}},
      {"no restarts at all", 0, {0, 100}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartBudget budget(c.max_restarts, seconds(60));
    std::vector<bool> got;
    for (int at : c.deaths)
      got.push_back(budget.TakeRestart(t0 + seconds(at)));
    EXPECT_EQ(c.allowed, got);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Started again as the renderer host: note the launch, and end at once
  // when told to.
  std::string log;
  bool die = false;
  std::string line = std::to_string(getpid());
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string log_prefix = std::string("--") + kLogSwitch + "=";
    if (arg.rfind(log_prefix, 0) == 0)
      log = arg.substr(log_prefix.size());
    if (arg == std::string("--") + kDieSwitch)
      die = true;
    line += " " + arg;
  }
  if (!log.empty())
    std::ofstream(log, std::ios::app) << line << "\n";
  if (die)
    _exit(7);
  return chromium_test::RunTestsOrRendererHost(argc, argv, MakeApp());
}
