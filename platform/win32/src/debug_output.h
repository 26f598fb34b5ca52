// Private to the platform layer: the debug output (see OutputDebugStringW).
#pragma once

#include <string>

namespace win32 {

// Writes `utf8` as it is to the debug output.
void WriteDebugOutput(const std::string& utf8);

// True when the debug output currently ends up on standard error (no capture
// installed and QUILLON_DEBUG_OUTPUT unset).
bool DebugOutputIsStandardError();

// Writes all of `data` to `fd`, in one write() unless the kernel takes less.
bool WriteFully(int fd, const char* data, size_t size);

}  // namespace win32
