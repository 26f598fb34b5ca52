// Tasks and engine threads.
//
// The engine serves a few named threads (cef_thread_id_t): TID_UI (the thread
// that called CefInitialize, or an engine-owned thread with
// CefSettings.multi_threaded_message_loop), TID_IO and TID_FILE (engine-owned
// threads) in the browser process, and TID_RENDERER (the main thread) in the
// renderer host. A task posted to one of them runs there, in posting order;
// a delayed task runs once its delay has passed and after every task that was
// due before it. Posting works from any thread and fails (returns false) when
// the thread is not served: before CefInitialize, after CefShutdown, or for an
// id this process does not run.
//
// A task that is never run (the engine shut down first) is released on the
// thread that shuts the engine down.

#ifndef QUILLON_CEF_INCLUDE_CEF_TASK_H_
#define QUILLON_CEF_INCLUDE_CEF_TASK_H_

#include <functional>

#include "cef_base.h"
#include "internal/cef_browser_types.h"

typedef cef_thread_id_t CefThreadId;

class CefTask : public virtual CefBaseRefCounted {
 public:
  virtual void Execute() = 0;
};

// Posts tasks to one engine thread. Any thread.
class CefTaskRunner : public virtual CefBaseRefCounted {
 public:
  // The runner of the thread this is called on; null on a thread the engine
  // does not serve.
  static CefRefPtr<CefTaskRunner> GetForCurrentThread();
  // The runner of |thread_id|; null when that thread is not served.
  static CefRefPtr<CefTaskRunner> GetForThread(CefThreadId thread_id);

  // True when both post to the same thread.
  virtual bool IsSame(CefRefPtr<CefTaskRunner> that) = 0;
  // True on the thread this runner posts to.
  virtual bool BelongsToCurrentThread() = 0;
  virtual bool BelongsToThread(CefThreadId thread_id) = 0;
  virtual bool PostTask(CefRefPtr<CefTask> task) = 0;
  virtual bool PostDelayedTask(CefRefPtr<CefTask> task, int64 delay_ms) = 0;
};

// True on the thread that serves |thread_id| right now.
bool CefCurrentlyOn(CefThreadId thread_id);

bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task);

// A negative delay counts as 0.
bool CefPostDelayedTask(CefThreadId thread_id,
                        CefRefPtr<CefTask> task,
                        int64 delay_ms);

// A task that runs |closure| once.
CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> closure);

#endif  // QUILLON_CEF_INCLUDE_CEF_TASK_H_
