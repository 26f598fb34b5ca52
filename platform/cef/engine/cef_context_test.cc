// Start-up, shut-down, process roles and the engine's threads in the three
// message-loop modes.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend/fake/use_fake_backend.h"
#include "cef_app.h"
#include "cef_task.h"
#include "context.h"
#include "engine_threads.h"
#include "win32/pump_until.h"

namespace {

using cef_internal::TaskQueue;

using win32::testing::PumpUntil;

// Records what the engine tells the app: which process types saw command-line processing, how many
// scheme registrations and context-initialized calls arrived, and every pump-work delay. The two
// vectors are guarded by mutex because pump requests can come from any posting thread, and the
// counters are atomics so tests can read them while engine threads write.
class RecordingApp : public CefApp, public CefBrowserProcessHandler {
 public:
  // Returning this object makes it the browser-process handler too, so OnContextInitialized and
  // OnScheduleMessagePumpWork land on the same recorder.
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override {
    return this;
  }
  // The browser process arrives here with an empty type, which is why the browser tests expect a
  // single empty string. The appended switch lets a test find the app's change in the global
  // command line after that line is made read-only.
  void OnBeforeCommandLineProcessing(
      const CefString& process_type,
      CefRefPtr<CefCommandLine> command_line) override {
    std::lock_guard<std::mutex> lock(mutex);
    command_line_types.push_back(process_type.ToString());
    command_line->AppendSwitchWithValue("added-by-app", "yes");
  }
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
    schemes_registered++;
  }
  void OnContextInitialized() override {
    // Written before the counter is bumped: both are sequentially consistent atomics, so a thread
    // that sees initialized == 1 also sees this flag.
    initialized_on_ui = CefCurrentlyOn(TID_UI);
    initialized++;
  }
  // Can run on whichever thread posts work, hence the lock; notify_all wakes anything waiting on
  // pump_cv. The tests read a delay of 0 as a request for work right away.
  void OnScheduleMessagePumpWork(int64 delay_ms) override {
    std::lock_guard<std::mutex> lock(mutex);
    pump_requests.push_back(delay_ms);
    pump_cv.notify_all();
  }

  std::mutex mutex;
  std::condition_variable pump_cv;
  std::vector<std::string> command_line_types;
  std::vector<int64> pump_requests;
  std::atomic<int> schemes_registered{0};
  std::atomic<int> initialized{0};
  std::atomic<bool> initialized_on_ui{false};

  IMPLEMENT_REFCOUNTING(RecordingApp);
};

// Each test runs against the fake backend with no renderer host, and TearDown shuts the engine
// down even when a test failed midway or already called CefShutdown itself.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cef_internal::UseFakeBackend();
    cef_internal::SetLaunchRendererHost(false);
  }
  void TearDown() override { CefShutdown(); }

  // multi_threaded gives the engine its own UI thread, and external_pump makes it ask the app for
  // pumping through OnScheduleMessagePumpWork. With both false, the calling thread is the UI
  // thread, driven by CefRunMessageLoop or CefDoMessageLoopWork. The argv arrays are static so
  // their pointers stay valid after Start returns, and argc is 2, leaving out the trailing null.
  bool Start(bool multi_threaded, bool external_pump) {
    app_ = new RecordingApp;
    CefSettings settings;
    settings.multi_threaded_message_loop = multi_threaded;
    settings.external_message_pump = external_pump;
    static char arg0[] = "quillon";
    static char arg1[] = "--from-argv=1";
    static char* argv[] = {arg0, arg1, nullptr};
    return CefInitialize(CefMainArgs(2, argv), settings, app_.get(), nullptr);
  }

  CefRefPtr<RecordingApp> app_;
};

// Tasks run by due time and, for equal due times, in posting order. earliest reports whether the
// new task went to the front: 30 does on an empty queue, 10 beats 30, and 20 does not beat 10.
TEST(TaskQueueTest, DueOrderThenPostingOrderAndBatchLimit) {
  TaskQueue queue;
  std::vector<int> ran;
  auto task = [&](int n) {
    return CefCreateClosureTask([&ran, n] { ran.push_back(n); });
  };
  bool earliest = false;
  ASSERT_TRUE(queue.Post(task(30), 30, &earliest));
  EXPECT_TRUE(earliest);
  ASSERT_TRUE(queue.Post(task(10), 10, &earliest));
  EXPECT_TRUE(earliest);
  ASSERT_TRUE(queue.Post(task(20), 20, &earliest));
  EXPECT_FALSE(earliest);
  ASSERT_TRUE(queue.Post(task(1), 0, &earliest));
  ASSERT_TRUE(queue.Post(task(2), -5, &earliest));  // Negative is "now".

  // Every task is due by this time point, so only the sequence limit holds any back.
  auto later = TaskQueue::Clock::now() + std::chrono::milliseconds(100);
  // A batch limited to tasks posted before sequence 4 skips task 2 even
  // though it is due.
  while (auto t = queue.TakeDue(later, 4))
    t->Execute();
  // Task 2 was clamped to now and sits right behind task 1, so the batch stops at it and never
  // reaches 10, 20 and 30, even though those were posted earlier. The limit ends the batch at the
  // front task rather than skipping past it.
  EXPECT_EQ((std::vector<int>{1}), ran);
  while (auto t = queue.TakeDue(later, queue.NextSequence()))
    t->Execute();
  // Tasks 1 and 2 tie on due time and keep posting order; had -5 been earlier than 0, task 2 would
  // have run before task 1.
  EXPECT_EQ((std::vector<int>{1, 2, 10, 20, 30}), ran);
  // -1 stands for nothing pending.
  EXPECT_EQ(-1, queue.MillisecondsToNext(later));

  // A null earliest pointer is accepted when the caller does not need the answer.
  queue.Post(task(5), 50, nullptr);
  int64_t wait = queue.MillisecondsToNext(TaskQueue::Clock::now());
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 50);
  // After Close, Post refuses new tasks, and MillisecondsToNext reports -1 even though task 5 is
  // still queued.
  queue.Close();
  EXPECT_FALSE(queue.Post(task(6), 0, nullptr));
  EXPECT_EQ(-1, queue.MillisecondsToNext(TaskQueue::Clock::now()));
}

// Before Start and after CefShutdown every post fails and no task runner is handed out; a null
// task is refused as well.
TEST_F(EngineTest, PostingFailsWhileTheEngineIsDown) {
  EXPECT_FALSE(CefPostTask(TID_UI, CefCreateClosureTask([] {})));
  EXPECT_FALSE(CefPostTask(TID_IO, CefCreateClosureTask([] {})));
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
  EXPECT_EQ(nullptr, CefTaskRunner::GetForThread(TID_IO).get());
  ASSERT_TRUE(Start(false, false));
  // The IO post succeeds although nothing pumps the UI loop here, because the IO thread runs on
  // its own.
  EXPECT_TRUE(CefPostTask(TID_IO, CefCreateClosureTask([] {})));
  CefShutdown();
  EXPECT_FALSE(CefPostTask(TID_UI, CefCreateClosureTask([] {})));
  EXPECT_FALSE(CefPostTask(TID_FILE, CefCreateClosureTask([] {})));
  EXPECT_FALSE(CefPostTask(TID_UI, nullptr));
}

TEST_F(EngineTest, InitializeBuildsTheCommandLineAndStartsOnTheUiThread) {
  ASSERT_TRUE(Start(false, false));
  CefRefPtr<RecordingApp> second = new RecordingApp;
  // Only one engine may be up at a time; the second app is never used.
  EXPECT_FALSE(
      CefInitialize(CefMainArgs(), CefSettings(), second.get(), nullptr))
      << "a second CefInitialize must fail";

  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  // --from-argv=1 from Start's argv is parsed into a switch whose value is 1.
  EXPECT_EQ("1", global->GetSwitchValue("from-argv").ToString());
  EXPECT_EQ("yes", global->GetSwitchValue("added-by-app").ToString());
  EXPECT_TRUE(global->IsReadOnly());
  {
    std::lock_guard<std::mutex> lock(app_->mutex);
    // One command-line callback, for the browser process with its empty type.
    EXPECT_EQ((std::vector<std::string>{""}), app_->command_line_types);
  }
  EXPECT_EQ(1, app_->schemes_registered);

  // OnContextInitialized is posted, not called inside CefInitialize.
  EXPECT_EQ(0, app_->initialized);
  // In this mode the posted callback can only run on this thread, so it has to be driven from
  // here; the flag then confirms it ran as UI.
  ASSERT_TRUE(PumpUntil([&] { return app_->initialized == 1; }));
  EXPECT_TRUE(app_->initialized_on_ui);
}

// The posting thread finishes every post before CefRunMessageLoop starts on the main thread, so
// the order comes from the queue alone: immediate tasks in posting order, then delayed ones by due
// time. d10 therefore runs before d30 although it was posted after it. last has the largest delay
// and quits the loop.
TEST_F(EngineTest, MessageLoopRunsTasksFromOtherThreadsInOrder) {
  ASSERT_TRUE(Start(false, false));
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  EXPECT_FALSE(CefCurrentlyOn(TID_IO));
  const std::thread::id main = std::this_thread::get_id();

  std::vector<std::string> ran;  // UI thread only.
  std::atomic<bool> wrong_thread{false};
  auto record = [&](const std::string& name) {
    return CefCreateClosureTask([&, name] {
      if (!CefCurrentlyOn(TID_UI) || std::this_thread::get_id() != main)
        wrong_thread = true;
      ran.push_back(name);
      if (name == "last")
        CefQuitMessageLoop();
    });
  };
  std::thread poster([&] {
    EXPECT_FALSE(CefCurrentlyOn(TID_UI));
    CefPostDelayedTask(TID_UI, record("d30"), 30);
    CefPostDelayedTask(TID_UI, record("d10"), 10);
    CefPostTask(TID_UI, record("now1"));
    CefPostDelayedTask(TID_UI, record("d20"), 20);
    CefPostTask(TID_UI, record("now2"));
    CefPostDelayedTask(TID_UI, record("last"), 60);
  });
  poster.join();
  CefRunMessageLoop();
  EXPECT_FALSE(wrong_thread);
  EXPECT_EQ(
      (std::vector<std::string>{"now1", "now2", "d10", "d20", "d30", "last"}),
      ran);
}

// Posts one task each to IO and FILE and waits until both have reported their thread, with a 20
// second cap so a lost task fails the test instead of hanging it.
TEST_F(EngineTest, WorkerThreadsAreSeparateAndServeTheirIds) {
  ASSERT_TRUE(Start(false, false));
  std::mutex m;
  std::condition_variable cv;
  std::thread::id io, file;
  bool io_on = false, file_on = false, io_on_ui = true;
  int done = 0;
  CefPostTask(TID_IO, CefCreateClosureTask([&] {
                std::lock_guard<std::mutex> lock(m);
                io = std::this_thread::get_id();
                // CefCurrentlyOn answers only for the thread's own id: the IO thread counts as
                // neither FILE nor UI.
                io_on = CefCurrentlyOn(TID_IO) && !CefCurrentlyOn(TID_FILE);
                io_on_ui = CefCurrentlyOn(TID_UI);
                ++done;
                cv.notify_all();
              }));
  CefPostTask(TID_FILE, CefCreateClosureTask([&] {
                std::lock_guard<std::mutex> lock(m);
                file = std::this_thread::get_id();
                file_on = CefCurrentlyOn(TID_FILE);
                ++done;
                cv.notify_all();
              }));
  std::unique_lock<std::mutex> lock(m);
  ASSERT_TRUE(
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return done == 2; }));
  EXPECT_TRUE(io_on);
  EXPECT_TRUE(file_on);
  EXPECT_FALSE(io_on_ui);
  // The two workers are distinct threads, and neither of them is the main thread.
  EXPECT_NE(io, file);
  EXPECT_NE(io, std::this_thread::get_id());

  // Runners for the same id compare as the same. The main thread's runner belongs to UI because
  // this is the single-threaded mode.
  CefRefPtr<CefTaskRunner> runner = CefTaskRunner::GetForThread(TID_IO);
  ASSERT_TRUE(runner);
  EXPECT_FALSE(runner->BelongsToCurrentThread());
  EXPECT_TRUE(runner->BelongsToThread(TID_IO));
  EXPECT_TRUE(runner->IsSame(CefTaskRunner::GetForThread(TID_IO)));
  EXPECT_FALSE(runner->IsSame(CefTaskRunner::GetForThread(TID_UI)));
  EXPECT_TRUE(CefTaskRunner::GetForCurrentThread()->BelongsToThread(TID_UI));
}

TEST_F(EngineTest, ExternalPumpIsAskedAndTasksRunOnlyInDoMessageLoopWork) {
  ASSERT_TRUE(Start(false, true));
  // OnContextInitialized is the first piece of work the pump is asked for.
  {
    std::lock_guard<std::mutex> lock(app_->mutex);
    ASSERT_FALSE(app_->pump_requests.empty());
    // 0 asks for work right away.
    EXPECT_EQ(0, app_->pump_requests.back());
    app_->pump_requests.clear();
  }
  // The initialized callback runs only once the app pumps.
  CefDoMessageLoopWork();
  EXPECT_EQ(1, app_->initialized);

  std::atomic<int> ran{0};
  std::thread poster([&] {
    CefPostTask(TID_UI, CefCreateClosureTask([&] {
                  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
                  ran++;
                }));
  });
  poster.join();
  {
    std::lock_guard<std::mutex> lock(app_->mutex);
    // A post from another thread produces exactly one request, with no delay.
    EXPECT_EQ((std::vector<int64>{0}), app_->pump_requests);
    app_->pump_requests.clear();
  }
  // Windows messages alone do not run engine work in this mode.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);
  // Dispatching the thread's Windows messages runs nothing; only CefDoMessageLoopWork does.
  EXPECT_EQ(0, ran);
  CefDoMessageLoopWork();
  EXPECT_EQ(1, ran);

  // A delayed task asks for work after its delay; running the pump early
  // leaves it queued and asks again for the rest of the delay.
  CefPostDelayedTask(TID_UI, CefCreateClosureTask([&] { ran++; }), 200);
  {
    std::lock_guard<std::mutex> lock(app_->mutex);
    ASSERT_EQ(1u, app_->pump_requests.size());
    EXPECT_EQ(200, app_->pump_requests[0]);
    app_->pump_requests.clear();
  }
  CefDoMessageLoopWork();
  EXPECT_EQ(1, ran);
  int64 again;
  {
    std::lock_guard<std::mutex> lock(app_->mutex);
    ASSERT_EQ(1u, app_->pump_requests.size());
    again = app_->pump_requests[0];
  }
  // The second request is for what remains of the 200 ms, so it lies between 1 and 200; sleeping
  // that long makes the task due.
  EXPECT_GT(again, 0);
  EXPECT_LE(again, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(again));
  CefDoMessageLoopWork();
  EXPECT_EQ(2, ran);
}

// Counts WM_USER + 7 only when it is dispatched on the engine's UI thread; lp carries the
// counter's address.
LRESULT CALLBACK CountingWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 7) {
    auto* seen = reinterpret_cast<std::atomic<int>*>(lp);
    if (CefCurrentlyOn(TID_UI))
      (*seen)++;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Here the engine owns the UI thread, so the main thread is not UI. A message-only window created
// by a UI task belongs to that thread, so a message posted to it is dispatched there. seen == 1
// shows the engine's UI loop also serves Windows messages, and delayed_ran shows timed tasks still
// fire in that loop.
TEST_F(EngineTest, MultiThreadedLoopOwnsASeparateUiThreadWithAWindowLoop) {
  ASSERT_TRUE(Start(true, false));
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));

  std::mutex m;
  std::condition_variable cv;
  std::thread::id ui_id;
  HWND window = nullptr;
  bool ready = false;
  CefPostTask(TID_UI, CefCreateClosureTask([&] {
                WNDCLASSEXW wc = {};
                wc.cbSize = sizeof(wc);
                wc.lpfnWndProc = CountingWindowProc;
                wc.lpszClassName = L"EngineTestCounting";
                RegisterClassExW(&wc);
                HWND hwnd =
                    CreateWindowExW(0, L"EngineTestCounting", L"", 0, 0, 0, 0,
                                    0, HWND_MESSAGE, nullptr, nullptr, nullptr);
                std::lock_guard<std::mutex> lock(m);
                ui_id = std::this_thread::get_id();
                window = hwnd;
                ready = true;
                cv.notify_all();
              }));
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return ready; }));
  }
  EXPECT_NE(ui_id, std::this_thread::get_id());
  ASSERT_TRUE(window);

  // A window made on the engine's UI thread gets its messages there.
  std::atomic<int> seen{0};
  PostMessageW(window, WM_USER + 7, 0, reinterpret_cast<LPARAM>(&seen));
  std::atomic<bool> delayed_ran{false};
  CefPostDelayedTask(
      TID_UI,
      CefCreateClosureTask([&] { delayed_ran = CefCurrentlyOn(TID_UI); }), 20);
  // Polls every 2 ms for up to 20 seconds, because the work happens on another thread and there is
  // nothing to wait on.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((seen == 0 || !delayed_ran) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(1, seen);
  EXPECT_TRUE(delayed_ran);
  EXPECT_EQ(1, app_->initialized);
  EXPECT_TRUE(app_->initialized_on_ui);
  // DestroyWindow works only from the thread that created the window, so the call is posted to UI.
  CefPostTask(TID_UI,
              CefCreateClosureTask([window] { DestroyWindow(window); }));
}

// CefExecuteProcess decides the role from the "type" switch.
TEST(ExecuteProcessTest, RoleDecisions) {
  // expected is what CefExecuteProcess returns: -1 for the browser process (no type switch), the
  // runner's 7 passed through for renderer, and 0 for the other roles, which start nothing.
  struct Case {
    const char* type;  // null: no switch
    int expected;
    bool runs_renderer;
  };
  const Case cases[] = {
      {nullptr, -1, false},  {"renderer", 7, true}, {"gpu-process", 0, false},
      {"utility", 0, false}, {"zygote", 0, false},  {"ppapi", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type ? c.type : "(browser)");
    int runner_calls = 0;
    std::string runner_saw;
    // Replaced on each pass so the lambda captures the current locals; reset to null at the end so
    // nothing later calls into locals that are gone.
    cef_internal::SetRendererHostRunner(
        [&](CefRefPtr<CefCommandLine> command_line, CefRefPtr<CefApp> app) {
          runner_calls++;
          runner_saw = command_line->GetSwitchValue("renderer-fd").ToString();
          EXPECT_TRUE(app);
          return 7;
        });
    CefRefPtr<RecordingApp> app = new RecordingApp;
    std::string type_arg = c.type ? std::string("--type=") + c.type : "";
    // argv points into these strings, so args must not grow or be destroyed before
    // CefExecuteProcess returns.
    std::vector<std::string> args = {"quillon", "--renderer-fd=5"};
    if (c.type)
      args.push_back(type_arg);
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int code = CefExecuteProcess(
        CefMainArgs(static_cast<int>(args.size()), argv.data()), app.get(),
        nullptr);
    EXPECT_EQ(c.expected, code);
    EXPECT_EQ(c.runs_renderer ? 1 : 0, runner_calls);
    if (c.runs_renderer) {
      // The runner gets the parsed command line, with --renderer-fd=5 read as 5, and the app has
      // seen the renderer's command-line processing and one scheme registration.
      EXPECT_EQ("5", runner_saw);
      std::lock_guard<std::mutex> lock(app->mutex);
      EXPECT_EQ((std::vector<std::string>{"renderer"}),
                app->command_line_types);
      EXPECT_EQ(1, app->schemes_registered);
    } else {
      // Neither the browser process nor an unused role hears anything.
      std::lock_guard<std::mutex> lock(app->mutex);
      EXPECT_TRUE(app->command_line_types.empty());
    }
  }
  cef_internal::SetRendererHostRunner(nullptr);
}

}  // namespace
