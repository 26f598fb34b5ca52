// Shell functions: command-line splitting.
#pragma once

#include "windows.h"

// Splits a command line as Windows programs do (see CreateProcessW); an empty
// line gives the executable's path. The array and its strings are one block,
// freed with LocalFree. Null on failure.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR command_line, int* argument_count);
