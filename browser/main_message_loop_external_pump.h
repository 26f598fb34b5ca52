// The main loop when the program runs its own Windows loop and gives the
// engine slices of work when the engine asks for them.
//
// Threads: RequestPumpWork is safe from any thread (it only posts a message);
// everything else runs on the main thread.
#pragma once

#include <cstdint>

#include "browser/main_message_loop.h"

namespace client {

class MainMessageLoopExternalPump : public MainMessageLoop {
 public:
  // The single pump, or null when none exists (found by the browser-process
  // handler when the engine asks for work).
  static MainMessageLoopExternalPump* Get();
  // The platform's pump.
  static MainMessageLoopExternalPump* Create();

  // The engine asks for a slice of work after `delay_ms`.
  virtual void RequestPumpWork(int64_t delay_ms) = 0;
  virtual void SetPumpTimer(int64_t delay_ms) = 0;
  virtual void KillPumpTimer() = 0;
  virtual bool TimerArmed() const = 0;

  ~MainMessageLoopExternalPump() override;

 protected:
  MainMessageLoopExternalPump();

  // Plans the next slice: now, after a timer, or not at all.
  void PlanPumpWork(int64_t delay_ms);
  void TimerFired();
  void DoPumpWork();
  // One slice of engine work; true when a nested call asked for more.
  bool PumpOnce();

  // A pump timer never waits longer than this.
  static const int64_t MAX_PUMP_DELAY_MS = 33;
  // The delay that means: re-arm the idle timer.
  static const int64_t PUMP_DELAY_PLACEHOLDER = 2147483647;

 private:
  bool in_work;
  bool reentered;
};

}  // namespace client
