// The engine's threads and their task queues (the implementation behind
// cef_task.h).
//
// TaskQueue keeps tasks ordered by due time, then by posting order, and
// hands out the ones that are due. It does not run anything itself; a driver
// does:
// - WorkerThread (TID_IO, TID_FILE and the other engine-owned plain threads)
//   waits on the queue and runs tasks;
// - UiThread (TID_UI) runs them from the UI thread's Windows message loop: a
//   message-only window gets a registered message when work is posted and a
//   timer for the next delayed task; with the external pump it asks the
//   application's OnScheduleMessagePumpWork instead and runs them in
//   CefDoMessageLoopWork.
// TID_RENDERER is served by the renderer host (renderer_host.h).

#ifndef QUILLON_CEF_ENGINE_ENGINE_THREADS_H_
#define QUILLON_CEF_ENGINE_ENGINE_THREADS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <windows.h>

#include "cef_task.h"

namespace cef_internal {

class TaskQueue {
 public:
  using Clock = std::chrono::steady_clock;

  TaskQueue() = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Adds |task| to run |delay_ms| from now (negative counts as 0). False
  // once closed. Returns through |was_earliest| whether the task is now the
  // first in line (its driver may need waking). Any thread.
  bool Post(CefRefPtr<CefTask> task, int64_t delay_ms, bool* was_earliest);

  // Takes the first task if it is due at |now| and was posted before the
  // sequence |limit| (so a run does not chase tasks posted while it runs).
  CefRefPtr<CefTask> TakeDue(Clock::time_point now, uint64_t limit);

  // The sequence number the next post gets.
  uint64_t NextSequence();

  // Time until the first task is due: 0 when one is due, -1 when empty.
  int64_t MillisecondsToNext(Clock::time_point now);

  // Refuses further posts and drops the queued tasks (released on the
  // calling thread).
  void Close();
  bool closed();

  // Waits until a task is due or the queue closes (worker threads).
  // True when a task is due; false when closed.
  bool WaitForDue();

 private:
  using Key = std::pair<Clock::time_point, uint64_t>;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Key, CefRefPtr<CefTask>> tasks_;
  uint64_t next_sequence_ = 0;
  bool closed_ = false;
};

// A plain engine thread running one TaskQueue.
class WorkerThread {
 public:
  explicit WorkerThread(const char* name);
  ~WorkerThread();  // Stops and joins.

  void Start();
  // Closes the queue and waits for the thread; queued tasks are dropped.
  void Stop();

  TaskQueue* queue() { return &queue_; }
  std::thread::id id() const { return id_; }
  bool running() const { return running_; }

 private:
  void Run();

  const char* name_;
  TaskQueue queue_;
  std::thread thread_;
  std::thread::id id_;
  bool running_ = false;
};

// The UI thread's queue and its tie to the Windows message loop.
class UiThread {
 public:
  enum class Mode {
    // Posts wake the message loop of the thread that called Attach (the
    // thread running CefRunMessageLoop or the program's own loop).
    kMessageLoop,
    // Posts ask |schedule_work|; CefDoMessageLoopWork runs the tasks.
    kExternalPump,
    // The engine owns the thread: Start() makes it and runs its loop.
    kOwnThread,
  };

  // |schedule_work| (external pump) is called on any thread, never with the
  // queue locked.
  UiThread(Mode mode, std::function<void(int64_t)> schedule_work);
  ~UiThread();

  // kMessageLoop/kExternalPump: binds the calling thread as the UI thread.
  // kOwnThread: starts the engine's UI thread and waits until it runs.
  bool Start();
  // Ends the UI thread's use: closes the queue (dropping tasks), destroys the
  // window, joins an own thread. Called on the thread that called Start.
  void Stop();

  bool Post(CefRefPtr<CefTask> task, int64_t delay_ms);
  bool BelongsToCurrentThread() const;

  // Runs the tasks due now (and re-arms the wake-up for later ones). UI
  // thread.
  void RunDueTasks();
  // CefDoMessageLoopWork: dispatches the engine window's pending messages
  // and runs due tasks. UI thread.
  void DoWork();

  Mode mode() const { return mode_; }
  HWND window() const { return window_; }
  DWORD native_thread_id() const { return native_thread_id_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool CreateMessageWindow();
  void ScheduleNext();
  void OwnThreadMain();

  const Mode mode_;
  std::function<void(int64_t)> schedule_work_;
  TaskQueue queue_;
  HWND window_ = nullptr;
  std::thread::id id_;
  DWORD native_thread_id_ = 0;
  UINT wake_message_ = 0;
  // Set while a wake message is on its way, so a burst of posts sends one.
  std::mutex wake_mutex_;
  bool wake_pending_ = false;
  std::thread own_thread_;
  bool started_ = false;
};

// The registry of served threads. Set up by CefInitialize, torn down by
// CefShutdown. Any thread may post; registration changes happen on the main
// thread while no other engine thread runs tasks.
// Starts the engine-owned worker threads and makes |ui| the UI thread.
void InstallEngineThreads(std::shared_ptr<UiThread> ui);
// Stops every thread (UI last) and drops their tasks.
void UninstallEngineThreads();
// The UI thread while the engine runs, else null. Any thread.
std::shared_ptr<UiThread> GetUiThread();

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_ENGINE_THREADS_H_
