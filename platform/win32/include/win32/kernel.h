// Kernel functions: time, errors, threads, critical sections, modules,
// processes, locale and the debug output.
#pragma once

#include "win32/base_types.h"

// Errors.
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_DIRECTORY 267L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_MESSAGE_SYNC_ONLY 1159L
#define ERROR_TIMEOUT 1460L

// The last error is kept per thread.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);

// The error mode is process-wide; nothing here shows error boxes, so it is
// only kept and reported back.
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000
// Returns the previous mode.
UINT WINAPI SetErrorMode(UINT mode);
UINT WINAPI GetErrorMode();

// Time. The tick count is CLOCK_MONOTONIC in milliseconds, the clock X
// servers stamp their events with, so it compares with message times.
DWORD WINAPI GetTickCount();
ULONGLONG WINAPI GetTickCount64();
void WINAPI Sleep(DWORD ms);

// Threads and processes. The thread id is the kernel's (gettid), the same
// number other tools show for the thread.
DWORD WINAPI GetCurrentThreadId();
DWORD WINAPI GetCurrentProcessId();

// Critical sections: recursive locks, as on Windows.
typedef struct _RTL_CRITICAL_SECTION {
  void* impl;
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION;
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs,
                                                  DWORD spin_count);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs);

// The debug output: the capture a test installed (win32/testing.h), else the
// file named by QUILLON_DEBUG_OUTPUT (appended), else standard error. The
// string is written as it is, in one write() (so lines from several threads
// and processes do not interleave); wide strings as UTF-8. Thread-safe.
void WINAPI OutputDebugStringW(LPCWSTR text);
void WINAPI OutputDebugStringA(LPCSTR text);
#define OutputDebugString OutputDebugStringW

// Local memory (what CommandLineToArgvW returns is freed with LocalFree).
typedef HANDLE HLOCAL;
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
// Returns null on success.
HLOCAL WINAPI LocalFree(HLOCAL memory);

// Modules. GetModuleHandleW(nullptr) is the executable's instance handle.
// Other modules are tables of this layer's own exported functions, found by
// name without regard to case, with or without ".dll" ("kernel32.dll",
// "user32", "shell32.dll", "comctl32.dll"); they are never unloaded.
// Unknown modules fail with ERROR_MOD_NOT_FOUND, unknown functions with
// ERROR_PROC_NOT_FOUND.
HMODULE WINAPI GetModuleHandleW(LPCWSTR module_name);
HMODULE WINAPI LoadLibraryW(LPCWSTR file_name);
HMODULE WINAPI LoadLibraryA(LPCSTR file_name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR proc_name);
BOOL WINAPI FreeLibrary(HMODULE module);
// The executable's path (for null or the executable's handle) or the table
// module's name.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size);

// Kernel object handles (processes). Every handle is closed on its own; the
// object lives until its last handle is closed.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
BOOL WINAPI CloseHandle(HANDLE object);
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);

// Processes. CreateProcessA/W start a real process with posix_spawn (no
// shell): the command line is split into arguments by the Windows rules (as
// CommandLineToArgvW does); the application name, when given, is the program
// to run, otherwise the first argument is, looked up in PATH when it has no
// slash. Strings of the A functions are UTF-8. Standard handles are inherited;
// STARTF_USESTDHANDLES is not supported. Window and console flags are
// accepted and mean nothing here; CREATE_NEW_PROCESS_GROUP starts a new
// process group; CREATE_SUSPENDED is not supported. The thread handle and id
// stand for the child's main thread and end with the process.
//
// CreateProcessA is hookable (easyhook.h): while a hook is installed on it,
// every call goes through the detour.
#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000
#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100
#define STILL_ACTIVE 259

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

BOOL WINAPI CreateProcessA(LPCSTR application_name,
                           LPSTR command_line,
                           LPSECURITY_ATTRIBUTES process_attributes,
                           LPSECURITY_ATTRIBUTES thread_attributes,
                           BOOL inherit_handles,
                           DWORD creation_flags,
                           LPVOID environment,
                           LPCSTR current_directory,
                           LPSTARTUPINFOA startup_info,
                           LPPROCESS_INFORMATION process_information);
BOOL WINAPI CreateProcessW(LPCWSTR application_name,
                           LPWSTR command_line,
                           LPSECURITY_ATTRIBUTES process_attributes,
                           LPSECURITY_ATTRIBUTES thread_attributes,
                           BOOL inherit_handles,
                           DWORD creation_flags,
                           LPVOID environment,
                           LPCWSTR current_directory,
                           LPSTARTUPINFOW startup_info,
                           LPPROCESS_INFORMATION process_information);
// STILL_ACTIVE while the process runs; then its exit status, or 128 plus
// the signal that ended it, or the code given to TerminateProcess.
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
// Kills the process (SIGKILL); its exit code becomes `exit_code`.
BOOL WINAPI TerminateProcess(HANDLE process, UINT exit_code);

// The process's own command line, rebuilt from its arguments with Windows
// quoting, so that CommandLineToArgvW gives the arguments back. The string
// lives as long as the process.
LPWSTR WINAPI GetCommandLineW();
LPSTR WINAPI GetCommandLineA();

// Locale, from the process locale: LC_ALL, then LC_MESSAGES, then LANG
// ("pt_BR.UTF-8" is Portuguese, Brazil; "C", "POSIX" or nothing is en-US),
// read at each call. Language/country pairs that Windows knows have their
// Windows ids; other pairs get ids made up by this process, which
// GetLocaleInfoW understands.
#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SORT_DEFAULT 0x0
#define MAKELCID(lgid, srtid) \
  ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A
#define LOCALE_SNAME 0x0000005C
LANGID WINAPI GetUserDefaultLangID();
LCID WINAPI GetUserDefaultLCID();
// Writes the value and its NUL into `data` and returns the characters
// written, NUL included. With `size` 0 it only returns the size needed; with a
// buffer too small it returns 0 and sets ERROR_INSUFFICIENT_BUFFER. Knows
// LOCALE_SISO639LANGNAME, LOCALE_SISO3166CTRYNAME and LOCALE_SNAME ("pt-BR").
int WINAPI GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);

// Unicode-only program: the plain names are the wide ones.
#define CreateProcess CreateProcessW
#define STARTUPINFO STARTUPINFOW
#define LPSTARTUPINFO LPSTARTUPINFOW
#define GetCommandLine GetCommandLineW
#define LoadLibrary LoadLibraryW
#define GetModuleHandle GetModuleHandleW
#define GetModuleFileName GetModuleFileNameW
#define GetLocaleInfo GetLocaleInfoW
