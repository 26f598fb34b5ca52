/*
 * Tests the kernel layer. They check that the last error is per thread and the error mode is
 * process-wide; that tick counts advance across Sleep; thread and process ids; recursive and
 * exclusive critical sections; name and handle lookups in the module table; LocalAlloc flags; and
 * the size check in InitCommonControlsEx. Each test restores shared state it changes, such as the
 * error mode, or uses objects of its own.
 */
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "commctrl.h"
#include "gtest/gtest.h"
#include "shellapi.h"
#include "shlobj.h"
#include "windows.h"

namespace {

TEST(KernelTest, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts as 1, not 0, so the check shows that the other thread really read ERROR_SUCCESS.
  DWORD seen_by_other = 1;
  std::thread other([&] {
    seen_by_other = GetLastError();
    SetLastError(ERROR_TIMEOUT);
  });
  other.join();
  EXPECT_EQ(seen_by_other, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(KernelTest, ErrorModeReturnsThePrevious) {
  UINT original =
      SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
                   SEM_NOALIGNMENTFAULTEXCEPT | SEM_NOOPENFILEERRORBOX);
  // The flags 0x0001, 0x0002, 0x0004 and 0x8000 combine to 0x8007.
  EXPECT_EQ(GetErrorMode(), 0x8007u);
  EXPECT_EQ(SetErrorMode(0), 0x8007u);
  // Putting back the original mode returns 0, the value set just before.
  EXPECT_EQ(SetErrorMode(original), 0u);
}

TEST(KernelTest, TickCountFollowsSleep) {
  ULONGLONG start = GetTickCount64();
  DWORD start32 = GetTickCount();
  Sleep(30);
  ULONGLONG end = GetTickCount64();
  EXPECT_GE(end - start, 30u);
  // The 32-bit difference is taken as a DWORD, so it stays right even if the counter wraps between
  // the two reads.
  EXPECT_GE(static_cast<DWORD>(GetTickCount() - start32), 30u);
  Sleep(0);  // Only yields.
}

TEST(KernelTest, ThreadAndProcessIds) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
  // gtest runs tests on the main thread, whose id is the process id.
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentProcessId());
  std::set<DWORD> ids = {GetCurrentThreadId()};
  std::vector<std::thread> threads;
  std::vector<DWORD> seen(4);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = GetCurrentThreadId(); });
  for (std::thread& t : threads)
    t.join();
  ids.insert(seen.begin(), seen.end());
  // The main thread plus four workers give five distinct ids.
  EXPECT_EQ(ids.size(), 5u);
}

TEST(KernelTest, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The owner may enter again, so the section is now held three times.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));

  auto other_can_enter = [&cs] {
    BOOL entered = FALSE;
    std::thread other([&] {
      entered = TryEnterCriticalSection(&cs);
      if (entered)
        LeaveCriticalSection(&cs);
    });
    other.join();
    return entered;
  };
  EXPECT_FALSE(other_can_enter());
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  // Two leaves out of three entries still leave the section owned.
  EXPECT_FALSE(other_can_enter());  // Still held once.
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(other_can_enter());
  DeleteCriticalSection(&cs);

  // Counting under the lock from several threads loses nothing.
  CRITICAL_SECTION counter_cs;
  // The spin count has no effect. Four threads of 10000 increments each must add up to exactly
  // 40000.
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&counter_cs, 4000));
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&counter_cs);
        ++counter;
        LeaveCriticalSection(&counter_cs);
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&counter_cs);
}

TEST(KernelTest, ModuleTable) {
  HMODULE kernel32 = LoadLibraryW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  for (const wchar_t* name : {L"KERNEL32.DLL", L"kernel32", L"Kernel32.dll",
                              L"C:\\Windows\\System32\\kernel32.dll"}) {
    EXPECT_EQ(LoadLibraryW(name), kernel32);
    EXPECT_EQ(GetModuleHandleW(name), kernel32);
  }
  EXPECT_EQ(LoadLibraryA("kernel32.dll"), kernel32);

  // The exports are the layer's own functions, by exact name.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "CreateProcessA")),
            reinterpret_cast<void*>(&CreateProcessA));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "CreateProcessW")),
            reinterpret_cast<void*>(&CreateProcessW));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "GetTickCount")),
            reinterpret_cast<void*>(&GetTickCount));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "Sleep")),
            reinterpret_cast<void*>(&Sleep));
  // Calls through the looked-up pointer to show that it really is GetTickCount.
  auto tick = reinterpret_cast<DWORD (*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "GetTickCount")));
  EXPECT_LE(GetTickCount() - tick(), 1000u);

  SetLastError(0);
  // Export names are case-sensitive, so the lower-case spelling fails.
  EXPECT_EQ(GetProcAddress(kernel32, "createprocessa"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(kernel32, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  HMODULE user32 = LoadLibraryW(L"user32");
  ASSERT_NE(user32, nullptr);
  EXPECT_NE(user32, kernel32);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")),
            reinterpret_cast<void*>(&MessageBoxW));
  EXPECT_EQ(GetProcAddress(user32, "CreateProcessA"), nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"shell32.dll"),
                                                   "SHGetFolderPathW")),
            reinterpret_cast<void*>(&SHGetFolderPathW));

  // An empty name strips to an empty key, and "kernel33" matches no entry; both report
  // ERROR_MOD_NOT_FOUND.
  for (const wchar_t* name : {L"nosuch.dll", L"kernel33", L""}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }

  // The executable: stable, distinct, exporting nothing.
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), self);
  EXPECT_NE(self, kernel32);
  EXPECT_EQ(GetProcAddress(self, "CreateProcessA"), nullptr);
  WCHAR path[MAX_PATH];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(path[0], L'/');
  // A buffer of 3 holds two characters and a terminator; the return value equals the buffer size
  // and the last error is set.
  EXPECT_EQ(GetModuleFileNameW(self, path, 3), 3u);  // Truncated.
  EXPECT_EQ(path[2], L'\0');
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  EXPECT_TRUE(FreeLibrary(kernel32));
  EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"), kernel32);  // Never unloaded.
  int not_a_module;
  // The address of a local variable is neither a table module nor the executable, so both calls
  // fail.
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&not_a_module)));
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&not_a_module), "Sleep"),
            nullptr);
}

TEST(KernelTest, LocalMemory) {
  auto* zeroed = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(zeroed[i], 0);
  EXPECT_EQ(LocalFree(zeroed), nullptr);
  // 0x0002 is LMEM_MOVEABLE, which LocalAlloc rejects.
  EXPECT_EQ(LocalAlloc(0x0002 /* LMEM_MOVEABLE */, 8), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(KernelTest, CommonControls) {
  INITCOMMONCONTROLSEX init = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  // The structure holds two DWORDs, so its size is 8. A smaller dwSize is rejected.
  EXPECT_EQ(init.dwSize, 8u);
  EXPECT_TRUE(InitCommonControlsEx(&init));
  init.dwSize = 4;
  EXPECT_FALSE(InitCommonControlsEx(&init));
  EXPECT_FALSE(InitCommonControlsEx(nullptr));
}

}  // namespace
