/*
 * Filters, formats and delivers log records. A shared atomic minimum level decides which records
 * are built at all. Each LogMessage collects its text in a stream and emits it from its
 * destructor. Non-fatal records go to the innermost installed ScopedLogCapture if there is one,
 * and otherwise to stderr as "[SEVERITY] text\n"; fatal records always go to stderr and then abort
 * the process. Captures form a stack through previous_ links, and one process-wide mutex guards
 * both that stack and every capture's records, so records may arrive from any thread.
 */
#include "base/cef_logging.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace cef_logging {

namespace {

// Lowest severity that is emitted. Negative values enable verbose logging, and LOG_NUM_SEVERITIES
// drops every non-fatal record.
std::atomic<int> g_min_log_level{LOG_INFO};

// Guards the capture chain; records of any thread may arrive.
std::mutex& CaptureMutex() {
  // Allocated once and never destroyed, so records logged during static destruction still find a
  // live mutex.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
// Innermost active capture, or null when records go to stderr; each capture links to the one it
// replaced.
ScopedLogCapture* g_capture = nullptr;

// One write per record, retried on partial writes and signals, so that lines
// of different threads never mix.
void WriteToStderr(const std::string& line) {
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      // Any other error drops the rest of the record, since there is nowhere left to report it.
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

std::string FormatRecord(LogSeverity severity, const std::string& text) {
  std::string line;
  // Twelve extra bytes cover the brackets, space and newline around the longest name, e.g.
  // "[WARNING] " plus "\n" adds 11.
  line.reserve(text.size() + 12);
  line += '[';
  line += SeverityName(severity);
  line += "] ";
  line += text;
  line += '\n';
  return line;
}

}  // namespace

void SetLogSeverity(cef_log_severity_t severity) {
  int level = LOG_INFO;
  switch (severity) {
    case LOGSEVERITY_DEFAULT:
    case LOGSEVERITY_INFO:
      level = LOG_INFO;
      break;
    case LOGSEVERITY_VERBOSE:
      level = LOG_VERBOSE;
      break;
    case LOGSEVERITY_WARNING:
      level = LOG_WARNING;
      break;
    case LOGSEVERITY_ERROR:
      level = LOG_ERROR;
      break;
    case LOGSEVERITY_DISABLE:
      // One past the highest severity, so ShouldCreateLogMessage rejects every non-fatal record
      // while fatal ones still pass.
      level = LOG_NUM_SEVERITIES;
      break;
  }
  g_min_log_level.store(level);
}

int GetMinLogLevel() {
  return g_min_log_level.load();
}

int SetMinLogLevel(int level) {
  return g_min_log_level.exchange(level);
}

bool ShouldCreateLogMessage(LogSeverity severity) {
  // Fatal records are always created, so a failed CHECK aborts even when logging is disabled.
  return severity >= LOG_FATAL || severity >= g_min_log_level.load();
}

int GetVlogVerbosity() {
  int level = g_min_log_level.load();
  // Verbosity is the negated level: level -1 allows VLOG(1) but not VLOG(2), and at level 0 or
  // above no VLOG passes.
  return level < 0 ? -level : 0;
}

const char* SeverityName(LogSeverity severity) {
  switch (severity) {
    case LOG_INFO:
      return "INFO";
    case LOG_WARNING:
      return "WARNING";
    case LOG_ERROR:
      return "ERROR";
    case LOG_FATAL:
      return "FATAL";
    default:
      // Negative severities are verbose levels; any value above the named ones is reported as
      // fatal.
      return severity < 0 ? "VERBOSE" : "FATAL";
  }
}

int GetLastErrno() {
  return errno;
}

ScopedLogCapture::ScopedLogCapture() {
  std::lock_guard<std::mutex> lock(CaptureMutex());
  previous_ = g_capture;
  // A later capture shadows earlier ones until it is destroyed.
  g_capture = this;
}

ScopedLogCapture::~ScopedLogCapture() {
  std::lock_guard<std::mutex> lock(CaptureMutex());
  // Scopes end in reverse order of creation; anything else is a misuse that
  // would leave a dangling capture installed.
  if (g_capture == this)
    g_capture = previous_;
}

std::vector<CapturedLogRecord> ScopedLogCapture::records() const {
  std::lock_guard<std::mutex> lock(CaptureMutex());
  // Returns a copy taken under the lock, so the caller can read it while other threads keep
  // logging.
  return records_;
}

std::string ScopedLogCapture::text() const {
  std::lock_guard<std::mutex> lock(CaptureMutex());
  std::string all;
  for (const CapturedLogRecord& record : records_)
    all += FormatRecord(record.severity, record.text);
  return all;
}

void ScopedLogCapture::Clear() {
  std::lock_guard<std::mutex> lock(CaptureMutex());
  records_.clear();
}

void ScopedLogCapture::Add(LogSeverity severity, const std::string& text) {
  // Takes no lock of its own; the LogMessage destructor calls it while holding CaptureMutex.
  records_.push_back({severity, text});
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : file_(file), line_(line), severity_(severity) {}

LogMessage::LogMessage(const char* file, int line, const char* condition)
    : file_(file), line_(line), severity_(LOG_FATAL) {
  stream_ << "Check failed: " << condition << ". ";
}

// Takes ownership of the message built by a failed comparison check and frees it once it is copied
// into the stream.
LogMessage::LogMessage(const char* file, int line, std::string* result)
    : file_(file), line_(line), severity_(LOG_FATAL) {
  stream_ << "Check failed: " << *result << ". ";
  delete result;
}

LogMessage::~LogMessage() {
  std::string text = stream_.str();
  // Fatal records bypass any capture, so the failure text always reaches stderr before abort.
  if (severity_ >= LOG_FATAL) {
    WriteToStderr(FormatRecord(LOG_FATAL, text));
    abort();
  }
  {
    std::lock_guard<std::mutex> lock(CaptureMutex());
    // The lock is held across Add, so a capture cannot be destroyed between the null check and the
    // append.
    if (g_capture) {
      g_capture->Add(severity_, text);
      return;
    }
  }
  // Written after the lock is released, so a slow stderr write does not block other threads that
  // are logging into a capture.
  WriteToStderr(FormatRecord(severity_, text));
}

ErrnoLogMessage::ErrnoLogMessage(const char* file,
                                 int line,
                                 LogSeverity severity,
                                 int err)
    : err_(err), message_(file, line, severity) {}

ErrnoLogMessage::~ErrnoLogMessage() {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be |buffer|.
  const char* text = strerror_r(err_, buffer, sizeof(buffer));
  // message_ is a member, so it is destroyed after this body runs and emits the record with the
  // error text already appended.
  message_.stream() << ": " << text;
}

}  // namespace cef_logging

// Free function outside the namespace that exposes the current minimum level.
int cef_get_min_log_level() {
  return cef_logging::GetMinLogLevel();
}
