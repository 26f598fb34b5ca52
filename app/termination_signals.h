// SIGTERM and SIGINT, turned into work on the main thread.
//
// The handler only counts the signal and writes its number into a pipe
// (both async-signal-safe); a small thread reads the pipe and posts the
// callback to the main message loop, where it runs between messages like
// any task. A third signal, while the first two are being handled, takes the
// default action at once: whoever sends it wants the process gone, and the
// Chromium watchdog removes what it leaves.
//
// Threads: Install() and Uninstall() on the main thread, which the callback
// runs on. One instance at a time per process (signal handlers are
// process-wide).

#ifndef QUILLON_APP_TERMINATION_SIGNALS_H_
#define QUILLON_APP_TERMINATION_SIGNALS_H_

#include <functional>
#include <memory>
#include <thread>

#include "browser/main_message_loop.h"

namespace client {

class TerminationSignals {
 public:
  // |count| is 1 for the first signal received, 2 for the second.
  using Callback = std::function<void(int signal_number, int count)>;

  TerminationSignals();
  ~TerminationSignals();

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Takes over SIGTERM and SIGINT. |loop| outlives Uninstall(). False (and
  // nothing changed) when the pipe, the thread or the handlers could not be
  // set up, or when another instance is installed.
  bool Install(MainMessageLoop* loop, Callback callback);

  // Gives the signals their earlier dispositions back; signals received
  // after this are not reported. Idempotent.
  void Uninstall();

 private:
  void Watch(MainMessageLoop* loop,
             Callback callback,
             int read_fd,
             std::shared_ptr<bool> alive);

  bool installed_ = false;
  // How many of the signals have our handler (their earlier handling is
  // kept to be given back).
  int handled_ = 0;
  // Main thread only: cleared by Uninstall().
  std::shared_ptr<bool> alive_;
  int read_fd_ = -1;
  std::thread watcher_;
};

}  // namespace client

#endif  // QUILLON_APP_TERMINATION_SIGNALS_H_
