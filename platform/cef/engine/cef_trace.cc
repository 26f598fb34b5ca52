/*
 * Records trace events from any thread into one process-wide Recorder guarded by a mutex, keeping
 * those that pass the category filter given at start. CefBeginTracing and CefEndTracing must run
 * on the UI thread. Begin parses the filter, starts the recorder and, when a back-end
 * TraceProvider is set, starts it too. End stops the recorder and then either hands the collected
 * events to that provider or writes them as a JSON trace file on the FILE thread. Completion
 * callbacks are posted to the UI thread.
 */
#include "cef_trace.h"

#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cef_logging.h"
#include "base/cef_trace_event.h"
#include "cef_task.h"
#include "trace_provider.h"

namespace {

// Beyond this many events a trace keeps only what it has; a forgotten trace
// must not eat the machine's memory.
constexpr size_t kMaxEvents = 1000000;
// Categories with this prefix are left out unless a pattern that itself starts with the prefix
// names them.
const char kDisabledByDefault[] = "disabled-by-default-";

// category and name are kept as raw pointers and only read when the trace is written, so they must
// outlive the trace, as string literals do.
struct Event {
  char phase;
  const char* category;
  const char* name;
  int64_t ts;
  long tid;
  cef_trace_event::TraceArg arg1;
  cef_trace_event::TraceArg arg2;
};

// "*" matches any run of characters.
bool GlobMatches(const char* pattern, const char* text) {
  // An empty pattern matches only empty text.
  if (*pattern == '\0')
    return *text == '\0';
  if (*pattern == '*') {
    // The star tries every suffix, from the whole text down to the empty one. For example, "net*"
    // against "network" succeeds with the suffix "work".
    for (const char* t = text;; ++t) {
      if (GlobMatches(pattern + 1, t))
        return true;
      if (*t == '\0')
        return false;
    }
  }
  return *text != '\0' && *pattern == *text &&
         GlobMatches(pattern + 1, text + 1);
}

class Recorder {
 public:
  // Fails if a trace is already running. The list is split on commas, each item is trimmed of
  // spaces and tabs, and an item with a leading '-' becomes an exclusion. For example, "cef,
  // -net*,," includes "cef", excludes "net*" and skips the empty items.
  bool Start(const std::string& categories) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tracing_)
      return false;
    included_.clear();
    excluded_.clear();
    size_t start = 0;
    // Using <= lets the item after the last comma, or an empty list, be processed once. start then
    // passes size and the loop ends.
    while (start <= categories.size()) {
      size_t comma = categories.find(',', start);
      if (comma == std::string::npos)
        comma = categories.size();
      std::string item = categories.substr(start, comma - start);
      size_t first = item.find_first_not_of(" \t");
      size_t last = item.find_last_not_of(" \t");
      item = first == std::string::npos ? ""
                                        : item.substr(first, last - first + 1);
      if (!item.empty()) {
        if (item[0] == '-')
          excluded_.push_back(item.substr(1));
        else
          included_.push_back(item);
      }
      start = comma + 1;
    }
    events_.clear();
    tracing_ = true;
    // Set after the lists are ready, so IsEnabled's lock-free check never sees tracing on with
    // stale patterns.
    enabled_.store(true);
    return true;
  }

  bool Stop(std::vector<Event>* events) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tracing_)
      return false;
    tracing_ = false;
    enabled_.store(false);
    // The swap hands the events to the caller. Whatever the caller's vector held ends up in
    // events_ and is cleared.
    events->swap(events_);
    events_.clear();
    return true;
  }

  bool IsEnabled(const char* category) {
    // The relaxed load is only a fast path while tracing is off. The locked check of tracing_
    // decides.
    if (!enabled_.load(std::memory_order_relaxed) || !category)
      return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return tracing_ && Matches(category);
  }

  void Add(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once kMaxEvents are stored, further events are dropped without notice.
    if (!tracing_ || !Matches(event.category) || events_.size() >= kMaxEvents)
      return;
    events_.push_back(std::move(event));
  }

 private:
  // Called with |mutex_| held.
  bool Matches(const char* category) const {
    // An exclusion wins over any inclusion.
    for (const std::string& pattern : excluded_) {
      if (GlobMatches(pattern.c_str(), category))
        return false;
    }
    bool hidden = strncmp(category, kDisabledByDefault,
                          sizeof(kDisabledByDefault) - 1) == 0;
    // With no inclusions, every category passes except hidden ones and the excluded. For example,
    // "*" still does not admit "disabled-by-default-gpu".
    if (included_.empty())
      return !hidden;
    for (const std::string& pattern : included_) {
      // Hidden categories need a pattern that names them as such.
      if (hidden && pattern.compare(0, sizeof(kDisabledByDefault) - 1,
                                    kDisabledByDefault) != 0)
        continue;
      if (GlobMatches(pattern.c_str(), category))
        return true;
    }
    return false;
  }

  std::atomic<bool> enabled_{false};
  std::mutex mutex_;
  bool tracing_ = false;
  std::vector<std::string> included_;
  std::vector<std::string> excluded_;
  std::vector<Event> events_;
};

Recorder& GetRecorder() {
  // The recorder is created on first use and never deleted, so it stays usable while other static
  // objects are destroyed.
  static Recorder* recorder = new Recorder;
  return *recorder;
}

void PutArg(nlohmann::json* args, const cef_trace_event::TraceArg& arg) {
  // An argument without a name is left out of the event's args.
  if (!arg.name)
    return;
  if (arg.is_number)
    (*args)[arg.name] = arg.number;
  else
    (*args)[arg.name] = arg.text;
}

std::string ProcessName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  // An empty or unreadable name falls back to a fixed one.
  return name.empty() ? "quillon" : name;
}

// The engine's events as trace event objects.
nlohmann::json EventList(const std::vector<Event>& events) {
  nlohmann::json list = nlohmann::json::array();
  const int pid = static_cast<int>(getpid());
  // The first element is a metadata event naming the process, under thread 0.
  list.push_back({{"name", "process_name"},
                  {"ph", "M"},
                  {"pid", pid},
                  {"tid", 0},
                  {"args", {{"name", ProcessName()}}}});
  for (const Event& event : events) {
    nlohmann::json args = nlohmann::json::object();
    PutArg(&args, event.arg1);
    PutArg(&args, event.arg2);
    nlohmann::json item = {{"name", event.name},
                           {"cat", event.category},
                           {"ph", std::string(1, event.phase)},
                           {"ts", event.ts},
                           {"pid", pid},
                           {"tid", event.tid},
                           {"args", args}};
    // Instant events get a thread scope.
    if (event.phase == 'i')
      item["s"] = "t";
    list.push_back(std::move(item));
  }
  return list;
}

// Overwrites any existing file. The stream is checked both after opening and after closing,
// because a failed flush shows up only at close.
bool WriteTrace(const std::string& path, const std::vector<Event>& events) {
  nlohmann::json root = {{"traceEvents", EventList(events)},
                         {"displayTimeUnit", "ms"}};
  std::ofstream out(path, std::ios::trunc);
  if (!out) {
    LOG(ERROR) << "trace: cannot write " << path;
    return false;
  }
  // Event names come from the program; replace bad UTF-8 rather than fail.
  out << root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out.close();
  if (!out) {
    LOG(ERROR) << "trace: cannot write " << path;
    return false;
  }
  return true;
}

std::string TemporaryTracePath() {
  const char* folder = getenv("TMPDIR");
  std::string path = std::string(folder && *folder ? folder : "/tmp") +
                     "/quillon-trace-XXXXXX.json";
  // The 5 keeps the ".json" suffix while mkstemps replaces the X's and creates the file. The
  // descriptor is closed so the path can be reopened by WriteTrace. An empty result means failure.
  int fd = mkstemps(&path[0], 5);
  if (fd < 0) {
    PLOG(ERROR) << "trace: cannot create a temporary file";
    return std::string();
  }
  close(fd);
  return path;
}

// The back end's tracing, when it has one (UI thread only).
cef_internal::TraceProvider* g_provider = nullptr;
// The provider the running trace started with, if any.
cef_internal::TraceProvider* g_provider_tracing = nullptr;

}  // namespace

namespace cef_internal {

// If the provider the running trace started with is the current one, it is forgotten, even when
// the same provider is set again. CefEndTracing then writes the engine's events itself instead of
// calling it.
void SetTraceProvider(TraceProvider* provider) {
  if (g_provider_tracing && g_provider_tracing == g_provider)
    g_provider_tracing = nullptr;
  g_provider = provider;
}

}  // namespace cef_internal

namespace cef_trace_event {

bool IsCategoryEnabled(const char* category) {
  return GetRecorder().IsEnabled(category);
}

void AddEvent(char phase,
              const char* category,
              const char* name,
              const TraceArg& arg1,
              const TraceArg& arg2) {
  // The timestamp and thread id are taken at the call. Filtering waits until Add.
  Event event{phase,
              category,
              name,
              CefNowFromSystemTraceTime(),
              static_cast<long>(syscall(SYS_gettid)),
              arg1,
              arg2};
  GetRecorder().Add(std::move(event));
}

}  // namespace cef_trace_event

// Microseconds of the steady clock are monotonic but not tied to wall time.
int64_t CefNowFromSystemTraceTime() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool CefBeginTracing(const CefString& categories,
                     CefRefPtr<CefCompletionCallback> callback) {
  if (!CefCurrentlyOn(TID_UI)) {
    LOG(ERROR) << "trace: CefBeginTracing must be called on the UI thread";
    return false;
  }
  // The recorder starts first, so the instant event below is recorded when "cef" is in the filter.
  if (!GetRecorder().Start(categories.ToString()))
    return false;
  TRACE_EVENT_INSTANT1("cef", "CefBeginTracing", "categories", categories);
  // Cleared before starting the provider so a failure leaves no stale provider for CefEndTracing.
  g_provider_tracing = nullptr;
  if (g_provider) {
    bool started = g_provider->StartTracing(
        categories.ToString(), [callback](bool recording) {
          if (!recording)
            LOG(ERROR) << "trace: the back end does not record";
          // The engine's own events are recorded in any case.
          if (callback)
            callback->OnComplete();
        });
    // When the provider refuses, the recorder is stopped and its events are discarded, so a later
    // begin can start again.
    if (!started) {
      std::vector<Event> dropped;
      GetRecorder().Stop(&dropped);
      return false;
    }
    g_provider_tracing = g_provider;
    return true;
  }
  // Without a provider, the callback is posted rather than called, so it runs after this function
  // returns.
  if (callback)
    CefPostTask(TID_UI,
                CefCreateClosureTask([callback] { callback->OnComplete(); }));
  return true;
}

bool CefEndTracing(const CefString& tracing_file,
                   CefRefPtr<CefEndTracingCallback> callback) {
  if (!CefCurrentlyOn(TID_UI)) {
    LOG(ERROR) << "trace: CefEndTracing must be called on the UI thread";
    return false;
  }
  // Emitted before Stop so it is part of the trace.
  TRACE_EVENT_INSTANT0("cef", "CefEndTracing");
  auto events = std::make_shared<std::vector<Event>>();
  // Fails when no trace is running.
  if (!GetRecorder().Stop(events.get()))
    return false;
  if (cef_internal::TraceProvider* provider = g_provider_tracing) {
    g_provider_tracing = nullptr;
    std::string path;
    // A path is only chosen when someone will be told about it. With an empty path, the provider
    // receives an empty event array.
    if (callback) {
      path =
          tracing_file.empty() ? TemporaryTracePath() : tracing_file.ToString();
    }
    // Without a callback (or a file) the back end still has to stop.
    provider->EndTracing(
        path, path.empty() ? nlohmann::json::array() : EventList(*events),
        [callback, path](bool written) {
          // The callback is called only when the provider reports the file as written.
          if (written && callback)
            callback->OnEndTracingComplete(path);
        });
    return true;
  }
  if (!callback)
    return true;  // nobody wants the trace: drop it
  std::string path = tracing_file.ToString();
  // Holding the shared pointer keeps the events alive until the write runs on another thread.
  auto write = [events, path, callback]() {
    std::string target = path.empty() ? TemporaryTracePath() : path;
    // On a failed temporary file or write, the callback is never called.
    if (target.empty() || !WriteTrace(target, *events))
      return;
    CefPostTask(TID_UI, CefCreateClosureTask([callback, target] {
                  callback->OnEndTracingComplete(target);
                }));
  };
  // The file is written off the UI thread when the FILE thread runs.
  if (!CefPostTask(TID_FILE, CefCreateClosureTask(write)))
    write();
  return true;
}
