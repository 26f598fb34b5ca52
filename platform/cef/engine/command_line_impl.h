// Engine-side access to the process-wide command line.

#ifndef QUILLON_CEF_ENGINE_COMMAND_LINE_IMPL_H_
#define QUILLON_CEF_ENGINE_COMMAND_LINE_IMPL_H_

#include "cef_command_line.h"

namespace cef_internal {

// Makes a read-only copy of |command_line| the one that
// CefCommandLine::GetGlobalCommandLine returns from now on; null goes back to
// the command line the process was started with. Any thread; references
// already handed out keep the old object.
void SetGlobalCommandLine(CefRefPtr<CefCommandLine> command_line);

// Splits a Windows-style command line as CefCommandLine::InitFromString
// documents; the first token is the program.
std::vector<CefString> SplitCommandLine(const CefString& command_line);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_COMMAND_LINE_IMPL_H_
