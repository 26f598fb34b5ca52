/*
 * Exercises the tracing entry points with the test thread acting as a UI thread that is pumped by
 * hand. SetUp installs that thread as the engine threads. Each test begins tracing, emits events
 * through the trace macros, ends tracing into a file and parses the file as trace-event JSON. The
 * callbacks check that they run on the UI thread and count their calls, and Pump runs queued UI
 * work until a count is reached. Category filter strings, ending without a callback, and calls
 * made with no engine threads installed are each checked.
 */
#include "cef_trace.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/cef_trace_event.h"
#include "cef_task.h"
#include "engine_threads.h"
#include "gtest/gtest.h"

namespace {

// Counts begin-tracing completions and checks that each one arrives on the UI thread.
class Completion : public CefCompletionCallback {
 public:
  void OnComplete() override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    ++calls;
  }
  int calls = 0;
  IMPLEMENT_REFCOUNTING(Completion);
};

// Records the file path the end callback reports, with a call count that Pump waits on.
class EndCallback : public CefEndTracingCallback {
 public:
  void OnEndTracingComplete(const CefString& tracing_file) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    file = tracing_file.ToString();
    ++calls;
  }
  std::string file;
  int calls = 0;
  IMPLEMENT_REFCOUNTING(EndCallback);
};

// The test's thread is the UI thread, pumped by hand.
class TraceTest : public testing::Test {
 protected:
  void SetUp() override {
    ui_ = std::make_shared<cef_internal::UiThread>(
        cef_internal::UiThread::Mode::kExternalPump, [](int64_t) {});
    ASSERT_TRUE(ui_->Start());
    cef_internal::InstallEngineThreads(ui_);
  }
  void TearDown() override {
    cef_internal::UninstallEngineThreads();
    ui_.reset();
  }

  // Runs queued UI work up to 10000 times with a 1 ms sleep in between, so a wait gives up after
  // roughly ten seconds; the result is done() as it stands at that point.
  template <typename Done>
  bool Pump(Done done) {
    for (int i = 0; i < 10000 && !done(); ++i) {
      ui_->DoWork();
      usleep(1000);
    }
    return done();
  }

  // Ends tracing into a temporary file and returns its parsed content.
  nlohmann::json EndAndRead() {
    CefRefPtr<EndCallback> end = new EndCallback();
    // An empty path asks for a temporary file, whose name the callback reports.
    EXPECT_TRUE(CefEndTracing("", end));
    EXPECT_TRUE(Pump([&end] { return end->calls == 1; }));
    std::ifstream in(end->file);
    std::stringstream text;
    text << in.rdbuf();
    unlink(end->file.c_str());
    // Parsing with exceptions off gives a discarded value for malformed text instead of throwing,
    // so the caller's is_object check catches it.
    return nlohmann::json::parse(text.str(), nullptr, false);
  }

  // Names of the non-metadata events of |trace|.
  static std::multiset<std::string> Names(const nlohmann::json& trace) {
    std::multiset<std::string> names;
    for (const auto& event : trace["traceEvents"]) {
      // Metadata events (phase M) are skipped so that only recorded events are counted.
      if (event["ph"] != "M")
        names.insert(event["name"].get<std::string>());
    }
    return names;
  }

  std::shared_ptr<cef_internal::UiThread> ui_;
};

TEST_F(TraceTest, WritesEventsAsTraceEventsJson) {
  CefRefPtr<Completion> started = new Completion();
  ASSERT_TRUE(CefBeginTracing("", started));
  EXPECT_FALSE(CefBeginTracing("", nullptr));  // already recording
  ASSERT_TRUE(Pump([&started] { return started->calls == 1; }));
  {
    // A scoped event writes a begin event here and an end event when the block closes, hence the
    // two Paint names expected below.
    TRACE_EVENT1("quillon", "Paint", "width", 800);
    char url[] = "http://a.test/";  // a mutable buffer is a string too
    TRACE_EVENT_INSTANT1("quillon", "Ready", "url", url);
    // Emitted from another thread so that its tid differs from the main thread's, as checked
    // further down.
    std::thread([] { TRACE_COUNTER1("quillon", "Frames", 12); }).join();
  }
  // This category is outside the default set enabled by an empty filter, so Hidden is absent from
  // the expected names.
  TRACE_EVENT0("disabled-by-default-gpu", "Hidden");

  // mkstemp makes a unique file; its path is passed to CefEndTracing, which writes the trace
  // there.
  char path[] = "/tmp/quillon_trace_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  CefRefPtr<EndCallback> end = new EndCallback();
  ASSERT_TRUE(CefEndTracing(path, end));
  ASSERT_TRUE(Pump([&end] { return end->calls == 1; }));
  EXPECT_EQ(path, end->file);
  EXPECT_FALSE(CefEndTracing("", nullptr));  // no longer recording

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  nlohmann::json trace = nlohmann::json::parse(text.str(), nullptr, false);
  ASSERT_TRUE(trace.is_object()) << text.str();
  ASSERT_TRUE(trace["traceEvents"].is_array());
  // CefBeginTracing and CefEndTracing show up because the tracing calls record events themselves.
  EXPECT_EQ((std::multiset<std::string>{"CefBeginTracing", "Paint", "Paint",
                                        "Ready", "Frames", "CefEndTracing"}),
            Names(trace));
  int64_t begin_ts = -1;
  long main_tid = 0;
  for (const auto& event : trace["traceEvents"]) {
    std::string name = event["name"];
    EXPECT_EQ(getpid(), event["pid"].get<int>()) << name;
    if (event["ph"] == "M")
      continue;
    EXPECT_TRUE(event["ts"].is_number_integer()) << name;
    if (name == "Paint" && event["ph"] == "B") {
      begin_ts = event["ts"];
      main_tid = event["tid"];
      EXPECT_EQ("quillon", event["cat"]);
      // Arguments are read as double, so the comparison holds whether the number is written as an
      // integer or a float.
      EXPECT_EQ(800, event["args"]["width"].get<double>());
    } else if (name == "Paint") {
      EXPECT_EQ("E", event["ph"]);
      EXPECT_GE(event["ts"].get<int64_t>(), begin_ts);
    } else if (name == "Ready") {
      EXPECT_EQ("i", event["ph"]);
      EXPECT_EQ("http://a.test/", event["args"]["url"]);
    } else if (name == "Frames") {
      EXPECT_EQ("C", event["ph"]);
      EXPECT_EQ(12, event["args"]["value"].get<double>());
      // The counter was emitted on the helper thread, so its tid must not match the Paint begin
      // event's.
      EXPECT_NE(main_tid, event["tid"].get<long>());
    }
  }
}

// Each filter is checked against one event in each of three categories. A bare name enables only
// that category, a leading minus removes it from the defaults, and a wildcard pattern plus an
// explicit disabled-by-default name enables just those. The star case matches every category
// except the disabled-by-default one.
TEST_F(TraceTest, CategoryFilters) {
  struct {
    const char* categories;
    std::multiset<std::string> expected;
  } cases[] = {
      {"net", {"N"}},
      {"-net", {"Q", "CefBeginTracing", "CefEndTracing"}},
      {"q*,disabled-by-default-gpu", {"Q", "G"}},
      {"*", {"N", "Q", "CefBeginTracing", "CefEndTracing"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(CefBeginTracing(c.categories, nullptr)) << c.categories;
    TRACE_EVENT_INSTANT0("net", "N");
    TRACE_EVENT_INSTANT0("quillon", "Q");
    TRACE_EVENT_INSTANT0("disabled-by-default-gpu", "G");
    EXPECT_EQ(c.expected, Names(EndAndRead())) << c.categories;
  }
  // Once the last trace has ended, no category is left enabled.
  EXPECT_FALSE(cef_trace_event::IsCategoryEnabled("quillon"));
}

TEST_F(TraceTest, EndingWithoutCallbackDropsTheTrace) {
  // Ending with a null callback stops recording and discards what was recorded.
  ASSERT_TRUE(CefBeginTracing("", nullptr));
  TRACE_EVENT_INSTANT0("quillon", "Dropped");
  EXPECT_TRUE(CefEndTracing("", nullptr));
  // A new trace starts empty.
  ASSERT_TRUE(CefBeginTracing("quillon", nullptr));
  // Only quillon is enabled and nothing was emitted, so even the begin and end markers are
  // filtered out, which proves the dropped event did not carry over.
  EXPECT_TRUE(Names(EndAndRead()).empty());
}

// Without the fixture no engine threads are installed, so both calls refuse; the trace clock still
// reads a positive time.
TEST(TraceThreadTest, OnlyOnTheUiThread) {
  EXPECT_FALSE(CefBeginTracing("", nullptr));
  EXPECT_FALSE(CefEndTracing("", nullptr));
  EXPECT_GT(CefNowFromSystemTraceTime(), 0);
}

}  // namespace
