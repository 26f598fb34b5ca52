/*
 * Runs the engine's task threads. A process-wide registry maps each worker thread id to a
 * WorkerThread and holds one UiThread, and both are built around a TaskQueue ordered by due time
 * and then by post sequence. Workers block in WaitForDue and drain due tasks in batches. The UI
 * thread drains them when its message-only window gets the wake message or the delay timer fires,
 * or, with the external pump, when the application calls in after schedule_work. The public
 * cef_task functions look the thread up in the registry on every call and send TID_RENDERER to the
 * renderer host, so posts to UI and worker ids fail until InstallEngineThreads has run.
 */
#include "engine_threads.h"

#include <stdio.h>

#include <array>
#include <vector>

#include "renderer_host.h"

namespace cef_internal {

namespace {

// The class is registered once per process, and RegisterWindowMessageW returns the same message id
// for the same string every time, so each UiThread can look it up again.
const wchar_t kUiWindowClass[] = L"QuillonEngineUiWindow";
const wchar_t kUiWakeMessage[] = L"QuillonEngineUiWake";
// The only timer id: SetTimer with an id already armed on the window replaces that timer, so at
// most one delayed wake-up is pending.
const UINT_PTR kDelayTimerId = 1;

// Worker threads, by id. TID_UI and TID_RENDERER are served elsewhere.
const cef_thread_id_t kWorkerIds[] = {
    TID_DB,    TID_FILE, TID_FILE_USER_BLOCKING, TID_PROCESS_LAUNCHER,
    TID_CACHE, TID_IO};
// These are string literals, so the pointer WorkerThread keeps stays valid for the program's life.
const char* WorkerName(cef_thread_id_t id) {
  switch (id) {
    case TID_DB:
      return "cef-db";
    case TID_FILE:
      return "cef-file";
    case TID_FILE_USER_BLOCKING:
      return "cef-file-ub";
    case TID_PROCESS_LAUNCHER:
      return "cef-launcher";
    case TID_CACHE:
      return "cef-cache";
    case TID_IO:
      return "cef-io";
    default:
      return "cef-thread";
  }
}

// Slots are indexed by thread id up to TID_RENDERER, so any id GetWorker accepts is a valid index;
// the TID_UI and TID_RENDERER slots stay empty because those threads live in |ui| and in the
// renderer host.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<UiThread> ui;
  std::array<std::shared_ptr<WorkerThread>, TID_RENDERER + 1> workers;
};

Registry& GetRegistry() {
  // Allocated on first use and never freed, so lookups made while static objects are destroyed at
  // exit still find a live registry.
  static Registry* registry = new Registry;
  return *registry;
}

// Returns a copy of the shared pointer, so the worker stays alive for the caller even if
// UninstallEngineThreads clears the slot meanwhile; ids outside 0..TID_RENDERER give null.
std::shared_ptr<WorkerThread> GetWorker(cef_thread_id_t id) {
  if (id < 0 || id > TID_RENDERER)
    return nullptr;
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.workers[id];
}

class ClosureTask : public CefTask {
 public:
  explicit ClosureTask(std::function<void()> closure)
      : closure_(std::move(closure)) {}
  void Execute() override {
    if (closure_) {
      // Run once; whatever the closure holds is released after it ran.
      std::function<void()> closure;
      closure.swap(closure_);
      closure();
    }
  }

 private:
  std::function<void()> closure_;
  IMPLEMENT_REFCOUNTING(ClosureTask);
};

}  // namespace

// ---------------------------------------------------------------------------
// TaskQueue

bool TaskQueue::Post(CefRefPtr<CefTask> task,
                     int64_t delay_ms,
                     bool* was_earliest) {
  if (!task)
    return false;
  if (delay_ms < 0)
    delay_ms = 0;
  bool earliest = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
      return false;
    // The key orders tasks by due time, then by sequence, so posts with the same due time run in
    // post order: two zero-delay posts in one clock tick with sequences 7 and 8 run 7 first.
    Key key(Clock::now() + std::chrono::milliseconds(delay_ms),
            next_sequence_++);
    auto it = tasks_.emplace(key, std::move(task)).first;
    // The task is first in line when the map placed it at begin(), that is, when nothing queued
    // sorts before it.
    earliest = it == tasks_.begin();
  }
  // Notified after the lock is released, so a worker woken in WaitForDue can take the mutex at
  // once and recompute its wait for the new first task.
  changed_.notify_one();
  if (was_earliest)
    *was_earliest = earliest;
  return true;
}

CefRefPtr<CefTask> TaskQueue::TakeDue(Clock::time_point now, uint64_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tasks_.empty())
    return nullptr;
  auto it = tasks_.begin();
  // Only the first entry is checked, since nothing behind it is due earlier. Example: with |limit|
  // 10 taken before a batch, a task posted during the batch gets sequence 10 or more and waits for
  // the next batch even if it is already due.
  if (it->first.first > now || it->first.second >= limit)
    return nullptr;
  CefRefPtr<CefTask> task = std::move(it->second);
  tasks_.erase(it);
  return task;
}

uint64_t TaskQueue::NextSequence() {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_sequence_;
}

int64_t TaskQueue::MillisecondsToNext(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tasks_.empty())
    return -1;
  Clock::time_point due = tasks_.begin()->first.first;
  if (due <= now)
    return 0;
  // Round up so a timer never fires before the task is due.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      due - now + std::chrono::microseconds(999));
  // Example: a task due in 1.2 ms gives 1200 + 999 = 2199 microseconds, which is 2 ms; one due in
  // half a microsecond rounds to 0, and the fallback makes it 1 so a caller never reads it as due
  // now.
  return ms.count() > 0 ? ms.count() : 1;
}

void TaskQueue::Close() {
  std::map<Key, CefRefPtr<CefTask>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  // notify_all wakes every waiter in WaitForDue, so each one sees |closed_| and returns false.
  changed_.notify_all();
  // |dropped| releases the tasks here, outside the lock: a task's destructor
  // may post.
}

bool TaskQueue::closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

bool TaskQueue::WaitForDue() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The loop checks again after every wake, which covers spurious wakeups, a Close, and a post of
  // an earlier task that shortens the wait.
  for (;;) {
    if (closed_)
      return false;
    if (tasks_.empty()) {
      changed_.wait(lock);
      continue;
    }
    Clock::time_point due = tasks_.begin()->first.first;
    if (due <= Clock::now())
      return true;
    // wait_until ends at the first task's due time unless a post or Close notifies sooner.
    changed_.wait_until(lock, due);
  }
}

// ---------------------------------------------------------------------------
// WorkerThread

WorkerThread::WorkerThread(const char* name) : name_(name) {}

WorkerThread::~WorkerThread() {
  Stop();
}

void WorkerThread::Start() {
  if (running_)
    return;
  running_ = true;
  std::mutex started_mutex;
  std::condition_variable started;
  bool ready = false;
  // The thread records its id before Start returns, so CefCurrentlyOn gives the right answer as
  // soon as the worker is installed.
  thread_ = std::thread([&] {
    {
      std::lock_guard<std::mutex> lock(started_mutex);
      id_ = std::this_thread::get_id();
      ready = true;
    }
    started.notify_one();
    Run();
  });
  std::unique_lock<std::mutex> lock(started_mutex);
  started.wait(lock, [&] { return ready; });
}

void WorkerThread::Stop() {
  if (!running_)
    return;
  // Close makes WaitForDue return false and empties the queue, so Run leaves its loop after any
  // task it is executing, and join then returns.
  queue_.Close();
  if (thread_.joinable())
    thread_.join();
  running_ = false;
}

void WorkerThread::Run() {
  while (queue_.WaitForDue()) {
    // Taking the next sequence first bounds each batch: tasks posted by tasks in this batch wait
    // for the next round of WaitForDue.
    uint64_t limit = queue_.NextSequence();
    while (CefRefPtr<CefTask> task =
               queue_.TakeDue(TaskQueue::Clock::now(), limit)) {
      task->Execute();
    }
  }
}

// ---------------------------------------------------------------------------
// UiThread

UiThread::UiThread(Mode mode, std::function<void(int64_t)> schedule_work)
    : mode_(mode), schedule_work_(std::move(schedule_work)) {}

UiThread::~UiThread() = default;

bool UiThread::CreateMessageWindow() {
  static std::once_flag registered;
  // The window is message-only (HWND_MESSAGE) and belongs to the calling thread, so only that
  // thread's message loop receives its wake and timer messages.
  std::call_once(registered, [] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &UiThread::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kUiWindowClass;
    RegisterClassExW(&wc);
  });
  wake_message_ = RegisterWindowMessageW(kUiWakeMessage);
  window_ = CreateWindowExW(0, kUiWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window_) {
    fprintf(stderr, "engine: cannot create the UI thread's window\n");
    return false;
  }
  // WindowProc finds the UiThread through GWLP_USERDATA; messages the window gets before this line
  // see 0 there and go to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

bool UiThread::Start() {
  if (started_)
    return false;
  // The message loop and external pump modes bind the calling thread; only kOwnThread makes a new
  // thread.
  if (mode_ != Mode::kOwnThread) {
    id_ = std::this_thread::get_id();
    native_thread_id_ = GetCurrentThreadId();
    started_ = CreateMessageWindow();
    return started_;
  }
  std::mutex m;
  std::condition_variable cv;
  int state = 0;  // 1 running, -1 failed
  own_thread_ = std::thread([&] {
    id_ = std::this_thread::get_id();
    native_thread_id_ = GetCurrentThreadId();
    // The window is made on the new thread, since a window's messages are delivered to the thread
    // that created it.
    bool ok = CreateMessageWindow();
    {
      std::lock_guard<std::mutex> lock(m);
      state = ok ? 1 : -1;
    }
    cv.notify_one();
    if (ok)
      OwnThreadMain();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return state != 0; });
  // On failure the thread has already returned without entering its loop, so the join returns
  // promptly.
  if (state < 0) {
    lock.unlock();
    own_thread_.join();
    return false;
  }
  started_ = true;
  return true;
}

void UiThread::OwnThreadMain() {
  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Closing and destroying happen here, on the owning thread, because DestroyWindow works only on
  // the thread that created the window.
  queue_.Close();
  DestroyWindow(window_);
}

void UiThread::Stop() {
  if (!started_)
    return;
  started_ = false;
  if (mode_ == Mode::kOwnThread) {
    // The loop ends on the UI thread itself, after the tasks already due.
    CefRefPtr<CefTask> quit = CefCreateClosureTask([] { PostQuitMessage(0); });
    // If the queue already refuses posts, WM_QUIT goes straight to the thread's message queue
    // instead, so the join still returns.
    if (!Post(quit, 0))
      PostThreadMessageW(native_thread_id_, WM_QUIT, 0, 0);
    own_thread_.join();
    return;
  }
  // In the other modes Stop runs on the thread that owns the window, so the window and timer are
  // torn down directly.
  queue_.Close();
  KillTimer(window_, kDelayTimerId);
  DestroyWindow(window_);
  window_ = nullptr;
}

bool UiThread::BelongsToCurrentThread() const {
  return id_ == std::this_thread::get_id();
}

bool UiThread::Post(CefRefPtr<CefTask> task, int64_t delay_ms) {
  bool earliest = false;
  if (!queue_.Post(std::move(task), delay_ms, &earliest))
    return false;
  // With the external pump every post asks the application for work after |delay_ms|; no wake
  // deduplication applies.
  if (mode_ == Mode::kExternalPump) {
    if (schedule_work_)
      schedule_work_(delay_ms > 0 ? delay_ms : 0);
    return true;
  }
  // Only the UI thread arms timers, so a new first-in-line task (immediate,
  // or delayed but earlier than the armed timer) wakes it to re-arm.
  if (!earliest)
    return true;
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    if (wake_pending_)
      return true;
    wake_pending_ = true;
  }
  PostMessageW(window_, wake_message_, 0, 0);
  return true;
}

void UiThread::RunDueTasks() {
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    // Cleared before the batch, so a post during the batch that becomes first in line sends a
    // fresh wake instead of being swallowed.
    wake_pending_ = false;
  }
  uint64_t limit = queue_.NextSequence();
  while (CefRefPtr<CefTask> task =
             queue_.TakeDue(TaskQueue::Clock::now(), limit)) {
    task->Execute();
  }
  ScheduleNext();
}

void UiThread::ScheduleNext() {
  // -1 (empty) disarms the timer, 0 posts a wake message, and a positive delay arms the timer;
  // with the external pump only a non-empty queue is reported.
  int64_t next = queue_.MillisecondsToNext(TaskQueue::Clock::now());
  if (mode_ == Mode::kExternalPump) {
    if (next >= 0 && schedule_work_)
      schedule_work_(next);
    return;
  }
  if (!window_)
    return;
  if (next < 0) {
    KillTimer(window_, kDelayTimerId);
  } else if (next == 0) {
    // Tasks posted while the batch ran: take them in the next message, so
    // the loop still serves windows in between.
    bool send = false;
    {
      std::lock_guard<std::mutex> lock(wake_mutex_);
      if (!wake_pending_)
        send = wake_pending_ = true;
    }
    if (send)
      PostMessageW(window_, wake_message_, 0, 0);
  } else {
    SetTimer(window_, kDelayTimerId, static_cast<UINT>(next), nullptr);
  }
}

void UiThread::DoWork() {
  if (window_) {
    MSG msg;
    // Only messages for the engine window are pumped; dispatching a wake or timer message already
    // runs due tasks through WindowProc, and the final RunDueTasks covers work that is due with no
    // message pending.
    while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
  }
  RunDueTasks();
}

LRESULT CALLBACK UiThread::WindowProc(HWND hwnd,
                                      UINT msg,
                                      WPARAM wp,
                                      LPARAM lp) {
  auto* self =
      reinterpret_cast<UiThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && (msg == self->wake_message_ ||
               (msg == WM_TIMER && wp == kDelayTimerId))) {
    // WM_TIMER repeats until killed; RunDueTasks re-arms the timer through ScheduleNext if delayed
    // tasks remain.
    if (msg == WM_TIMER)
      KillTimer(hwnd, kDelayTimerId);
    self->RunDueTasks();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---------------------------------------------------------------------------
// Registry

void InstallEngineThreads(std::shared_ptr<UiThread> ui) {
  std::vector<std::shared_ptr<WorkerThread>> started;
  // Workers start before the registry lock is taken, so no lock is held while the threads spin up.
  for (cef_thread_id_t id : kWorkerIds) {
    auto worker = std::make_shared<WorkerThread>(WorkerName(id));
    worker->Start();
    started.push_back(worker);
  }
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.ui = std::move(ui);
  size_t i = 0;
  // |started| follows the order of kWorkerIds, so the second pass puts each worker in its own id's
  // slot.
  for (cef_thread_id_t id : kWorkerIds)
    r.workers[id] = started[i++];
}

void UninstallEngineThreads() {
  std::shared_ptr<UiThread> ui;
  std::vector<std::shared_ptr<WorkerThread>> workers;
  {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Pointers are moved out under the lock and stopped outside it: Stop joins threads whose tasks
    // may call GetWorker or GetUiThread, which take the same lock.
    for (auto& w : r.workers) {
      if (w)
        workers.push_back(std::move(w));
      w.reset();
    }
    ui = std::move(r.ui);
    r.ui.reset();
  }
  // Workers first: their tasks may still post to the UI thread, which then
  // refuses quietly once it is stopped below.
  for (auto& w : workers)
    w->Stop();
  if (ui)
    ui->Stop();
}

std::shared_ptr<UiThread> GetUiThread() {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.ui;
}

}  // namespace cef_internal

// ---------------------------------------------------------------------------
// Public API

using cef_internal::GetUiThread;
using cef_internal::GetWorker;

bool CefCurrentlyOn(CefThreadId thread_id) {
  if (thread_id == TID_UI) {
    auto ui = GetUiThread();
    return ui && ui->BelongsToCurrentThread();
  }
  if (thread_id == TID_RENDERER)
    return cef_internal::OnRendererThread();
  auto worker = GetWorker(thread_id);
  // A default-constructed thread id never equals the id of a running thread, so a worker that has
  // not recorded its id yet answers false.
  return worker && worker->id() == std::this_thread::get_id();
}

bool CefPostDelayedTask(CefThreadId thread_id,
                        CefRefPtr<CefTask> task,
                        int64 delay_ms) {
  if (!task)
    return false;
  if (thread_id == TID_UI) {
    auto ui = GetUiThread();
    return ui && ui->Post(std::move(task), delay_ms);
  }
  if (thread_id == TID_RENDERER) {
    // The renderer host takes a closure; capturing the CefRefPtr keeps the task alive until it
    // runs.
    return cef_internal::PostRendererTask([task] { task->Execute(); },
                                          delay_ms);
  }
  auto worker = GetWorker(thread_id);
  // Worker posts need no was_earliest, because the queue itself notifies the waiting worker.
  return worker && worker->queue()->Post(std::move(task), delay_ms, nullptr);
}

bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task) {
  return CefPostDelayedTask(thread_id, std::move(task), 0);
}

CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> closure) {
  return new cef_internal::ClosureTask(std::move(closure));
}

namespace {

// Holds only the thread id, and every call looks the thread up again, so a runner kept past
// UninstallEngineThreads gets false from its posts.
class TaskRunnerImpl : public CefTaskRunner {
 public:
  explicit TaskRunnerImpl(CefThreadId id) : id_(id) {}

  bool IsSame(CefRefPtr<CefTaskRunner> that) override {
    auto* other = static_cast<TaskRunnerImpl*>(that.get());
    return other && other->id_ == id_;
  }
  bool BelongsToCurrentThread() override { return CefCurrentlyOn(id_); }
  bool BelongsToThread(CefThreadId thread_id) override {
    return thread_id == id_;
  }
  bool PostTask(CefRefPtr<CefTask> task) override {
    return CefPostTask(id_, task);
  }
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64 delay_ms) override {
    return CefPostDelayedTask(id_, task, delay_ms);
  }

 private:
  const CefThreadId id_;
  IMPLEMENT_REFCOUNTING(TaskRunnerImpl);
};

bool IsServed(CefThreadId id) {
  if (id == TID_UI)
    return GetUiThread() != nullptr;
  // The renderer host serves TID_RENDERER only on its own main thread's
  // side of the process; elsewhere there is no way to know it runs.
  if (id == TID_RENDERER)
    return cef_internal::OnRendererThread();
  return GetWorker(id) != nullptr;
}

}  // namespace

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId thread_id) {
  if (!IsServed(thread_id))
    return nullptr;
  return new TaskRunnerImpl(thread_id);
}

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForCurrentThread() {
  // Tries each id from TID_UI to TID_RENDERER and returns a runner for the first one the calling
  // thread is on; threads the engine does not serve get null.
  for (int id = TID_UI; id <= TID_RENDERER; ++id) {
    if (CefCurrentlyOn(static_cast<CefThreadId>(id)))
      return new TaskRunnerImpl(static_cast<CefThreadId>(id));
  }
  return nullptr;
}
