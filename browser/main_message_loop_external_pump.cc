#include "browser/main_message_loop_external_pump.h"

#include <algorithm>

#include "cef_app.h"

namespace client {
namespace {
MainMessageLoopExternalPump* g_external_message_pump = nullptr;
}  // namespace

MainMessageLoopExternalPump::MainMessageLoopExternalPump() : in_work(false), reentered(false) {
  g_external_message_pump = this;
}

MainMessageLoopExternalPump::~MainMessageLoopExternalPump() {
  g_external_message_pump = nullptr;
}

MainMessageLoopExternalPump* MainMessageLoopExternalPump::Get() {
  return g_external_message_pump;
}

void MainMessageLoopExternalPump::PlanPumpWork(int64_t delay_ms) {
  if (delay_ms == PUMP_DELAY_PLACEHOLDER && TimerArmed())
    return;  // The pending timer stays armed.
  KillPumpTimer();
  if (delay_ms <= 0)
    DoPumpWork();
  else
    SetPumpTimer(std::min(delay_ms, MAX_PUMP_DELAY_MS));
}

void MainMessageLoopExternalPump::TimerFired() {
  KillPumpTimer();
  DoPumpWork();
}

void MainMessageLoopExternalPump::DoPumpWork() {
  if (PumpOnce()) {
    // Work was asked for while the engine worked: more as soon as possible.
    RequestPumpWork(0);
  } else if (!TimerArmed()) {
    RequestPumpWork(PUMP_DELAY_PLACEHOLDER);
  }
}

bool MainMessageLoopExternalPump::PumpOnce() {
  if (in_work) {
    // Nested: the outer call sees the flag and schedules the follow-up.
    reentered = true;
    return false;
  }
  reentered = false;
  in_work = true;
  CefDoMessageLoopWork();
  in_work = false;
  return reentered;
}

}  // namespace client
