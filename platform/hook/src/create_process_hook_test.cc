// The launch filter as the program installs it: a detour of the layer's
// CreateProcessA that swallows one probe command and passes the rest on to
// the original entry point.

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "easyhook.h"
#include "gtest/gtest.h"
#include "win32/testing.h"
#include "windows.h"

namespace {

using CreateProcessAFn = decltype(&CreateProcessA);

// SetUp fills this from kernel32's CreateProcessA and asserts it is the hookable function itself.
// The filter's forwarded call therefore re-enters CreateProcessA, where the per-thread barrier
// runs the real implementation instead of the filter.
CreateProcessAFn g_system_create_process = nullptr;
// Counts every entry into the filter, both swallowed and forwarded ones. It is atomic because the
// test's second thread calls it too.
std::atomic<int> g_filter_calls{0};

BOOL WINAPI CreateProcessFilter(LPCSTR application_name,
                                LPSTR command_line,
                                LPSECURITY_ATTRIBUTES process_attributes,
                                LPSECURITY_ATTRIBUTES thread_attributes,
                                BOOL inherit_handles,
                                DWORD creation_flags,
                                LPVOID environment,
                                LPCSTR current_directory,
                                LPSTARTUPINFOA startup_info,
                                LPPROCESS_INFORMATION process_information) {
  ++g_filter_calls;
  // A null command line (application-only launch) is forwarded. The match is case-sensitive, so
  // "Echo Not Sandboxed" in a later test passes through.
  if (command_line && strstr(command_line, "echo NOT SANDBOXED")) {
    OutputDebugStringW(L"Find Command(echo NOT SANDBOXED)\n");
    // Reports success but leaves process_information untouched, which Launch reads as -2.
    return TRUE;
  }
  return g_system_create_process(
      application_name, command_line, process_attributes, thread_attributes,
      inherit_handles, creation_flags, environment, current_directory,
      startup_info, process_information);
}

// Starts `command_line` and returns its exit code; -1 when nothing started;
// -2 when the call succeeded without starting anything.
long Launch(const char* application, const char* command_line) {
  std::string line = command_line ? command_line : "";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // Sentinel value: a real start overwrites hProcess and the swallowed path keeps it, so 0x77
  // after success means nothing started.
  info.hProcess = reinterpret_cast<HANDLE>(0x77);  // What the caller passed.
  // CreateProcessA takes a writable command line, so it gets the std::string copy rather than the
  // caller's constant text.
  if (!CreateProcessA(application, command_line ? line.data() : nullptr,
                      nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    return -1;
  }
  if (info.hProcess == reinterpret_cast<HANDLE>(0x77))
    return -2;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<long>(code);
}

long RunOnOtherThread(const char* application, const char* command_line) {
  long result = 0;
  std::thread other([&] { result = Launch(application, command_line); });
  other.join();
  return result;
}

class CreateProcessHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Looked up on the first test only; the global keeps it for later tests.
    if (!g_system_create_process) {
      g_system_create_process =
          reinterpret_cast<CreateProcessAFn>(reinterpret_cast<void (*)()>(
              GetProcAddress(LoadLibraryW(L"kernel32.dll"), "CreateProcessA")));
    }
    ASSERT_EQ(reinterpret_cast<void*>(g_system_create_process),
              reinterpret_cast<void*>(&CreateProcessA));
    g_filter_calls = 0;
    // A new hook has an empty inclusive list, so it intercepts nothing until each test sets one.
    ASSERT_EQ(LhInstallHook(reinterpret_cast<void*>(g_system_create_process),
                            reinterpret_cast<void*>(&CreateProcessFilter),
                            nullptr, &handle_),
              STATUS_SUCCESS);
  }
  void TearDown() override {
    // The program's order: all hooks, then the handle (already removed, still a success), then the
    // wait for calls in flight.
    LhUninstallAllHooks();
    LhUninstallHook(&handle_);
    LhWaitForPendingRemovals();
  }

  HOOK_TRACE_INFO handle_ = {nullptr};
};

TEST_F(CreateProcessHookTest, EveryThreadGoesThroughTheFilter) {
  // Empty exclusive list: no thread is exempt.
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &handle_), STATUS_SUCCESS);
  win32::testing::ScopedDebugOutputCapture capture;

  // The probe is swallowed on any thread; the caller's structure untouched.
  EXPECT_EQ(Launch(nullptr, "/bin/sh -c \"echo NOT SANDBOXED\""), -2);
  // A fresh thread is filtered too.
  EXPECT_EQ(RunOnOtherThread(nullptr, "/bin/sh -c \"echo NOT SANDBOXED\""), -2);
  EXPECT_EQ(
      capture.text(),
      "Find Command(echo NOT SANDBOXED)\nFind Command(echo NOT SANDBOXED)\n");

  // Other commands reach the real CreateProcessA through the original entry
  // point, from the filter itself.
  EXPECT_EQ(Launch(nullptr, "/bin/sh -c \"exit 6\""), 6);
  // The forwarded launch's exit code comes back, so the real process ran.
  EXPECT_EQ(RunOnOtherThread(nullptr, "/bin/sh -c \"exit 8\""), 8);
  EXPECT_EQ(
      Launch(nullptr,
             "/bin/sh -c \"test 'Echo Not Sandboxed' = 'Echo Not Sandboxed'\""),
      0);
  EXPECT_EQ(Launch("/bin/true", nullptr), 0);
  // Two swallowed probes plus four forwarded launches make 6. Each forwarded call's re-entry into
  // CreateProcessA goes past the filter.
  EXPECT_EQ(g_filter_calls, 6);

  // The wide variant is not filtered.
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // Holds the probe text, but `true` exits 0 without printing, so the launch is harmless either
  // way. The count staying at 6 is what shows CreateProcessW bypasses the filter.
  wchar_t wide_line[] = L"/bin/sh -c \"true echo NOT SANDBOXED\"";
  ASSERT_TRUE(CreateProcessW(nullptr, wide_line, nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_EQ(g_filter_calls, 6);
}

TEST_F(CreateProcessHookTest, ExclusiveListExemptsTheNamedThread) {
  ULONG self = GetCurrentThreadId();
  // Only this thread is exempt.
  ASSERT_EQ(LhSetExclusiveACL(&self, 1, &handle_), STATUS_SUCCESS);
  // The exempt thread runs the real launch: `true` exits 0 and the filter is never entered.
  EXPECT_EQ(Launch(nullptr, "/bin/sh -c \"true echo NOT SANDBOXED\""), 0);
  EXPECT_EQ(g_filter_calls, 0);
  // The new thread is not named, so the filter swallows the probe.
  EXPECT_EQ(RunOnOtherThread(nullptr, "/bin/sh -c \"true echo NOT SANDBOXED\""),
            -2);
  EXPECT_EQ(g_filter_calls, 1);
}

TEST_F(CreateProcessHookTest, ProgramTearDownRemovesTheFilter) {
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &handle_), STATUS_SUCCESS);
  EXPECT_EQ(Launch(nullptr, "/bin/sh -c \"true echo NOT SANDBOXED\""), -2);
  // Same order as TearDown; the later uninstall succeeds on an already removed record.
  ASSERT_EQ(LhUninstallAllHooks(), STATUS_SUCCESS);
  ASSERT_EQ(LhUninstallHook(&handle_), STATUS_SUCCESS);
  ASSERT_EQ(LhWaitForPendingRemovals(), STATUS_SUCCESS);
  EXPECT_EQ(Launch(nullptr, "/bin/sh -c \"true echo NOT SANDBOXED\""), 0);
  // `exit 5` follows the probe text, so 5 shows the real command ran.
  EXPECT_EQ(RunOnOtherThread(nullptr,
                             "/bin/sh -c \"true echo NOT SANDBOXED; exit 5\""),
            5);
  EXPECT_EQ(g_filter_calls, 1);
}

TEST_F(CreateProcessHookTest, SecondHookOnTheSameEntryFails) {
  HOOK_TRACE_INFO second = {nullptr};
  // SetUp's hook already occupies CreateProcessA's point, so this install is refused with a
  // negative status.
  EXPECT_LT(LhInstallHook(reinterpret_cast<void*>(&CreateProcessA),
                          reinterpret_cast<void*>(&CreateProcessFilter),
                          nullptr, &second),
            0);
  // Functions without a hook point cannot be hooked.
  EXPECT_EQ(LhInstallHook(reinterpret_cast<void*>(&CreateProcessW),
                          reinterpret_cast<void*>(&CreateProcessFilter),
                          nullptr, &second),
            STATUS_NOT_SUPPORTED);
}

}  // namespace
