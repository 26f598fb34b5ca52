// Errors, time, threads, critical sections, local memory, handles and the
// module table.

#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "commctrl.h"
#include "kernel_object.h"
#include "shellapi.h"
#include "shlobj.h"
#include "win32/text.h"
#include "windows.h"

// The start of the executable's image, defined by the linker; its address
// serves as the instance handle, as an image base does on Windows.
extern "C" const char __executable_start[] __attribute__((weak));

namespace {

// Each thread has its own last error, starting at ERROR_SUCCESS. An error set on one thread is
// never seen by another.
thread_local DWORD t_last_error = ERROR_SUCCESS;
// The error mode is shared by the whole process and is only stored and returned; nothing else
// reads it.
std::atomic<UINT> g_error_mode{0};

}  // namespace

DWORD WINAPI GetLastError() {
  return t_last_error;
}

void WINAPI SetLastError(DWORD error) {
  t_last_error = error;
}

UINT WINAPI SetErrorMode(UINT mode) {
  return g_error_mode.exchange(mode);
}

UINT WINAPI GetErrorMode() {
  return g_error_mode.load();
}

ULONGLONG WINAPI GetTickCount64() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Uses the monotonic clock, so wall-clock changes do not affect it. tv_sec 5 and tv_nsec
  // 250000000 give 5250 ms.
  return static_cast<ULONGLONG>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

DWORD WINAPI GetTickCount() {
  // Truncating to 32 bits wraps about every 49.7 days. Callers compare ticks by unsigned
  // subtraction, which stays correct across the wrap.
  return static_cast<DWORD>(GetTickCount64());
}

void WINAPI Sleep(DWORD ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  if (ms == INFINITE) {
    // pause returns after each handled signal, so the loop keeps an INFINITE sleep from ever
    // ending.
    while (true)
      pause();
  }
  // Splits milliseconds into seconds and nanoseconds: 1500 becomes {1, 500000000}.
  timespec remaining{static_cast<time_t>(ms / 1000),
                     static_cast<long>(ms % 1000) * 1000000};
  // On EINTR, nanosleep has written the unslept time back into `remaining`, so the loop resumes
  // with only what is left. Any other error ends the sleep early.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

DWORD WINAPI GetCurrentThreadId() {
  // Not cached: a forked child must see its own id.
  return static_cast<DWORD>(gettid());
}

DWORD WINAPI GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}

// Critical sections. `impl` is a heap recursive mutex; a zero-filled
// structure that was never initialised gets one on first use, so a static
// CRITICAL_SECTION works too.
namespace {

// Returns the section's mutex, creating it on first use for a zero-filled structure.
std::recursive_mutex* CriticalSectionMutex(LPCRITICAL_SECTION cs) {
  auto* slot = reinterpret_cast<std::atomic<void*>*>(&cs->impl);
  void* mutex = slot->load(std::memory_order_acquire);
  if (mutex)
    return static_cast<std::recursive_mutex*>(mutex);
  // Two threads may both find the slot empty and each create a mutex. The compare-exchange lets
  // one win; the loser deletes its own and uses the winner's, which `expected` now holds.
  auto* created = new std::recursive_mutex;
  void* expected = nullptr;
  if (slot->compare_exchange_strong(expected, created,
                                    std::memory_order_acq_rel))
    return created;
  delete created;
  return static_cast<std::recursive_mutex*>(expected);
}

}  // namespace

static_assert(sizeof(std::atomic<void*>) == sizeof(void*),
              "CRITICAL_SECTION holds an atomic");

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  // Allocates a fresh mutex with a plain store, replacing whatever `impl` held.
  cs->impl = new std::recursive_mutex;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs,
                                                  DWORD spin_count) {
  // The spin count is ignored, and this always reports success.
  InitializeCriticalSection(cs);
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  CriticalSectionMutex(cs)->lock();
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  return CriticalSectionMutex(cs)->try_lock() ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  CriticalSectionMutex(cs)->unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete static_cast<std::recursive_mutex*>(cs->impl);
  // Clearing `impl` means a later Enter on the same structure lazily creates a new mutex.
  cs->impl = nullptr;
}

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  // Every flag other than LMEM_ZEROINIT is rejected, for example LMEM_MOVEABLE.
  if (flags & ~static_cast<UINT>(LMEM_ZEROINIT)) {
    // Movable memory would need LocalLock; nothing here uses it.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A zero-byte request is rounded up to one byte, so a success is never a null pointer that looks
  // like failure.
  void* memory = (flags & LMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1)
                                         : malloc(bytes ? bytes : 1);
  if (!memory)
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
  // Null is returned as Windows' success result. free of null does nothing.
  free(memory);
  return nullptr;
}

// Handles.
namespace win32 {
namespace {

// The objects behind open handles, keyed by the handle's integer value, with all access under
// `mutex`.
struct HandleTable {
  std::mutex mutex;
  std::map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Multiples of 4 as on Windows, far from null and INVALID_HANDLE_VALUE.
  uintptr_t next = 0x1000;
};

HandleTable& Handles() {
  // The table is never destroyed, so handles still work during static destruction.
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> lock(table.mutex);
  uintptr_t value = table.next;
  // Values are never reused: the first handle is 0x1000, the next 0x1004, and so on.
  table.next += 4;
  table.objects[value] = std::move(object);
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE handle) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Returns a shared reference, so the object outlives a concurrent CloseHandle while the caller
  // uses it.
  return it->second;
}

}  // namespace win32

BOOL WINAPI CloseHandle(HANDLE object) {
  // Declared before the lock guard, so it is destroyed after the guard unlocks. The object's
  // destructor can then use the handle table without deadlocking on the non-recursive mutex.
  std::shared_ptr<win32::KernelObject> closed;  // Released outside the lock.
  win32::HandleTable& table = win32::Handles();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(object));
  if (it == table.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  closed = std::move(it->second);
  table.objects.erase(it);
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  std::shared_ptr<win32::KernelObject> target = win32::ObjectFromHandle(object);
  if (!target)
    return WAIT_FAILED;
  // `target` keeps the object alive for the whole wait, even if another thread closes the handle
  // meanwhile.
  return target->Wait(milliseconds);
}

// Modules.
namespace {

struct Export {
  const char* name;
  FARPROC address;
};

// The handle of a module is the address of its entry in kModules, so each module has exactly one
// stable handle.
struct Module {
  const char* name;  // Lower case, without ".dll".
  const Export* exports;
  size_t export_count;
};

// Through void (*)(), the type compilers accept as "any function".
template <typename Fn>
FARPROC Proc(Fn* fn) {
  // Casts through a plain function-pointer type so that functions of any signature convert to
  // FARPROC.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(fn));
}

// Searched linearly with case-sensitive strcmp, so a name must match exactly.
const Export kKernel32Exports[] = {
    {"CloseHandle", Proc(&CloseHandle)},
    {"CreateProcessA", Proc(&CreateProcessA)},
    {"CreateProcessW", Proc(&CreateProcessW)},
    {"DeleteCriticalSection", Proc(&DeleteCriticalSection)},
    {"EnterCriticalSection", Proc(&EnterCriticalSection)},
    {"FreeLibrary", Proc(&FreeLibrary)},
    {"GetCommandLineA", Proc(&GetCommandLineA)},
    {"GetCommandLineW", Proc(&GetCommandLineW)},
    {"GetCurrentProcessId", Proc(&GetCurrentProcessId)},
    {"GetCurrentThreadId", Proc(&GetCurrentThreadId)},
    {"GetErrorMode", Proc(&GetErrorMode)},
    {"GetExitCodeProcess", Proc(&GetExitCodeProcess)},
    {"GetLastError", Proc(&GetLastError)},
    {"GetLocaleInfoW", Proc(&GetLocaleInfoW)},
    {"GetModuleFileNameW", Proc(&GetModuleFileNameW)},
    {"GetModuleHandleW", Proc(&GetModuleHandleW)},
    {"GetProcAddress", Proc(&GetProcAddress)},
    {"GetTickCount", Proc(&GetTickCount)},
    {"GetTickCount64", Proc(&GetTickCount64)},
    {"GetUserDefaultLCID", Proc(&GetUserDefaultLCID)},
    {"GetUserDefaultLangID", Proc(&GetUserDefaultLangID)},
    {"InitializeCriticalSection", Proc(&InitializeCriticalSection)},
    {"LeaveCriticalSection", Proc(&LeaveCriticalSection)},
    {"LoadLibraryA", Proc(&LoadLibraryA)},
    {"LoadLibraryW", Proc(&LoadLibraryW)},
    {"LocalAlloc", Proc(&LocalAlloc)},
    {"LocalFree", Proc(&LocalFree)},
    {"OutputDebugStringA", Proc(&OutputDebugStringA)},
    {"OutputDebugStringW", Proc(&OutputDebugStringW)},
    {"SetErrorMode", Proc(&SetErrorMode)},
    {"SetLastError", Proc(&SetLastError)},
    {"Sleep", Proc(&Sleep)},
    {"TerminateProcess", Proc(&TerminateProcess)},
    {"TryEnterCriticalSection", Proc(&TryEnterCriticalSection)},
    {"WaitForSingleObject", Proc(&WaitForSingleObject)},
};
const Export kUser32Exports[] = {
    {"MessageBoxW", Proc(&MessageBoxW)},
};
const Export kShell32Exports[] = {
    {"CommandLineToArgvW", Proc(&CommandLineToArgvW)},
    {"SHGetFolderPathW", Proc(&SHGetFolderPathW)},
};
const Export kComctl32Exports[] = {
    {"InitCommonControlsEx", Proc(&InitCommonControlsEx)},
};

const Module kModules[] = {
    {"kernel32", kKernel32Exports, std::size(kKernel32Exports)},
    {"user32", kUser32Exports, std::size(kUser32Exports)},
    {"shell32", kShell32Exports, std::size(kShell32Exports)},
    {"comctl32", kComctl32Exports, std::size(kComctl32Exports)},
};

HMODULE ExecutableHandle() {
  static const char kFallback = 0;
  // The weak symbol is null if the linker does not define it. A static byte then gives a non-null
  // handle that stays the same for every call.
  const char* base = __executable_start ? __executable_start : &kFallback;
  return reinterpret_cast<HMODULE>(const_cast<char*>(base));
}

// "C:\Windows\System32\KERNEL32.DLL" -> "kernel32".
std::string ModuleKey(const std::string& file_name) {
  std::string key = file_name;
  size_t slash = key.find_last_of("\\/");
  if (slash != std::string::npos)
    key.erase(0, slash + 1);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  // The suffix is removed only when something comes before it, so a name of just ".dll" is kept as
  // is. The match is made after lower-casing, so ".DLL" is removed too.
  const std::string kSuffix = ".dll";
  if (key.size() > kSuffix.size() &&
      key.compare(key.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    key.resize(key.size() - kSuffix.size());
  return key;
}

// An empty name, or one with no table entry, returns null.
const Module* FindModule(const std::string& file_name) {
  std::string key = ModuleKey(file_name);
  for (const Module& module : kModules) {
    if (key == module.name)
      return &module;
  }
  return nullptr;
}

const Module* ModuleFromHandle(HMODULE handle) {
  for (const Module& module : kModules) {
    if (reinterpret_cast<HMODULE>(const_cast<Module*>(&module)) == handle)
      return &module;
  }
  return nullptr;
}

HMODULE HandleOf(const Module* module) {
  return reinterpret_cast<HMODULE>(const_cast<Module*>(module));
}

HMODULE LoadModule(const std::string& file_name) {
  const Module* module = FindModule(file_name);
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return HandleOf(module);
}

}  // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR module_name) {
  // A null name gives the executable's handle without touching the last error.
  if (!module_name)
    return ExecutableHandle();
  // GetModuleHandleW and LoadLibraryW resolve names the same way. Nothing is loaded or counted, so
  // both return the same handle for a module.
  return LoadModule(win32::WideToUtf8(module_name));
}

HMODULE WINAPI LoadLibraryW(LPCWSTR file_name) {
  if (!file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadModule(win32::WideToUtf8(file_name));
}

HMODULE WINAPI LoadLibraryA(LPCSTR file_name) {
  if (!file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadModule(file_name);
}

FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR proc_name) {
  const Module* module = ModuleFromHandle(handle);
  // A handle that is neither a table module, null, nor the executable is an invalid handle. Null
  // and the executable fall through to "procedure not found".
  if (!module && handle && handle != ExecutableHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The executable exports nothing; ordinals are not used by these modules.
  if (!module || !proc_name || IS_INTRESOURCE(proc_name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  for (size_t i = 0; i < module->export_count; ++i) {
    if (strcmp(module->exports[i].name, proc_name) == 0)
      return module->exports[i].address;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE handle) {
  // The table modules are part of the program and are never unloaded.
  if (ModuleFromHandle(handle) || (handle && handle == ExecutableHandle()))
    return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE handle, LPWSTR file_name, DWORD size) {
  std::wstring path;
  if (!handle || handle == ExecutableHandle()) {
    char buffer[PATH_MAX];
    // readlink does not write a terminator, so the returned length bounds the string.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length < 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    path = win32::Utf8ToWide(std::string(buffer, static_cast<size_t>(length)));
  } else if (const Module* module = ModuleFromHandle(handle)) {
    // A table module reports only its bare file name, such as "user32.dll", with no directory.
    path = win32::Utf8ToWide(std::string(module->name) + ".dll");
  } else {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // The buffer is checked only after the handle is resolved, so an unknown module reports
  // ERROR_MOD_NOT_FOUND whatever the buffer is.
  if (!file_name || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // With a 3-character buffer and the path "/usr/bin/app", "/u" and a terminator are written, and
  // 3 is returned.
  if (path.size() >= size) {
    // Truncated and terminated, as Windows does.
    std::copy_n(path.begin(), size - 1, file_name);
    file_name[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), file_name);
  file_name[path.size()] = L'\0';
  // On success the count excludes the terminator.
  return static_cast<DWORD>(path.size());
}
