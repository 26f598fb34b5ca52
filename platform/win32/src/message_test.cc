// Windows, queues and timers on message-only windows and plain windows of
// this process: the semantics the program relies on, one thread and several.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "windows.h"
#include "win32/pump_until.h"

namespace {

// A window class whose procedure forwards to a per-window std::function
// kept in GWL_USERDATA, so each test writes its handler inline.
using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// WM_NCCREATE is the first message to carry CREATESTRUCTW, so the Handler pointer passed as
// lpCreateParams is stored here and every later message can look it up; a message that arrives
// before it finds no user data and goes to DefWindowProcW.
LRESULT CALLBACK TestProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(hwnd, GWL_USERDATA));
  // Both checks are needed: the user data is null before WM_NCCREATE or after a test clears it,
  // and a default-constructed Handler holds no target; either way the message goes to
  // DefWindowProcW.
  if (handler && *handler)
    return (*handler)(hwnd, msg, wparam, lparam);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

const wchar_t* TestClass() {
  // The static initializer runs once per process, so the class is registered on the first call and
  // later calls only recheck the stored result.
  static bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = L"MessageTestClass";
    return RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return L"MessageTestClass";
}

// An HWND_MESSAGE parent gives a message-only window with no style or size; the handler pointer is
// only stored, so the Handler must outlive the window.
HWND MakeMessageWindow(Handler* handler) {
  return CreateWindowExW(0, TestClass(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                         handler);
}

using win32::testing::PumpUntil;

TEST(MessageTest, PostedMessagesComeInOrderAndQuitEndsGetMessage) {
  std::vector<UINT> seen;
  Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m >= WM_USER)
      seen.push_back(m);
    return DefWindowProcW(h, m, w, l);
  };
  HWND hwnd = MakeMessageWindow(&handler);
  ASSERT_TRUE(hwnd);
  for (UINT i = 0; i < 5; ++i)
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER + i, 0, 0));
  // A null window posts to the calling thread.
  ASSERT_TRUE(PostMessageW(nullptr, WM_APP, 42, 7));
  // WM_QUIT is retrieved only after the other posted messages, so the loop still sees all five
  // WM_USER messages and WM_APP before GetMessageW returns 0; the exit code 3 comes back in
  // wParam.
  PostQuitMessage(3);

  MSG msg;
  std::vector<UINT> thread_messages;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    // Thread messages have a null hwnd, so DispatchMessageW has no window procedure to send them
    // to; they are recorded here instead.
    if (!msg.hwnd)
      thread_messages.push_back(msg.message);
    DispatchMessageW(&msg);
  }
  // When the loop ends, msg still holds the WM_QUIT that stopped it.
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4}));
  EXPECT_EQ(thread_messages, std::vector<UINT>{WM_APP});
  DestroyWindow(hwnd);
}

TEST(MessageTest, DestroyOrderIsParentFirstThenChildrenFirst) {
  std::vector<std::string> log;
  std::map<HWND, std::string> names;
  Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_DESTROY)
      log.push_back("destroy " + names[h]);
    if (m == WM_NCDESTROY)
      log.push_back("ncdestroy " + names[h]);
    return DefWindowProcW(h, m, w, l);
  };
  HWND parent = CreateWindowExW(0, TestClass(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, &handler);
  ASSERT_TRUE(parent);
  HWND a = CreateWindowExW(0, TestClass(), L"", WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr,
                           &handler);
  HWND a1 = CreateWindowExW(0, TestClass(), L"", WS_CHILD, 0, 0, 2, 2, a, nullptr, nullptr,
                            &handler);
  ASSERT_TRUE(a && a1);
  // The names are filled in only after all three windows exist; the handler reads them only while
  // they are being destroyed.
  names = {{parent, "p"}, {a, "a"}, {a1, "a1"}};

  int enumerated = 0;
  // EnumChildWindows also visits descendants, so the count of 2 includes the grandchild a1; the
  // counter is passed through LPARAM because the captureless lambda must convert to a plain
  // callback.
  EnumChildWindows(
      parent, [](HWND, LPARAM lp) -> BOOL { ++*reinterpret_cast<int*>(lp); return TRUE; },
      reinterpret_cast<LPARAM>(&enumerated));
  EXPECT_EQ(enumerated, 2);
  EXPECT_EQ(GetParent(a1), a);
  EXPECT_TRUE(IsChild(parent, a1));

  // WM_DESTROY goes from the parent down to its children (p, a, a1), and WM_NCDESTROY comes back
  // up from the deepest child (a1, a, p).
  ASSERT_TRUE(DestroyWindow(parent));
  EXPECT_EQ(log, (std::vector<std::string>{"destroy p", "destroy a", "destroy a1", "ncdestroy a1",
                                           "ncdestroy a", "ncdestroy p"}));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(a1));
  // A handle that is gone fails cleanly.
  EXPECT_EQ(SendMessageW(a, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessageW(a, WM_USER, 0, 0));
  EXPECT_FALSE(DestroyWindow(a));
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x5f5f5f5f)));
}

TEST(MessageTest, WindowProcedureMayDestroyItsOwnWindowWhileDispatching) {
  int after = 0;
  Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) {
      DestroyWindow(h);
      // Calls on the dead window inside the same dispatch fail cleanly.
      EXPECT_FALSE(IsWindow(h));
      EXPECT_EQ(GetWindowLongPtrW(h, GWL_USERDATA), 0);
      ++after;
      return 5;
    }
    return DefWindowProcW(h, m, w, l);
  };
  HWND hwnd = MakeMessageWindow(&handler);
  PostMessageW(hwnd, WM_USER, 0, 0);
  PostMessageW(hwnd, WM_USER, 0, 0);  // Dropped: its window is gone.
  MSG msg;
  int dispatched = 0;
  // PeekMessageW drains the queue without blocking; dispatched ends at 1 because the second
  // WM_USER never comes out of the queue once its window is gone.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
    ++dispatched;
  }
  EXPECT_EQ(after, 1);
  EXPECT_EQ(dispatched, 1);
}

TEST(MessageTest, SubclassingPropsAndUserData) {
  Handler handler;
  HWND hwnd = MakeMessageWindow(&handler);
  ASSERT_TRUE(hwnd);
  // The subclass procedure is a captureless lambda converted to WNDPROC, so it reaches the
  // original procedure through a static instead of a capture.
  static WNDPROC original = nullptr;
  original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWL_WNDPROC));
  ASSERT_EQ(original, TestProc);
  WNDPROC sub = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1)
      return 99;
    // Messages other than WM_USER + 1 go on to TestProc, which holds an empty Handler here and so
    // passes them to DefWindowProcW.
    return CallWindowProcW(original, h, m, w, l);
  };
  // SetWindowLongPtrW returns the previous value, which is the class procedure TestProc.
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(sub)),
            reinterpret_cast<LONG_PTR>(TestProc));
  EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 0, 0), 99);

  EXPECT_TRUE(SetPropW(hwnd, L"answer", reinterpret_cast<HANDLE>(42)));
  EXPECT_EQ(GetPropW(hwnd, L"answer"), reinterpret_cast<HANDLE>(42));
  // RemovePropW gives back the stored handle and drops the property, so the next lookup returns
  // null.
  EXPECT_EQ(RemovePropW(hwnd, L"answer"), reinterpret_cast<HANDLE>(42));
  EXPECT_EQ(GetPropW(hwnd, L"answer"), nullptr);

  // A previous value of 0 is told from a failure by the last error.
  SetLastError(0);
  // Clearing the user data returns the pointer stored at WM_NCCREATE; from here on TestProc finds
  // null and uses DefWindowProcW.
  Handler* stored = reinterpret_cast<Handler*>(SetWindowLongPtrW(hwnd, GWL_USERDATA, 0));
  EXPECT_EQ(stored, &handler);
  SetLastError(0);
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWL_USERDATA, 0x1234), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_USERDATA), 0x1234);
  // The user data is reset before destruction so that TestProc does not treat 0x1234 as a Handler
  // pointer while the destroy messages are handled.
  SetWindowLongPtrW(hwnd, GWL_USERDATA, 0);
  DestroyWindow(hwnd);
}

TEST(MessageTest, TimersFireInDueOrderAndReArmingReplaces) {
  std::vector<UINT_PTR> fired;
  Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_TIMER) {
      fired.push_back(w);
      if (w == 2)
        KillTimer(h, 2);  // Killed from inside its own WM_TIMER.
    }
    return DefWindowProcW(h, m, w, l);
  };
  HWND hwnd = MakeMessageWindow(&handler);
  // The due times are 20 ms for timer 2, 60 ms for timer 1 and, after re-arming, 120 ms for timer
  // 3, so the first firings come in the order 2, 1, and 3 comes later.
  ASSERT_TRUE(SetTimer(hwnd, 1, 60, nullptr));
  ASSERT_TRUE(SetTimer(hwnd, 2, 20, nullptr));
  ASSERT_TRUE(SetTimer(hwnd, 3, 40, nullptr));
  // Re-arming timer 3 with a longer period replaces it: it now comes last.
  ASSERT_TRUE(SetTimer(hwnd, 3, 120, nullptr));
  EXPECT_TRUE(
      PumpUntil([&] { return std::find(fired.begin(), fired.end(), 3u) != fired.end(); }, 5));
  KillTimer(hwnd, 1);
  KillTimer(hwnd, 3);
  // Timer 1 repeats every 60 ms and may fire again before timer 3 fires, so only the first two
  // entries have a fixed order.
  ASSERT_GE(fired.size(), 3u);
  EXPECT_EQ(fired[0], 2u);
  EXPECT_EQ(fired[1], 1u);
  // Timer 2 was killed in its handler and never fires again.
  for (size_t i = 1; i < fired.size(); ++i)
    EXPECT_NE(fired[i], 2u);
  EXPECT_NE(std::find(fired.begin(), fired.end(), 3u), fired.end());
  // Killing a timer that is already gone returns FALSE.
  EXPECT_FALSE(KillTimer(hwnd, 2));
  DestroyWindow(hwnd);
}

TEST(MessageTest, ThreadTimerWithCallback) {
  // TIMERPROC must be a captureless function, so the count is a static, and it is reset in case
  // the test runs more than once in a process.
  static int calls = 0;
  calls = 0;
  // With no window and an ID of 0, SetTimer returns a new ID; KillTimer needs that returned ID,
  // and the callback runs when the WM_TIMER is dispatched during pumping.
  UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT msg, UINT_PTR, DWORD) {
    EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
    ++calls;
  });
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(PumpUntil([] { return calls >= 2; }, 5));
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_GE(calls, 2);
}

TEST(MessageTest, SendMessageAcrossThreadsWaitsAndServesNestedSends) {
  // The main thread's window answers the worker's nested send while the main
  // thread itself waits in SendMessageW for the worker: no deadlock.
  Handler main_handler = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 2)
      return static_cast<LRESULT>(w * 10);
    return DefWindowProcW(h, m, w, l);
  };
  HWND main_window = MakeMessageWindow(&main_handler);
  std::atomic<HWND> worker_window{nullptr};
  std::atomic<DWORD> worker_thread_seen{0};
  std::atomic<bool> stop{false};
  // The window is created and pumped on the worker thread, which owns it; worker_window publishes
  // the handle to the main thread, which waits for it below.
  std::thread worker([&] {
    Handler worker_handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_USER + 1) {
        worker_thread_seen = GetCurrentThreadId();
        // Arithmetic for the send below: the main thread sends 4, the worker sends 5 back to the
        // main window, which answers 5 * 10 = 50, and the worker returns 50 + 1 = 51.
        return SendMessageW(main_window, WM_USER + 2, w + 1, 0) + 1;
      }
      if (m == WM_USER + 3) {
        PostQuitMessage(0);
        return 0;
      }
      return DefWindowProcW(h, m, w, l);
    };
    HWND hwnd = MakeMessageWindow(&worker_handler);
    worker_window = hwnd;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0))
      DispatchMessageW(&msg);
    DestroyWindow(hwnd);
  });
  while (!worker_window)
    Sleep(1);
  // The main thread is blocked in SendMessageW here, yet it still runs main_handler for the
  // worker's nested send.
  EXPECT_EQ(SendMessageW(worker_window, WM_USER + 1, 4, 0), 51);
  EXPECT_NE(worker_thread_seen.load(), GetCurrentThreadId());
  EXPECT_NE(worker_thread_seen.load(), 0u);
  // WM_USER + 3 makes the worker post its own quit message, which ends its GetMessageW loop so
  // that join can return.
  PostMessageW(worker_window, WM_USER + 3, 0, 0);
  worker.join();
  // The worker's window went with its thread; a send to it now fails.
  EXPECT_EQ(SendMessageW(worker_window, WM_USER + 1, 4, 0), 0);
  DestroyWindow(main_window);
}

TEST(MessageTest, SendToAThreadThatEndsWhileWaitingReturnsZero) {
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> go{false};
  static Handler handler;  // Outlives the thread: its window goes when the thread ends.
  std::thread worker([&] {
    window = MakeMessageWindow(&handler);
    while (!go)
      Sleep(1);
    // Ends without ever reading its queue.
  });
  while (!window)
    Sleep(1);
  // The main thread is blocked in SendMessageW below, so a separate thread has to release the
  // worker after 50 ms.
  std::thread ender([&] {
    Sleep(50);
    go = true;
  });
  // The worker never reads its queue, so the send can only end when the thread exits, and then it
  // returns 0.
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
  worker.join();
  ender.join();
}

TEST(MessageTest, RegisteredMessagesAreStableByName) {
  UINT a = RegisterWindowMessageW(L"Client_CustomTask");
  UINT b = RegisterWindowMessageW(L"Client_CustomTask");
  UINT c = RegisterWindowMessageW(L"commdlg_FindReplace");
  // Registered messages fall in the range 0xC000 to 0xFFFF; the same name always gives the same
  // value, and an empty name gives 0.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
}

TEST(MessageTest, UnknownClassAndBadArgumentsFailCleanly) {
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"DupClass";
  EXPECT_NE(RegisterClassW(&wc), 0);
  // The second registration fails; DupClass stays registered for the rest of the process.
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  // GetMessageW returns -1 on error, which a plain while (GetMessageW(...)) loop would treat as
  // true.
  EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
  EXPECT_FALSE(DispatchMessageW(nullptr));
  RECT r;
  EXPECT_FALSE(GetClientRect(reinterpret_cast<HWND>(0x40000001), &r));
}

}  // namespace
