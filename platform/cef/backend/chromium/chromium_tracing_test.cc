// CefBeginTracing / CefEndTracing with the Chromium back end: Chromium's own
// trace of a page's work, with the engine's events, in the file the program
// named (or a temporary one), reported on the UI thread. Also the category
// list as Chromium's trace config, without Chromium.

#include "backend/chromium/chromium_tracing.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/chromium/chromium_test_support.h"
#include "cef_browser.h"
#include "cef_trace.h"
#include "win32/pump_until.h"

namespace {

using cef_internal::ChromiumTracing;
using chromium_test::Contains;
using json = nlohmann::json;
using win32::testing::PumpUntil;

TEST(ChromiumTracingConfigTest, CategoriesBecomeTheTraceConfig) {
  const struct {
    const char* categories;
    const char* included;
    const char* excluded;
  } kCases[] = {
      {"", R"(["*"])", "[]"},
      {"blink,v8", R"(["blink","v8"])", "[]"},
      {" blink , ,v8 ", R"(["blink","v8"])", "[]"},
      {"-net,*", R"(["*"])", R"(["net"])"},
      {"-net", R"(["*"])", R"(["net"])"},
      {"disabled-by-default-devtools.timeline",
       R"(["disabled-by-default-devtools.timeline"])", "[]"},
      {"-,blink", R"(["blink"])", "[]"},
  };
  for (const auto& c : kCases) {
    json config = ChromiumTracing::TraceConfig(c.categories);
    EXPECT_EQ(json::parse(c.included), config["includedCategories"])
        << c.categories;
    EXPECT_EQ(json::parse(c.excluded), config["excludedCategories"])
        << c.categories;
  }
}

class StartedCallback : public CefCompletionCallback {
 public:
  void OnComplete() override {
    on_ui = CefCurrentlyOn(TID_UI);
    ++calls;
  }
  int calls = 0;
  bool on_ui = false;
  IMPLEMENT_REFCOUNTING(StartedCallback);
};

class EndedCallback : public CefEndTracingCallback {
 public:
  void OnEndTracingComplete(const CefString& tracing_file) override {
    on_ui = CefCurrentlyOn(TID_UI);
    path = tracing_file.ToString();
    ++calls;
  }
  int calls = 0;
  bool on_ui = false;
  std::string path;
  IMPLEMENT_REFCOUNTING(EndedCallback);
};

class Client : public chromium_test::RecordingClient {
 public:
  Client() : RecordingClient(false, 400, 300) {}
};

// The page marks its work with the User Timing API, which Chromium traces
// under "blink.user_timing". Chromium turns tracing on in a renderer a little
// after Tracing.start is answered, so the page does its work again for a
// while after it loads.
const char kWorkPage[] =
    "<!doctype html><title>work</title><script>"
    "function work() {"
    "  performance.mark('quillon-work-start');"
    "  var s = 0; for (var i = 0; i < 100000; i++) s += i;"
    "  performance.mark('quillon-work-end');"
    "}"
    "work();"
    "var rounds = 0;"
    "var timer = setInterval(function() {"
    "  work(); if (++rounds == 10) clearInterval(timer); }, 100);"
    "</script>";

class ChromiumTracingTest : public chromium_test::EngineFixture<Client> {
 protected:
  static void SetUpTestSuite() {
    ServePages("tracing", {{"work.html", kWorkPage}});
  }

  void SetUp() override {
    StartEngine({nullptr, cef_internal::RendererLaunch::kNever});
  }

  // Begins tracing |categories| and waits until it runs.
  void Begin(const std::string& categories) {
    CefRefPtr<StartedCallback> started = new StartedCallback;
    ASSERT_TRUE(CefBeginTracing(categories, started));
    ASSERT_TRUE(PumpUntil([&] { return started->calls > 0; }));
    EXPECT_TRUE(started->on_ui);
  }

  // Loads the work page in a new browser and waits for its load to end.
  void DoWork() {
    const size_t loads = client_->loads.size();
    ASSERT_TRUE(Open("/work.html"));
    ASSERT_TRUE(PumpUntil([&] { return client_->loads.size() > loads; }));
    win32::testing::PumpFor(std::chrono::milliseconds(1200));
  }

  // Ends tracing into |path| and waits for the report; the path reported.
  std::string End(const std::string& path) {
    CefRefPtr<EndedCallback> ended = new EndedCallback;
    EXPECT_TRUE(CefEndTracing(path, ended));
    EXPECT_TRUE(PumpUntil([&] { return ended->calls > 0; }, 60));
    EXPECT_TRUE(ended->on_ui);
    EXPECT_EQ(1, ended->calls);
    return ended->path;
  }

  static json ReadTrace(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str(), nullptr, false);
  }

  // Names of the events in |trace| that came from process |pid|, or from any
  // other process when |pid| is negative.
  static std::vector<std::string> EventNames(const json& trace, int pid) {
    std::vector<std::string> names;
    auto events = trace.find("traceEvents");
    if (events == trace.end() || !events->is_array())
      return names;
    for (const json& event : *events) {
      auto name = event.find("name");
      auto from = event.find("pid");
      if (name == event.end() || !name->is_string() || from == event.end() ||
          !from->is_number_integer())
        continue;
      if ((pid >= 0) == (from->get<int>() == pid))
        names.push_back(name->get<std::string>());
    }
    return names;
  }
};

// The categories decide what of the page's work Chromium records; the engine's
// own events follow in the same file, which is the one the program named.
TEST_F(ChromiumTracingTest, TraceHoldsThePagesWorkAsTheCategoriesSay) {
  const struct {
    const char* categories;
    bool page_marks;
    bool engine_events;
  } kCases[] = {
      {"blink.user_timing,cef", true, true},
      {"-blink.user_timing", false, true},
      {"blink.user_timing", true, false},
  };
  int round = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.categories);
    Begin(c.categories);
    DoWork();
    const std::string path =
        site_->root() + "/trace-" + std::to_string(++round) + ".json";
    ASSERT_EQ(path, End(path));
    json trace = ReadTrace(path);
    ASSERT_TRUE(trace.is_object()) << "not JSON: " << path;
    ASSERT_TRUE(trace["traceEvents"].is_array());
    const std::vector<std::string> chromium = EventNames(trace, -1);
    EXPECT_FALSE(chromium.empty());
    EXPECT_EQ(c.page_marks, Contains(chromium, "quillon-work-start"));
    EXPECT_EQ(c.page_marks, Contains(chromium, "quillon-work-end"));
    // The engine's events: its process name always, its "cef" events when
    // asked for.
    const std::vector<std::string> engine = EventNames(trace, getpid());
    EXPECT_TRUE(Contains(engine, "process_name"));
    EXPECT_EQ(c.engine_events, Contains(engine, "CefBeginTracing"));
  }
}

// An empty path means a new temporary file, named in the report.
TEST_F(ChromiumTracingTest, EmptyPathWritesATemporaryFile) {
  Begin("blink.user_timing");
  DoWork();
  const std::string path = End("");
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::exists(path));
  json trace = ReadTrace(path);
  EXPECT_TRUE(Contains(EventNames(trace, -1), "quillon-work-end"));
  std::filesystem::remove(path);
}

// Ending without a callback drops the trace, and Chromium's tracing really
// stopped: the next trace starts and records.
TEST_F(ChromiumTracingTest, EndWithoutCallbackStopsChromiumToo) {
  Begin("blink.user_timing");
  EXPECT_TRUE(CefEndTracing("", nullptr));
  EXPECT_FALSE(CefEndTracing("", nullptr));  // nothing runs any more
  Begin("blink.user_timing");
  DoWork();
  const std::string path = site_->root() + "/again.json";
  ASSERT_EQ(path, End(path));
  EXPECT_TRUE(Contains(EventNames(ReadTrace(path), -1), "quillon-work-start"));
}

}  // namespace
