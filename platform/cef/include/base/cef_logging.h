// Logging and fatal checks of the engine and of the program built on it.
//
//   LOG(INFO) << "engine: started";        written when INFO passes the level
//   LOG_IF(WARNING, slow) << "...";
//   VLOG(1) << "...";                      only with LOGSEVERITY_VERBOSE
//   DLOG(ERROR) << "...";                  debug builds only
//   CHECK(hwnd_) << "no window";           always on; ends the process
//   CHECK_EQ(a, b); CHECK_NE/LE/LT/GE/GT
//   DCHECK(...), DCHECK_EQ(...)            debug builds only (NDEBUG unset)
//   NOTREACHED();                          a DCHECK that always fails
//   PLOG(ERROR) << "open";                 appends ": " and strerror(errno)
//
// A record is one line "[LEVEL] text" on standard error, written with a
// single write so that records of different threads never interleave. A
// failed check writes "[FATAL] Check failed: <expr>. " followed by the
// streamed text, and LOG(FATAL) its text, then the process ends with abort().
// Never stream anything secret (passwords, credentials) into a record.
//
// The minimum level comes from CefSettings.log_severity, which the engine
// core hands to cef_logging::SetLogSeverity() at start-up; records below it
// are neither formatted nor written. Fatal records are always written.
//
// Every function here may be called on any thread.

#ifndef QUILLON_CEF_INCLUDE_BASE_CEF_LOGGING_H_
#define QUILLON_CEF_INCLUDE_BASE_CEF_LOGGING_H_

#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/cef_macros.h"
#include "internal/cef_log_severity.h"

// The engine's minimum level as an int: INFO 0, WARNING 1, ERROR 2, FATAL 3;
// negative when verbose records are on; above FATAL when logging is disabled.
int cef_get_min_log_level();

namespace cef_logging {

typedef int LogSeverity;
const LogSeverity LOG_VERBOSE = -1;
const LogSeverity LOG_INFO = 0;
const LogSeverity LOG_WARNING = 1;
const LogSeverity LOG_ERROR = 2;
const LogSeverity LOG_FATAL = 3;
const LogSeverity LOG_NUM_SEVERITIES = 4;
// The Windows layer defines ERROR as 0, so LOG(ERROR) can arrive as LOG(0).
const LogSeverity LOG_0 = LOG_ERROR;
#ifdef NDEBUG
const LogSeverity LOG_DFATAL = LOG_ERROR;
#else
const LogSeverity LOG_DFATAL = LOG_FATAL;
#endif

// Applies CefSettings.log_severity. Called by the engine core; tests may call
// it too (restore the previous value afterwards).
void SetLogSeverity(cef_log_severity_t severity);
// The current minimum level (same value as cef_get_min_log_level()).
int GetMinLogLevel();
// Sets the minimum level directly; returns the previous one.
int SetMinLogLevel(int level);
// True when a record of |severity| would be written.
bool ShouldCreateLogMessage(LogSeverity severity);
// Verbosity for VLOG: the negated minimum level when it is negative, else 0.
int GetVlogVerbosity();

// "INFO", "WARNING", "ERROR", "FATAL", "VERBOSE".
const char* SeverityName(LogSeverity severity);

// One captured record.
struct CapturedLogRecord {
  LogSeverity severity;
  std::string text;  // the streamed text, without the "[LEVEL] " prefix
};

// While one exists, non-fatal records that pass the minimum level go to it
// instead of standard error (records of every thread). Scopes nest: the
// innermost one receives. Fatal records still go to standard error, because
// the process ends right after.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();

  // A copy of the records so far, in order.
  std::vector<CapturedLogRecord> records() const;
  // Every record as "[LEVEL] text\n" lines, as it would have been written.
  std::string text() const;
  void Clear();

  // Called by LogMessage (under the capture lock).
  void Add(LogSeverity severity, const std::string& text);

 private:
  ScopedLogCapture* previous_;
  std::vector<CapturedLogRecord> records_;

  DISALLOW_COPY_AND_ASSIGN(ScopedLogCapture);
};

// Builds one record; the destructor writes it (and aborts when fatal).
class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  // A failed check: the record starts with "Check failed: <condition>. ".
  LogMessage(const char* file, int line, const char* condition);
  // A failed CHECK_op; takes ownership of |result|, the formatted condition.
  LogMessage(const char* file, int line, std::string* result);
  ~LogMessage();

  std::ostream& stream() { return stream_; }

 private:
  const char* file_;
  int line_;
  LogSeverity severity_;
  std::ostringstream stream_;

  DISALLOW_COPY_AND_ASSIGN(LogMessage);
};

// Appends ": <strerror(errno)>" to the record, keeping errno as it was when
// the record began.
class ErrnoLogMessage {
 public:
  ErrnoLogMessage(const char* file, int line, LogSeverity severity, int err);
  ~ErrnoLogMessage();

  std::ostream& stream() { return message_.stream(); }

 private:
  int err_;
  LogMessage message_;

  DISALLOW_COPY_AND_ASSIGN(ErrnoLogMessage);
};

// Turns the stream expression into void for the ?: in LAZY_STREAM; & binds
// looser than << and tighter than ?:.
class LogMessageVoidify {
 public:
  LogMessageVoidify() {}
  void operator&(std::ostream&) {}
};

int GetLastErrno();

// Writes |value| when it can be streamed, else a placeholder, so that a
// CHECK_EQ of any comparable type compiles.
template <typename T, typename = void>
struct IsStreamable : std::false_type {};
template <typename T>
struct IsStreamable<T,
                    decltype(void(std::declval<std::ostream&>()
                                  << std::declval<const T&>()))>
    : std::true_type {};

template <typename T>
void WriteCheckValue(std::ostream& out, const T& value) {
  if constexpr (std::is_same<T, std::nullptr_t>::value) {
    out << "nullptr";
  } else if constexpr (std::is_enum<T>::value) {
    out << static_cast<typename std::underlying_type<T>::type>(value);
  } else if constexpr (IsStreamable<T>::value) {
    out << value;
  } else {
    out << "(value)";
  }
}

template <typename A, typename B>
std::string* MakeCheckOpString(const A& a, const B& b, const char* names) {
  std::ostringstream out;
  out << names << " (";
  WriteCheckValue(out, a);
  out << " vs. ";
  WriteCheckValue(out, b);
  out << ")";
  return new std::string(out.str());
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#define CEF_LOGGING_DEFINE_CHECK_OP_IMPL(name, op)              \
  template <typename A, typename B>                             \
  inline std::string* Check##name##Impl(const A& a, const B& b, \
                                        const char* names) {    \
    if (a op b)                                                 \
      return nullptr;                                           \
    return MakeCheckOpString(a, b, names);                      \
  }
CEF_LOGGING_DEFINE_CHECK_OP_IMPL(EQ, ==)
CEF_LOGGING_DEFINE_CHECK_OP_IMPL(NE, !=)
CEF_LOGGING_DEFINE_CHECK_OP_IMPL(LE, <=)
CEF_LOGGING_DEFINE_CHECK_OP_IMPL(LT, <)
CEF_LOGGING_DEFINE_CHECK_OP_IMPL(GE, >=)
CEF_LOGGING_DEFINE_CHECK_OP_IMPL(GT, >)
#undef CEF_LOGGING_DEFINE_CHECK_OP_IMPL
#pragma GCC diagnostic pop

}  // namespace cef_logging

#ifdef NDEBUG
#define DCHECK_IS_ON() 0
#else
#define DCHECK_IS_ON() 1
#endif

// Evaluates |stream| only when |condition| holds.
#define LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::cef_logging::LogMessageVoidify() & (stream)

#define LOG_IS_ON(severity) \
  (::cef_logging::ShouldCreateLogMessage(::cef_logging::LOG_##severity))

#define LOG_STREAM(severity)                                                   \
  ::cef_logging::LogMessage(__FILE__, __LINE__, ::cef_logging::LOG_##severity) \
      .stream()

#define LOG(severity) LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity))
#define LOG_IF(severity, condition) \
  LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity) && (condition))

#define VLOG_IS_ON(verbose_level) \
  (::cef_logging::GetVlogVerbosity() >= (verbose_level))
#define VLOG_STREAM(verbose_level) \
  ::cef_logging::LogMessage(__FILE__, __LINE__, -(verbose_level)).stream()
#define VLOG(verbose_level) \
  LAZY_STREAM(VLOG_STREAM(verbose_level), VLOG_IS_ON(verbose_level))
#define VLOG_IF(verbose_level, condition) \
  LAZY_STREAM(VLOG_STREAM(verbose_level), \
              VLOG_IS_ON(verbose_level) && (condition))

#define PLOG_STREAM(severity)                                   \
  ::cef_logging::ErrnoLogMessage(__FILE__, __LINE__,            \
                                 ::cef_logging::LOG_##severity, \
                                 ::cef_logging::GetLastErrno()) \
      .stream()
#define PLOG(severity) LAZY_STREAM(PLOG_STREAM(severity), LOG_IS_ON(severity))
#define PLOG_IF(severity, condition) \
  LAZY_STREAM(PLOG_STREAM(severity), LOG_IS_ON(severity) && (condition))

#define DLOG(severity) \
  LAZY_STREAM(LOG_STREAM(severity), DCHECK_IS_ON() && LOG_IS_ON(severity))
#define DLOG_IF(severity, condition) \
  LAZY_STREAM(LOG_STREAM(severity),  \
              DCHECK_IS_ON() && LOG_IS_ON(severity) && (condition))
#define DVLOG(verbose_level)              \
  LAZY_STREAM(VLOG_STREAM(verbose_level), \
              DCHECK_IS_ON() && VLOG_IS_ON(verbose_level))
#define DPLOG(severity) \
  LAZY_STREAM(PLOG_STREAM(severity), DCHECK_IS_ON() && LOG_IS_ON(severity))

#define CHECK(condition)                                                  \
  LAZY_STREAM(                                                            \
      ::cef_logging::LogMessage(__FILE__, __LINE__, #condition).stream(), \
      !(condition))

#define PCHECK(condition)                       \
  LAZY_STREAM(PLOG_STREAM(FATAL), !(condition)) \
      << "Check failed: " #condition ". "

// The while loop never repeats: the LogMessage aborts in its destructor.
#define CHECK_OP(name, op, val1, val2)                                      \
  while (std::string* _cef_check_result = ::cef_logging::Check##name##Impl( \
             (val1), (val2), #val1 " " #op " " #val2))                      \
  ::cef_logging::LogMessage(__FILE__, __LINE__, _cef_check_result).stream()

#define CHECK_EQ(val1, val2) CHECK_OP(EQ, ==, val1, val2)
#define CHECK_NE(val1, val2) CHECK_OP(NE, !=, val1, val2)
#define CHECK_LE(val1, val2) CHECK_OP(LE, <=, val1, val2)
#define CHECK_LT(val1, val2) CHECK_OP(LT, <, val1, val2)
#define CHECK_GE(val1, val2) CHECK_OP(GE, >=, val1, val2)
#define CHECK_GT(val1, val2) CHECK_OP(GT, >, val1, val2)

#if DCHECK_IS_ON()
#define DCHECK(condition) CHECK(condition)
#define DPCHECK(condition) PCHECK(condition)
#define DCHECK_OP(name, op, val1, val2) CHECK_OP(name, op, val1, val2)
#else
// Compiled (so the names stay used and checked) but never evaluated.
#define DCHECK(condition)                                                 \
  LAZY_STREAM(                                                            \
      ::cef_logging::LogMessage(__FILE__, __LINE__, #condition).stream(), \
      false && !(condition))
#define DPCHECK(condition) DCHECK(condition)
#define DCHECK_OP(name, op, val1, val2)                                       \
  LAZY_STREAM(                                                                \
      ::cef_logging::LogMessage(__FILE__, __LINE__, ::cef_logging::LOG_FATAL) \
          .stream(),                                                          \
      false && ::cef_logging::Check##name##Impl((val1), (val2), ""))
#endif

#define DCHECK_EQ(val1, val2) DCHECK_OP(EQ, ==, val1, val2)
#define DCHECK_NE(val1, val2) DCHECK_OP(NE, !=, val1, val2)
#define DCHECK_LE(val1, val2) DCHECK_OP(LE, <=, val1, val2)
#define DCHECK_LT(val1, val2) DCHECK_OP(LT, <, val1, val2)
#define DCHECK_GE(val1, val2) DCHECK_OP(GE, >=, val1, val2)
#define DCHECK_GT(val1, val2) DCHECK_OP(GT, >, val1, val2)

#define NOTREACHED() DCHECK(false)
#define NOTIMPLEMENTED() LOG(ERROR) << "Not implemented reached in " << __func__

#endif  // QUILLON_CEF_INCLUDE_BASE_CEF_LOGGING_H_
