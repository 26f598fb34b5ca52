// C runtime directory functions.
#pragma once

// The current directory, as UTF-8, into `buffer` of `size` bytes (NUL
// included); with a null buffer, into a new malloc'ed one of at least `size`
// bytes. Null (errno set) on failure or when the buffer is too small.
char* _getcwd(char* buffer, int size);
