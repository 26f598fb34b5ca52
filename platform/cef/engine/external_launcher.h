// Who opens a URL of an external protocol once the program's
// OnProtocolExecution allowed it.
//
// The core's request pipeline calls LaunchExternalProtocol(); the running
// back end decides what that means (the Chromium back end hands the URL to
// the desktop; the fake back end sets nothing, so tests never start a
// program). Any thread.

#ifndef QUILLON_CEF_ENGINE_EXTERNAL_LAUNCHER_H_
#define QUILLON_CEF_ENGINE_EXTERNAL_LAUNCHER_H_

#include <functional>
#include <string>

#include "internal/cef_string.h"

namespace cef_internal {

using ExternalLauncher = std::function<void(const std::string& url)>;

// Replaces the launcher; null removes it.
void SetExternalProtocolLauncher(ExternalLauncher launcher);

// Runs the launcher with |url| (UTF-8) when there is one; false otherwise.
bool LaunchExternalProtocol(const CefString& url);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_EXTERNAL_LAUNCHER_H_
