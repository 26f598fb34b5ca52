/*
 * Tests the hook table through the test's own hookable functions Add and Twice. Each test installs
 * a detour with LhInstallHook and picks the intercepted threads with an access list. It then
 * compares calls made on this thread and on a fresh thread against the original's and the detour's
 * answers. Detours count their entries in g_detour_calls, which SetUp resets. TearDown removes
 * every hook and waits for calls still inside a detour, so each test starts with no hook on any
 * point.
 */
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "easyhook.h"
#include "gtest/gtest.h"
#include "hook/hook_point.h"

namespace {

// Hookable functions of the test's own.
int Add(int a, int b) {
  // The macro gives Add a hook point. When an installed hook applies to this thread, the call
  // returns the detour's result; otherwise it falls through to a + b.
  QUILLON_HOOKABLE(Add, a, b);
  return a + b;
}

int Twice(int a) {
  QUILLON_HOOKABLE(Twice, a);
  return 2 * a;
}

// Not hookable: no hook point.
int Plain(int a, int b) {
  return a - b;
}

// Same id source as the hook table's own thread check, so ids put in an access list match what it
// compares.
ULONG ThreadId() {
  return static_cast<ULONG>(gettid());
}

// Joining before returning makes `result` valid. The new thread starts with no barrier frames, so
// it sees the hook as any outside caller would.
int RunOnOtherThread(int (*fn)(int, int), int a, int b) {
  int result = 0;
  std::thread other([&] { result = fn(a, b); });
  other.join();
  return result;
}

// Atomic because detours run on the callers' threads as well as this one.
std::atomic<int> g_detour_calls{0};

int MultiplyDetour(int a, int b) {
  ++g_detour_calls;
  return a * b;
}

// Calls the original entry point, as a filter does.
int OffsetDetour(int a, int b) {
  ++g_detour_calls;
  // Calling Add from inside Add's own detour hits the barrier, because this thread holds a frame
  // for Add's point, so it computes a + b. For example, Add(1, 2) gives 3 + 1000 = 1003, and the
  // inner call does not count as a detour call.
  int (*original)(int, int) = &Add;
  return original(a, b) + 1000;
}

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override { g_detour_calls = 0; }
  // Uninstall-all followed by the wait, so a hook a test left behind cannot intercept the next
  // test's calls.
  void TearDown() override {
    LhUninstallAllHooks();
    LhWaitForPendingRemovals();
  }

  HOOK_TRACE_INFO Install(void* entry, void* detour) {
    HOOK_TRACE_INFO handle = {nullptr};
    EXPECT_EQ(LhInstallHook(entry, detour, nullptr, &handle), STATUS_SUCCESS);
    EXPECT_NE(handle.Link, nullptr);
    return handle;
  }
};

TEST_F(HookTest, InstallFailures) {
  // Link starts non-null to show that a failed install clears it: LhInstallHook nulls Link before
  // it checks any other parameter.
  HOOK_TRACE_INFO handle = {reinterpret_cast<void*>(1)};
  auto detour = reinterpret_cast<void*>(&MultiplyDetour);
  EXPECT_EQ(LhInstallHook(nullptr, detour, nullptr, &handle),
            STATUS_INVALID_PARAMETER_1);
  EXPECT_EQ(handle.Link, nullptr);
  EXPECT_EQ(
      LhInstallHook(reinterpret_cast<void*>(&Add), nullptr, nullptr, &handle),
      STATUS_INVALID_PARAMETER_2);
  EXPECT_EQ(
      LhInstallHook(reinterpret_cast<void*>(&Add), detour, nullptr, nullptr),
      STATUS_INVALID_PARAMETER_4);
  // Plain has no hook point, so the section search finds nothing and the install is refused.
  EXPECT_EQ(
      LhInstallHook(reinterpret_cast<void*>(&Plain), detour, nullptr, &handle),
      STATUS_NOT_SUPPORTED);
  // The failed installs left Add unhooked.
  EXPECT_EQ(Add(2, 3), 5);

  HOOK_TRACE_INFO first = Install(reinterpret_cast<void*>(&Add), detour);
  HOOK_TRACE_INFO second = {nullptr};
  EXPECT_EQ(
      LhInstallHook(reinterpret_cast<void*>(&Add), detour, nullptr, &second),
      STATUS_ALREADY_REGISTERED);
  EXPECT_EQ(second.Link, nullptr);
  // Negative, so callers that test for a result below zero treat it as failure.
  EXPECT_LT(STATUS_ALREADY_REGISTERED, 0);

  // Handles that name no hook.
  HOOK_TRACE_INFO bogus = {&second};
  // &second's Link is no record in the registry, so the handle lookup fails.
  EXPECT_LT(LhSetExclusiveACL(nullptr, 0, &bogus), 0);
  EXPECT_LT(LhUninstallHook(&bogus), 0);
  // `second` is refused here because its failed install left Link null.
  EXPECT_LT(LhUninstallHook(&second), 0);
  // A count of 1 with a null id array is rejected before the handle is looked at.
  EXPECT_LT(LhSetExclusiveACL(nullptr, 1, &first), 0);
  ULONG too_many[MAX_ACE_COUNT + 1] = {};
  // Any count above MAX_ACE_COUNT is refused, whatever the handle.
  EXPECT_LT(LhSetInclusiveACL(too_many, MAX_ACE_COUNT + 1, &first), 0);
}

TEST_F(HookTest, AccessListChoosesTheThreads) {
  HOOK_TRACE_INFO handle = Install(reinterpret_cast<void*>(&Add),
                                   reinterpret_cast<void*>(&MultiplyDetour));
  // A new hook intercepts nobody until it has an access list.
  EXPECT_EQ(Add(3, 4), 7);
  // The fresh thread is not intercepted either.
  EXPECT_EQ(RunOnOtherThread(&Add, 3, 4), 7);

  // An empty exclusive list: every thread.
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &handle), STATUS_SUCCESS);
  // With every thread intercepted, Add(3, 4) gives 3 * 4 = 12.
  EXPECT_EQ(Add(3, 4), 12);
  EXPECT_EQ(RunOnOtherThread(&Add, 3, 4), 12);
  EXPECT_EQ(g_detour_calls, 2);

  // Naming this thread exempts it, and only it.
  ULONG self = ThreadId();
  // An exclusive list that names this thread: it is exempt and every other thread stays
  // intercepted.
  ASSERT_EQ(LhSetExclusiveACL(&self, 1, &handle), STATUS_SUCCESS);
  EXPECT_EQ(Add(3, 4), 7);
  EXPECT_EQ(RunOnOtherThread(&Add, 3, 4), 12);
  BOOL intercepted = TRUE;
  ASSERT_EQ(LhIsThreadIntercepted(&handle, self, &intercepted), STATUS_SUCCESS);
  EXPECT_FALSE(intercepted);

  // An inclusive list: only the named threads.
  ASSERT_EQ(LhSetInclusiveACL(&self, 1, &handle), STATUS_SUCCESS);
  // The inclusive list now names only this thread, so the roles of the two threads swap.
  EXPECT_EQ(Add(3, 4), 12);
  EXPECT_EQ(RunOnOtherThread(&Add, 3, 4), 7);
  ASSERT_EQ(LhIsThreadIntercepted(&handle, self, &intercepted), STATUS_SUCCESS);
  EXPECT_TRUE(intercepted);

  // Other hookable functions are not affected.
  EXPECT_EQ(Twice(5), 10);
}

TEST_F(HookTest, DetourCallsTheOriginalWithoutRecursing) {
  HOOK_TRACE_INFO handle = Install(reinterpret_cast<void*>(&Add),
                                   reinterpret_cast<void*>(&OffsetDetour));
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &handle), STATUS_SUCCESS);
  // OffsetDetour runs once per outer call, so two calls give a count of 2.
  EXPECT_EQ(Add(1, 2), 1003);
  EXPECT_EQ(RunOnOtherThread(&Add, 1, 2), 1003);
  EXPECT_EQ(g_detour_calls, 2);
  // The barrier ends with the detour: the next call is intercepted again.
  EXPECT_EQ(Add(1, 2), 1003);
  // Leave popped this thread's frame when the earlier call ended, so the detour runs again.
  EXPECT_EQ(g_detour_calls, 3);
}

// A detour of one function calling another hooked function goes through the
// other's detour: the barrier is per function.
int TwiceDetour(int a) {
  // Add has a different point, so it still goes to its own detour. For example, Twice(5) reaches
  // here, Add(5, 5) gives 5 * 5 = 25, and the result is 125.
  return 100 + Add(a, a);
}

TEST_F(HookTest, BarrierIsPerFunction) {
  HOOK_TRACE_INFO add = Install(reinterpret_cast<void*>(&Add),
                                reinterpret_cast<void*>(&MultiplyDetour));
  HOOK_TRACE_INFO twice = Install(reinterpret_cast<void*>(&Twice),
                                  reinterpret_cast<void*>(&TwiceDetour));
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &add), STATUS_SUCCESS);
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &twice), STATUS_SUCCESS);
  EXPECT_EQ(Twice(5), 125);
}

TEST_F(HookTest, RemovalStopsInterception) {
  auto detour = reinterpret_cast<void*>(&MultiplyDetour);
  HOOK_TRACE_INFO handle = Install(reinterpret_cast<void*>(&Add), detour);
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &handle), STATUS_SUCCESS);
  EXPECT_EQ(Add(5, 6), 30);
  ASSERT_EQ(LhUninstallHook(&handle), STATUS_SUCCESS);
  // The record is never freed, so a second uninstall still finds it; Remove returns early for a
  // record already removed.
  EXPECT_EQ(LhUninstallHook(&handle), STATUS_SUCCESS);  // Already gone.
  ASSERT_EQ(LhWaitForPendingRemovals(), STATUS_SUCCESS);
  // The original's 5 + 6 = 11.
  EXPECT_EQ(Add(5, 6), 11);
  EXPECT_EQ(RunOnOtherThread(&Add, 5, 6), 11);
  EXPECT_EQ(g_detour_calls, 1);
  BOOL intercepted = TRUE;
  ASSERT_EQ(LhIsThreadIntercepted(&handle, ThreadId(), &intercepted),
            STATUS_SUCCESS);
  // A removed record reports false whatever its access list holds.
  EXPECT_FALSE(intercepted);

  // The entry point can be hooked again; "all" removes every hook, and the
  // program's order (all, then the handle, then the wait) is fine.
  HOOK_TRACE_INFO again = Install(reinterpret_cast<void*>(&Add), detour);
  HOOK_TRACE_INFO twice = Install(reinterpret_cast<void*>(&Twice),
                                  reinterpret_cast<void*>(&TwiceDetour));
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &again), STATUS_SUCCESS);
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &twice), STATUS_SUCCESS);
  EXPECT_EQ(Add(5, 6), 30);
  ASSERT_EQ(LhUninstallAllHooks(), STATUS_SUCCESS);
  // `again` was already removed by the line above, so this uninstall finds it and succeeds as a
  // no-op.
  ASSERT_EQ(LhUninstallHook(&again), STATUS_SUCCESS);
  ASSERT_EQ(LhWaitForPendingRemovals(), STATUS_SUCCESS);
  EXPECT_EQ(Add(5, 6), 11);
  EXPECT_EQ(Twice(5), 10);
  EXPECT_EQ(RunOnOtherThread(&Add, 5, 6), 11);
  EXPECT_EQ(g_detour_calls, 2);
}

// A detour that blocks until told, to hold a thread inside it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Set once the detour has been entered, so the test knows the call is in flight.
  bool inside = false;
  // Lets the detour return.
  bool open = false;
  // Set just before the detour returns. It is atomic because the waiter thread reads it without
  // the mutex.
  std::atomic<bool> leaving{false};
};
Gate* g_gate = nullptr;

int BlockingDetour(int a, int b) {
  std::unique_lock<std::mutex> lock(g_gate->mutex);
  g_gate->inside = true;
  g_gate->changed.notify_all();
  // The wait releases the mutex, so the test can take it to set `open`.
  g_gate->changed.wait(lock, [] { return g_gate->open; });
  g_gate->leaving = true;
  return -1;
}

TEST_F(HookTest, WaitForPendingRemovalsWaitsForThreadsInsideTheDetour) {
  Gate gate;
  g_gate = &gate;
  HOOK_TRACE_INFO handle = Install(reinterpret_cast<void*>(&Add),
                                   reinterpret_cast<void*>(&BlockingDetour));
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &handle), STATUS_SUCCESS);

  int blocked_result = 0;
  std::thread caller([&] { blocked_result = Add(1, 1); });
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    // Once `inside` is set, the call has been counted as in flight before the hook is removed.
    gate.changed.wait(lock, [&] { return gate.inside; });
  }

  // Marks the record removed and clears `active`; the record joins the pending list with one call
  // still counted.
  ASSERT_EQ(LhUninstallHook(&handle), STATUS_SUCCESS);
  // Removed: new calls run the original while the old call is still inside.
  EXPECT_EQ(Add(1, 1), 2);

  std::atomic<bool> wait_returned{false};
  bool detour_had_ended = false;
  std::thread waiter([&] {
    // This thread holds no frames, so the wait must wait for the blocked caller's call to end.
    LhWaitForPendingRemovals();
    // `leaving` is set before the detour returns and the count is released after it, so a wait
    // that returns early would read false here.
    detour_had_ended = gate.leaving.load();
    wait_returned = true;
  });
  // The gate is still shut, so a correct wait is still blocked after this pause. The check only
  // catches a wait that returns early.
  usleep(100 * 1000);
  EXPECT_FALSE(wait_returned);
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  waiter.join();
  caller.join();
  EXPECT_TRUE(detour_had_ended);
  EXPECT_EQ(blocked_result, -1);
  g_gate = nullptr;
}

int SelfRemovingDetour(int a, int b) {
  // Removes the hook while this call is still counted in flight.
  LhUninstallAllHooks();
  // Must not wait for this very call.
  LhWaitForPendingRemovals();
  return -2;
}

TEST_F(HookTest, DetourMayRemoveItsOwnHook) {
  HOOK_TRACE_INFO handle =
      Install(reinterpret_cast<void*>(&Add),
              reinterpret_cast<void*>(&SelfRemovingDetour));
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &handle), STATUS_SUCCESS);
  EXPECT_EQ(Add(2, 2), -2);
  // The hook was removed in the first call, so 2 + 2 = 4.
  EXPECT_EQ(Add(2, 2), 4);
}

int g_callback_target = 0;

int CallbackDetour(int a, int b) {
  void* callback = nullptr;
  // The innermost frame is this call's record, whose callback is the one given to LhInstallHook.
  if (LhBarrierGetCallback(&callback) != STATUS_SUCCESS ||
      callback != &g_callback_target)
    return -1;
  return 0;
}

TEST_F(HookTest, DetourSeesItsCallback) {
  HOOK_TRACE_INFO handle = {nullptr};
  ASSERT_EQ(LhInstallHook(reinterpret_cast<void*>(&Add),
                          reinterpret_cast<void*>(&CallbackDetour),
                          &g_callback_target, &handle),
            STATUS_SUCCESS);
  ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &handle), STATUS_SUCCESS);
  EXPECT_EQ(Add(1, 1), 0);
  void* callback = nullptr;
  // Outside any detour this thread has no frames, so the call is refused.
  EXPECT_EQ(LhBarrierGetCallback(&callback), STATUS_NOT_SUPPORTED);
}

// Callers on several threads while the hook comes and goes: every call gives
// either the original's or the detour's answer, and after the last removal
// and wait, the detour is never entered again.
TEST_F(HookTest, InstallAndRemoveWhileOtherThreadsCall) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      while (!stop) {
        int result = Add(6, 7);
        // 13 is the original's answer and 42 the detour's (6 * 7); anything else counts as wrong.
        if (result != 13 && result != 42)
          ++wrong;
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    HOOK_TRACE_INFO handle = Install(reinterpret_cast<void*>(&Add),
                                     reinterpret_cast<void*>(&MultiplyDetour));
    ASSERT_EQ(LhSetExclusiveACL(nullptr, 0, &handle), STATUS_SUCCESS);
    // The installing thread is intercepted too, since the list exempts nobody.
    ASSERT_EQ(Add(6, 7), 42);
    ASSERT_EQ(LhUninstallHook(&handle), STATUS_SUCCESS);
    // Before the next round, no caller is still inside this round's detour.
    ASSERT_EQ(LhWaitForPendingRemovals(), STATUS_SUCCESS);
  }
  // Snapshot after the last wait; any later entry into the detour would raise the count.
  int calls_after_removal = g_detour_calls;
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(Add(6, 7), 13);
  stop = true;
  for (std::thread& t : callers)
    t.join();
  EXPECT_EQ(wrong, 0);
  // Callers that passed the `active` check after removal back out on `removed`, so the count stays
  // unchanged.
  EXPECT_EQ(g_detour_calls, calls_after_removal);
}

}  // namespace
