// Tracing: recording what the engine does into a trace file that trace
// viewers read (JSON, "traceEvents" format).
//
// Both calls are made on the browser process's UI thread; their callbacks are
// called there too. Events come from the engine itself and from
// TRACE_EVENT* macros (base/cef_trace_event.h); with the Chromium back end,
// Chromium's own events (its pages and processes) come first in the file.

#ifndef QUILLON_CEF_INCLUDE_CEF_TRACE_H_
#define QUILLON_CEF_INCLUDE_CEF_TRACE_H_

#include <cstdint>

#include "cef_base.h"
#include "cef_callback.h"

class CefEndTracingCallback : public virtual CefBaseRefCounted {
 public:
  // The trace has been written to |tracing_file|.
  virtual void OnEndTracingComplete(const CefString& tracing_file) = 0;
};

// Starts recording events of |categories|: a comma-separated list of category
// names, where "*" stands for any and a leading "-" excludes ("-net,*");
// empty means every category except those named "disabled-by-default-...".
// |callback| (may be null) is told once recording runs. False when already
// recording or not called on the UI thread.
bool CefBeginTracing(const CefString& categories,
                     CefRefPtr<CefCompletionCallback> callback);

// Stops recording and writes the events to |tracing_file| (a new file in the
// temporary folder when empty), then tells |callback|. Without a callback
// nothing is written: the events are dropped. False when not recording or
// not called on the UI thread.
bool CefEndTracing(const CefString& tracing_file,
                   CefRefPtr<CefEndTracingCallback> callback);

// The clock of trace event time stamps, in microseconds.
int64_t CefNowFromSystemTraceTime();

#endif  // QUILLON_CEF_INCLUDE_CEF_TRACE_H_
