#include "browser/main_message_loop_multithreaded_win.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace client {
namespace {

// A task that records where and whether it ran, and when it was released.
class RecordingTask : public CefTask {
 public:
  RecordingTask(std::vector<int>* order, int id, bool* released)
      : order_(order), id_(id), released_(released) {}
  ~RecordingTask() override {
    if (released_)
      *released_ = true;
  }
  void Execute() override {
    thread_ = GetCurrentThreadId();
    order_->push_back(id_);
  }
  DWORD thread() const { return thread_; }

 private:
  std::vector<int>* order_;
  int id_;
  bool* released_;
  DWORD thread_ = 0;
  IMPLEMENT_REFCOUNTING(RecordingTask);
};

TEST(MainMessageLoopMultithreadedTest, EarlyTasksRunInOrderAndQuitFromAnotherThread) {
  std::vector<int> order;
  MainMessageLoopMultithreadedWin loop;
  EXPECT_EQ(MainMessageLoop::Instance(), &loop);
  EXPECT_TRUE(loop.OnMainThread());
  CefRefPtr<RecordingTask> first = new RecordingTask(&order, 1, nullptr);
  loop.PostMainTask(first);
  loop.PostMainTask(new RecordingTask(&order, 2, nullptr));
  bool other_thread_saw_main = true;
  std::thread other([&] {
    other_thread_saw_main = loop.OnMainThread();
    loop.PostMainTask(new RecordingTask(&order, 3, nullptr));
    // The quit is a task too, so it comes after everything posted before it.
    loop.QuitLoop();
  });
  EXPECT_EQ(loop.RunLoop(), 0);
  other.join();
  EXPECT_FALSE(other_thread_saw_main);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(first->thread(), GetCurrentThreadId());
  // Each posted message held one reference, released after running.
  EXPECT_TRUE(first->HasOneRef());
}

TEST(MainMessageLoopMultithreadedTest, TasksAfterTheLoopAreReleasedUnexecuted) {
  std::vector<int> order;
  bool released = false;
  {
    MainMessageLoopMultithreadedWin loop;
    loop.QuitLoop();
    EXPECT_EQ(loop.RunLoop(), 0);
    loop.PostMainTask(new RecordingTask(&order, 9, &released));
    EXPECT_FALSE(released);
  }
  EXPECT_TRUE(released);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(MainMessageLoop::Instance(), nullptr);
}

}  // namespace
}  // namespace client
