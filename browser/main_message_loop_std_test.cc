// The engine-run loop on a running engine: tasks posted from other threads
// run on the main thread in order, and a quit from another thread ends the loop.
#include "browser/main_message_loop_std.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cef_app.h"
#include "platform/cef/backend/fake/use_fake_backend.h"

namespace client {
namespace {

TEST(MainMessageLoopStdTest, TasksFromOtherThreadsAndQuitFromAnotherThread) {
  CefMainArgs args(GetModuleHandleW(nullptr));
  CefSettings settings;
  cef_internal::UseFakeBackend();
  ASSERT_TRUE(CefInitialize(args, settings, nullptr, nullptr));
  {
    MainMessageLoopStd loop;
    EXPECT_TRUE(loop.OnMainThread());
    const DWORD main_thread = GetCurrentThreadId();
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::atomic<bool> other_on_main{true};
    std::thread other([&] {
      other_on_main = loop.OnMainThread();
      for (int i = 0; i < 5; ++i) {
        loop.PostClosure([&order, &threads, i] {
          order.push_back(i);
          threads.push_back(GetCurrentThreadId());
        });
      }
      loop.QuitLoop();
    });
    EXPECT_EQ(loop.RunLoop(), 0);
    other.join();
    EXPECT_FALSE(other_on_main);
    // The quit may overtake tasks still queued: run what is left.
    CefDoMessageLoopWork();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (DWORD t : threads)
      EXPECT_EQ(t, main_thread);
  }
  CefShutdown();
}

}  // namespace
}  // namespace client
