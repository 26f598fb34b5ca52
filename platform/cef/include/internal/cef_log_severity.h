// Log severities of the engine (CefSettings.log_severity and the logging
// macros of base/cef_logging.h).

#ifndef QUILLON_CEF_INCLUDE_INTERNAL_CEF_LOG_SEVERITY_H_
#define QUILLON_CEF_INCLUDE_INTERNAL_CEF_LOG_SEVERITY_H_

typedef enum {
  // The engine's default: INFO and above.
  LOGSEVERITY_DEFAULT,
  // Everything, VLOG records included.
  LOGSEVERITY_VERBOSE,
  // Same value as VERBOSE; the name some programs use.
  LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
  LOGSEVERITY_INFO,
  LOGSEVERITY_WARNING,
  LOGSEVERITY_ERROR,
  // No records at all (fatal checks still end the process).
  LOGSEVERITY_DISABLE = 99
} cef_log_severity_t;

#endif  // QUILLON_CEF_INCLUDE_INTERNAL_CEF_LOG_SEVERITY_H_
