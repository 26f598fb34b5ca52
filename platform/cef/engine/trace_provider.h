// Tracing done by the web back end as well as by the engine.
//
// CefBeginTracing and CefEndTracing always record the engine's own events
// (cef_trace.cc). A back end that runs the pages elsewhere (Chromium) can
// install a provider: tracing then also runs there, and the trace file holds
// the back end's events followed by the engine's.
//
// Threads: UI thread only, for every call and every callback.

#ifndef QUILLON_CEF_ENGINE_TRACE_PROVIDER_H_
#define QUILLON_CEF_ENGINE_TRACE_PROVIDER_H_

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace cef_internal {

class TraceProvider {
 public:
  virtual ~TraceProvider() = default;

  // Starts recording |categories| (CefBeginTracing's syntax). |started|
  // runs once with whether the back end records. False (and no |started|)
  // when the provider is busy with a trace already.
  virtual bool StartTracing(const std::string& categories,
                            std::function<void(bool)> started) = 0;

  // Stops recording. With a |path|, writes a JSON trace file there whose
  // "traceEvents" hold the back end's events and then |engine_events| (an
  // array of trace event objects); with an empty one the back end's events
  // are dropped. |done| runs once with whether the file was written.
  virtual void EndTracing(const std::string& path,
                          nlohmann::json engine_events,
                          std::function<void(bool)> done) = 0;
};

// Installs |provider| (null removes it); the caller keeps ownership and
// removes it before destroying it. A trace that started without a provider
// ends without one, and the other way round: a trace begun with a provider
// that is gone by its end is written with the engine's events only.
void SetTraceProvider(TraceProvider* provider);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_TRACE_PROVIDER_H_
