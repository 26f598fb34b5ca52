// Tracing in Chromium for CefBeginTracing / CefEndTracing: the Tracing
// domain of the browser target (Tracing.start with the categories,
// Tracing.end), its events taken from Tracing.dataCollected and written to
// the trace file as they come, the engine's own events after them.
//
// Threads: UI thread only; DevTools answers and events arrive there through
// the client's poster.
//
// Lifetime: made by the back end once Chromium runs (InstallChromiumTracing)
// and removed before the DevTools client goes (RemoveChromiumTracing). A
// trace still being collected then is left unwritten (its partial file is
// removed) and its callback never runs, as when Chromium ends mid-trace.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_TRACING_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_TRACING_H_

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/chromium/devtools_client.h"
#include "engine/trace_provider.h"

namespace cef_internal {

class ChromiumTracing : public TraceProvider {
 public:
  // |devtools| outlives this object.
  explicit ChromiumTracing(DevToolsClient* devtools);
  ~ChromiumTracing() override;

  ChromiumTracing(const ChromiumTracing&) = delete;
  ChromiumTracing& operator=(const ChromiumTracing&) = delete;

  // TraceProvider. A start asked for while the last trace still ends waits
  // for it.
  bool StartTracing(const std::string& categories,
                    std::function<void(bool)> started) override;
  void EndTracing(const std::string& path,
                  nlohmann::json engine_events,
                  std::function<void(bool)> done) override;

  // CefBeginTracing's category list as Chromium's trace config: included and
  // excluded categories ("-name"), blanks and empty items dropped.
  static nlohmann::json TraceConfig(const std::string& categories);

 private:
  enum class State { kIdle, kStarting, kRecording, kEnding };

  void OnDataCollected(const DevToolsEvent& event);
  void OnTracingComplete(const DevToolsEvent& event);
  // Ends the file (the engine's events, the closing brackets) and reports.
  void Finish(bool chromium_ok);
  void WriteEvent(const nlohmann::json& event);

  DevToolsClient* const devtools_;
  // Expires with this object: answers of commands check it.
  std::shared_ptr<int> alive_;
  int data_subscription_ = 0;
  int complete_subscription_ = 0;
  State state_ = State::kIdle;
  // Chromium said it records (Tracing.start answered without error).
  bool chromium_recording_ = false;
  // The file being written while the trace ends; null when the events are
  // dropped.
  FILE* out_ = nullptr;
  std::string path_;
  bool out_failed_ = false;
  bool first_event_ = true;
  nlohmann::json engine_events_;
  std::function<void(bool)> done_;
  // A trace asked for while the last one was still ending.
  std::function<void()> queued_start_;
};

// The back end's hook: installs a ChromiumTracing over |devtools| as the
// engine's trace provider, and removes (and destroys) it. UI thread only.
void InstallChromiumTracing(DevToolsClient* devtools);
void RemoveChromiumTracing();

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_TRACING_H_
