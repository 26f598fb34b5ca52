/*
 * Records a trace file by running Chromium's own tracing over DevTools and writing its events,
 * followed by the engine's events handed to EndTracing, into one JSON file. StartTracing moves the
 * state from idle to starting, and its reply moves it to recording. EndTracing moves it to ending.
 * Finish, reached from Tracing.tracingComplete or a failed Tracing.end, closes the file and
 * returns to idle. A start asked for while ending is held in queued_start_ and run from Finish,
 * and one instance is installed as the trace provider on the UI thread.
 */
#include "backend/chromium/chromium_tracing.h"

#include <unistd.h>

#include <utility>

#include "base/cef_logging.h"
#include "cef_task.h"

namespace cef_internal {

using json = nlohmann::json;

ChromiumTracing::ChromiumTracing(DevToolsClient* devtools)
    : devtools_(devtools), alive_(std::make_shared<int>(0)) {
  // The weak copy expires when alive_ goes with this object, so DevTools callbacks that arrive
  // after destruction do nothing.
  std::weak_ptr<int> alive = alive_;
  data_subscription_ =
      devtools_->Subscribe("Tracing.dataCollected", std::string(),
                           [this, alive](const DevToolsEvent& event) {
                             if (!alive.expired())
                               OnDataCollected(event);
                           });
  complete_subscription_ =
      devtools_->Subscribe("Tracing.tracingComplete", std::string(),
                           [this, alive](const DevToolsEvent& event) {
                             if (!alive.expired())
                               OnTracingComplete(event);
                           });
}

ChromiumTracing::~ChromiumTracing() {
  devtools_->Unsubscribe(data_subscription_);
  devtools_->Unsubscribe(complete_subscription_);
  if (out_) {
    // Half a trace is no trace: nobody is told of it.
    fclose(out_);
    out_ = nullptr;
    unlink(path_.c_str());
  }
}

json ChromiumTracing::TraceConfig(const std::string& categories) {
  json included = json::array();
  json excluded = json::array();
  size_t start = 0;
  // Using <= gives one last item even for an empty string or a trailing comma. For example, "a,
  // -b,-" yields "a", "-b" and "-", so included is ["a"] and excluded is ["b"], while the lone "-"
  // lands in neither list.
  while (start <= categories.size()) {
    size_t comma = categories.find(',', start);
    if (comma == std::string::npos)
      comma = categories.size();
    std::string item = categories.substr(start, comma - start);
    const size_t first = item.find_first_not_of(" \t");
    const size_t last = item.find_last_not_of(" \t");
    item = first == std::string::npos ? std::string()
                                      : item.substr(first, last - first + 1);
    if (item.size() > 1 && item[0] == '-')
      excluded.push_back(item.substr(1));
    else if (!item.empty() && item[0] != '-')
      included.push_back(item);
    start = comma + 1;
  }
  // Nothing included means Chromium's default: every category that is not
  // disabled by default, as for the engine's own events.
  if (included.empty())
    included.push_back("*");
  return {{"recordMode", "recordUntilFull"},
          {"includedCategories", included},
          {"excludedCategories", excluded}};
}

bool ChromiumTracing::StartTracing(const std::string& categories,
                                   std::function<void(bool)> started) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Only one start is held. A second start while ending, with one already queued, falls through to
  // the idle check below and returns false.
  if (state_ == State::kEnding && !queued_start_) {
    // Chromium takes a new trace only once the last one is complete.
    queued_start_ = [this, categories, started] {
      StartTracing(categories, started);
    };
    return true;
  }
  if (state_ != State::kIdle)
    return false;
  state_ = State::kStarting;
  // Cleared so that a Tracing.end failure before the start reply is treated as a trace Chromium
  // never ran.
  chromium_recording_ = false;
  std::weak_ptr<int> alive = alive_;
  devtools_->Send("Tracing.start",
                  {{"traceConfig", TraceConfig(categories)},
                   {"transferMode", "ReportEvents"}},
                  std::string(),
                  [this, alive, started](const DevToolsResult& result) {
                    if (alive.expired())
                      return;
                    if (!result.ok) {
                      LOG(ERROR) << "trace: Chromium does not trace: "
                                 << result.error_message;
                    }
                    chromium_recording_ = result.ok;
                    // If EndTracing ran before this reply, the state is already ending and must
                    // stay so.
                    if (state_ == State::kStarting)
                      state_ = State::kRecording;
                    if (started)
                      started(result.ok);
                  });
  return true;
}

void ChromiumTracing::EndTracing(const std::string& path,
                                 json engine_events,
                                 std::function<void(bool)> done) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Ending twice, or with no trace begun, fails at once; a trace still starting may be ended.
  if (state_ == State::kIdle || state_ == State::kEnding) {
    if (done)
      done(false);
    return;
  }
  state_ = State::kEnding;
  done_ = std::move(done);
  engine_events_ = std::move(engine_events);
  first_event_ = true;
  out_failed_ = false;
  path_ = path;
  // With an empty path no file is opened, so Chromium's events are dropped and Finish reports
  // false.
  if (!path.empty()) {
    out_ = fopen(path.c_str(), "w");
    if (!out_) {
      PLOG(ERROR) << "trace: cannot write " << path;
      out_failed_ = true;
    } else if (fputs("{\"traceEvents\":[", out_) < 0) {
      out_failed_ = true;
    }
  }
  // Tracing.start may still be on its way: Chromium answers in order, so
  // Tracing.end after it is right either way.
  std::weak_ptr<int> alive = alive_;
  devtools_->Send("Tracing.end", json::object(), std::string(),
                  [this, alive](const DevToolsResult& result) {
                    // A successful reply is ignored because Finish comes from tracingComplete
                    // after the collected data.
                    if (alive.expired() || result.ok)
                      return;  // the events and tracingComplete follow
                    if (chromium_recording_) {
                      LOG(ERROR) << "trace: Chromium did not end its trace: "
                                 << result.error_message;
                    }
                    // A trace Chromium never ran ends with the engine's
                    // events alone.
                    if (state_ == State::kEnding)
                      Finish(!chromium_recording_);
                  });
}

void ChromiumTracing::OnDataCollected(const DevToolsEvent& event) {
  if (state_ != State::kEnding || !out_)
    return;
  auto value = event.params.find("value");
  if (value == event.params.end() || !value->is_array())
    return;
  for (const json& item : *value)
    WriteEvent(item);
}

void ChromiumTracing::OnTracingComplete(const DevToolsEvent& event) {
  if (state_ != State::kEnding)
    return;
  Finish(true);
}

void ChromiumTracing::WriteEvent(const json& event) {
  if (!out_ || out_failed_ || !event.is_object())
    return;
  // Names from pages may hold bad UTF-8: replaced rather than fail the file.
  const std::string text =
      event.dump(-1, ' ', false, json::error_handler_t::replace);
  // The comma goes before every event but the first. After a failed write, out_failed_ stops all
  // later writes.
  if ((!first_event_ && fputc(',', out_) == EOF) ||
      fwrite(text.data(), 1, text.size(), out_) != text.size()) {
    out_failed_ = true;
  }
  first_event_ = false;
}

void ChromiumTracing::Finish(bool chromium_ok) {
  bool written = false;
  if (out_) {
    // The engine's events go into the same array, after Chromium's.
    for (const json& item : engine_events_)
      WriteEvent(item);
    if (fputs("],\"displayTimeUnit\":\"ms\"}", out_) < 0)
      out_failed_ = true;
    if (fclose(out_) != 0)
      out_failed_ = true;
    out_ = nullptr;
    // In the Tracing.end failure path, chromium_ok is true when Chromium never recorded, so a file
    // holding only the engine's events still counts as written.
    written = chromium_ok && !out_failed_;
    if (!written) {
      LOG(ERROR) << "trace: the trace file could not be written whole";
      unlink(path_.c_str());
    }
  }
  engine_events_ = json();
  state_ = State::kIdle;
  std::function<void(bool)> done = std::move(done_);
  done_ = nullptr;
  // Both callbacks are moved out before they run, so a callback that starts or ends tracing again
  // sets fresh members. The queued start runs first, while the state is already idle.
  std::function<void()> start = std::move(queued_start_);
  queued_start_ = nullptr;
  if (start)
    start();
  if (done)
    done(written);
}

namespace {
ChromiumTracing* g_tracing = nullptr;  // UI thread only
}  // namespace

void InstallChromiumTracing(DevToolsClient* devtools) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Any earlier instance is deleted first, so only one is ever installed.
  RemoveChromiumTracing();
  g_tracing = new ChromiumTracing(devtools);
  SetTraceProvider(g_tracing);
}

void RemoveChromiumTracing() {
  if (!g_tracing)
    return;
  DCHECK(CefCurrentlyOn(TID_UI));
  // The provider is cleared before deletion so that nothing reaches the deleted object.
  SetTraceProvider(nullptr);
  delete g_tracing;
  g_tracing = nullptr;
}

}  // namespace cef_internal
