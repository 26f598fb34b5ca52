// Trace events, recorded while tracing runs (cef_trace.h):
//
//   TRACE_EVENT0("quillon", "Paint");          a scope, begin to end
//   TRACE_EVENT1("quillon", "Load", "url", url);
//   TRACE_EVENT_INSTANT0("quillon", "Ready");
//   TRACE_COUNTER1("quillon", "Frames", count);
//
// Category and event names must be string literals (or live as long as the
// process). Argument values are strings or numbers. Outside tracing, or for a
// category that is not recorded, an event costs one atomic load and a lookup.
// Any thread.

#ifndef QUILLON_CEF_INCLUDE_BASE_CEF_TRACE_EVENT_H_
#define QUILLON_CEF_INCLUDE_BASE_CEF_TRACE_EVENT_H_

#include <cstdint>
#include <string>
#include <type_traits>

#include "internal/cef_string.h"

namespace cef_trace_event {

// One argument of an event; unset when |name| is null.
struct TraceArg {
  TraceArg() = default;
  TraceArg(const char* n, const char* v)
      : name(n), is_number(false), text(v ? v : "") {}
  TraceArg(const char* n, const std::string& v)
      : name(n), is_number(false), text(v) {}
  TraceArg(const char* n, const CefString& v)
      : name(n), is_number(false), text(v.ToString()) {}
  TraceArg(const char* n, char* v) : TraceArg(n, static_cast<const char*>(v)) {}
  template <typename T,
            typename = typename std::enable_if<std::is_arithmetic<T>::value ||
                                               std::is_enum<T>::value>::type>
  TraceArg(const char* n, T v)
      : name(n), is_number(true), number(static_cast<double>(v)) {}

  const char* name = nullptr;
  bool is_number = false;
  std::string text;
  double number = 0;
};

// True while |category| is being recorded.
bool IsCategoryEnabled(const char* category);

// |phase|: 'B' begin, 'E' end, 'i' instant, 'C' counter.
void AddEvent(char phase,
              const char* category,
              const char* name,
              const TraceArg& arg1 = TraceArg(),
              const TraceArg& arg2 = TraceArg());

// Records a begin event now and the matching end event at scope exit (when
// the category was enabled at the beginning).
class ScopedTraceEvent {
 public:
  ScopedTraceEvent(const char* category,
                   const char* name,
                   const TraceArg& arg1 = TraceArg(),
                   const TraceArg& arg2 = TraceArg())
      : category_(category), name_(name) {
    if (IsCategoryEnabled(category)) {
      active_ = true;
      AddEvent('B', category, name, arg1, arg2);
    }
  }
  ~ScopedTraceEvent() {
    if (active_)
      AddEvent('E', category_, name_);
  }
  ScopedTraceEvent(const ScopedTraceEvent&) = delete;
  void operator=(const ScopedTraceEvent&) = delete;

 private:
  const char* category_;
  const char* name_;
  bool active_ = false;
};

}  // namespace cef_trace_event

#define CEF_TRACE_CONCAT_INNER(a, b) a##b
#define CEF_TRACE_CONCAT(a, b) CEF_TRACE_CONCAT_INNER(a, b)
#define CEF_TRACE_IF_ENABLED(category, call)            \
  do {                                                  \
    if (::cef_trace_event::IsCategoryEnabled(category)) \
      call;                                             \
  } while (0)

#define TRACE_EVENT0(category, name)                                          \
  ::cef_trace_event::ScopedTraceEvent CEF_TRACE_CONCAT(cef_trace_, __LINE__)( \
      category, name)
#define TRACE_EVENT1(category, name, arg1_name, arg1_val)                     \
  ::cef_trace_event::ScopedTraceEvent CEF_TRACE_CONCAT(cef_trace_, __LINE__)( \
      category, name, ::cef_trace_event::TraceArg(arg1_name, arg1_val))
#define TRACE_EVENT2(category, name, arg1_name, arg1_val, arg2_name, arg2_val) \
  ::cef_trace_event::ScopedTraceEvent CEF_TRACE_CONCAT(cef_trace_, __LINE__)(  \
      category, name, ::cef_trace_event::TraceArg(arg1_name, arg1_val),        \
      ::cef_trace_event::TraceArg(arg2_name, arg2_val))

#define TRACE_EVENT_BEGIN0(category, name) \
  CEF_TRACE_IF_ENABLED(category,           \
                       ::cef_trace_event::AddEvent('B', category, name))
#define TRACE_EVENT_BEGIN1(category, name, arg1_name, arg1_val) \
  CEF_TRACE_IF_ENABLED(category,                                \
                       ::cef_trace_event::AddEvent(             \
                           'B', category, name,                 \
                           ::cef_trace_event::TraceArg(arg1_name, arg1_val)))
#define TRACE_EVENT_END0(category, name) \
  CEF_TRACE_IF_ENABLED(category,         \
                       ::cef_trace_event::AddEvent('E', category, name))
#define TRACE_EVENT_INSTANT0(category, name) \
  CEF_TRACE_IF_ENABLED(category,             \
                       ::cef_trace_event::AddEvent('i', category, name))
#define TRACE_EVENT_INSTANT1(category, name, arg1_name, arg1_val) \
  CEF_TRACE_IF_ENABLED(category,                                  \
                       ::cef_trace_event::AddEvent(               \
                           'i', category, name,                   \
                           ::cef_trace_event::TraceArg(arg1_name, arg1_val)))
#define TRACE_COUNTER1(category, name, value) \
  CEF_TRACE_IF_ENABLED(                       \
      category,                               \
      ::cef_trace_event::AddEvent(            \
          'C', category, name, ::cef_trace_event::TraceArg("value", value)))

#endif  // QUILLON_CEF_INCLUDE_BASE_CEF_TRACE_EVENT_H_
