// SIGTERM and SIGINT reach the main thread as tasks of the main loop.

#include "app/termination_signals.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace client {
namespace {

// A main loop that runs posted tasks on the thread that runs it.
class TaskLoop : public MainMessageLoop {
 public:
  int RunLoop() override { return 0; }
  void QuitLoop() override {}
  void PostMainTask(CefRefPtr<CefTask> task) override {
    std::lock_guard<std::mutex> hold(lock_);
    tasks_.push_back(task);
    changed_.notify_all();
  }
  // main_ is captured when the loop is built, so the loop must be built on the thread that later
  // runs RunUntil; the tests use this to check that the callback runs on that thread.
  bool OnMainThread() override { return std::this_thread::get_id() == main_; }
  void SetModelessDialog(HWND) override {}

  // Runs tasks until |done| or five seconds passed; true when done.
  template <typename Done>
  bool RunUntil(Done done) {
    // The deadline is fixed once, so the five seconds cover the whole run, not each task.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      CefRefPtr<CefTask> task;
      {
        std::unique_lock<std::mutex> hold(lock_);
        // With a predicate, wait_until returns false only when the queue is still empty at the
        // deadline; tasks already queued still run.
        if (!changed_.wait_until(hold, deadline,
                                 [this] { return !tasks_.empty(); })) {
          return false;
        }
        // The task is taken out under the lock but executed after it is released, so a task that
        // posts another does not deadlock on lock_.
        task = tasks_.front();
        tasks_.pop_front();
      }
      task->Execute();
    }
    return true;
  }

  // Runs what is queued now.
  void RunPending() {
    // Swapping takes only what is queued at this moment; tasks posted while these run wait for the
    // next call.
    std::deque<CefRefPtr<CefTask>> tasks;
    {
      std::lock_guard<std::mutex> hold(lock_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks)
      task->Execute();
  }

 private:
  const std::thread::id main_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<CefRefPtr<CefTask>> tasks_;
};

// One callback invocation; on_main records whether it ran on the loop's thread.
struct Call {
  int signal_number;
  int count;
  bool on_main;
};

TEST(TerminationSignalsTest, EachSignalReachesTheMainThreadCounted) {
  struct Case {
    const char* name;
    int first;
    int second;
    // kill() sends the signal to the process, so any thread that does not block it may take it;
    // raise() sends it to the calling thread.
    bool from_other_thread;
  } cases[] = {
      {"SIGTERM twice", SIGTERM, SIGTERM, false},
      {"SIGINT twice", SIGINT, SIGINT, false},
      {"SIGINT then SIGTERM, sent to the process", SIGINT, SIGTERM, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TaskLoop loop;
    std::vector<Call> calls;
    TerminationSignals signals;
    // The lambda captures calls and loop by reference; it runs only inside RunUntil, on this
    // thread.
    ASSERT_TRUE(signals.Install(&loop, [&](int number, int count) {
      calls.push_back({number, count, loop.OnMainThread()});
    }));
    for (int number : {test.first, test.second}) {
      if (test.from_other_thread)
        std::thread([number] { kill(getpid(), number); }).join();
      else
        raise(number);
    }
    // Two signals post two closures; RunUntil executes them until two calls are recorded or five
    // seconds pass.
    ASSERT_TRUE(loop.RunUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(test.first, calls[0].signal_number);
    EXPECT_EQ(1, calls[0].count);
    EXPECT_EQ(test.second, calls[1].signal_number);
    EXPECT_EQ(2, calls[1].count);
    EXPECT_TRUE(calls[0].on_main && calls[1].on_main);
    // The next case's Install needs the process-wide slot free, so it is released here.
    signals.Uninstall();
  }
}

// SIG_IGN is set first; the earlier dispositions are kept in before and restored at the end.
TEST(TerminationSignalsTest, UninstallGivesTheEarlierHandlingBack) {
  // Ignored before: ignored after, and nothing reported in between.
  struct sigaction ignore;
  memset(&ignore, 0, sizeof(ignore));
  ignore.sa_handler = SIG_IGN;
  struct sigaction before[2];
  ASSERT_EQ(0, sigaction(SIGTERM, &ignore, &before[0]));
  ASSERT_EQ(0, sigaction(SIGINT, &ignore, &before[1]));
  TaskLoop loop;
  int calls = 0;
  {
    TerminationSignals signals;
    ASSERT_TRUE(signals.Install(&loop, [&](int, int) { ++calls; }));
    // One at a time: a second instance cannot take the signals over.
    TerminationSignals other;
    // The first instance holds the process-wide slot, so this Install returns false and changes no
    // handler.
    EXPECT_FALSE(other.Install(&loop, [](int, int) {}));
    // The handler writes the number; the 100 ms sleep gives the watcher time to read it and post
    // the closure.
    raise(SIGTERM);
    // Posted, then uninstalled before it ran: it does not run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Uninstall clears the shared flag, so the closure already queued skips the callback when
    // RunPending executes it.
    signals.Uninstall();
    loop.RunPending();
    EXPECT_EQ(0, calls);
    // SIG_IGN is back in place, so these raises are ignored and the process goes on.
    raise(SIGTERM);
    raise(SIGINT);
  }
  for (int number : {SIGTERM, SIGINT}) {
    struct sigaction now;
    ASSERT_EQ(0, sigaction(number, nullptr, &now));
    EXPECT_EQ(SIG_IGN, now.sa_handler) << number;
  }
  loop.RunPending();
  EXPECT_EQ(0, calls);
  sigaction(SIGTERM, &before[0], nullptr);
  sigaction(SIGINT, &before[1], nullptr);
}

TEST(TerminationSignalsDeathTest, AThirdSignalTakesTheDefaultAction) {
  // The threadsafe style re-runs the test binary for the death test, which suits a process where
  // Install starts a watcher thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int signal_number;
  } cases[] = {{SIGTERM}, {SIGINT}};
  for (const Case& test : cases) {
    // The child must be killed by the signal and must have printed the marker; exit code 2 or 0
    // would fail the expectation.
    EXPECT_EXIT(
        {
          TaskLoop loop;
          TerminationSignals signals;
          if (!signals.Install(&loop, [](int, int) {}))
            _exit(2);
          raise(test.signal_number);
          raise(test.signal_number);
          // Still here after two.
          fprintf(stderr, "two handled\n");
          raise(test.signal_number);
          _exit(0);
        },
        testing::KilledBySignal(test.signal_number), "two handled");
  }
}

}  // namespace
}  // namespace client
