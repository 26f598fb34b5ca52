// Hook points: functions of the platform layer that the hooking library
// (easyhook.h) can route through a detour.
//
// A function becomes hookable by one line at its start:
//
//   BOOL WINAPI CreateProcessA(LPCSTR app, LPSTR cmd, ...) {
//     QUILLON_HOOKABLE(CreateProcessA, app, cmd, ...);
//     ... the real implementation ...
//   }
//
// While a hook is installed on the function and applies to the calling
// thread, the line calls the detour with the same arguments and returns its
// result. A call of the function made from inside its own detour on the same
// thread runs the real implementation (a per-thread barrier), so a detour can
// call the original entry point without recursing.
//
// With no hook installed the line costs one atomic load. Thread-safe: hooks
// may be installed and removed while other threads call the function.
#pragma once

#include <atomic>

namespace hook {

struct HookRecord;

// One per hookable function, in static storage. The linker gathers every
// point into the section "quillon_hook_points", so the hooking library knows
// every hookable function before any of them has run, without a static
// constructor. Constant-initialised: `entry` is a function returning the
// function's own address (a plain address cast is not a constant expression).
// Aligned to its own size so that the points form an array in the section.
struct alignas(32) HookPoint {
  constexpr HookPoint(void* (*entry_fn)(), const char* function_name)
      : entry(entry_fn), name(function_name), active(nullptr) {}

  void* (*const entry)();
  const char* const name;  // For debuggers.
  // The installed hook, or null. Written by the hooking library only.
  std::atomic<HookRecord*> active;
};
static_assert(sizeof(HookPoint) == 32, "hook points must tile their section");

// Decides, for one call of a hookable function, whether the call goes to the
// detour. Lives for the duration of the call: while it lives, the thread is
// "inside the detour" of its point.
class DetourCall {
 public:
  explicit DetourCall(HookPoint* point) {
    if (point->active.load(std::memory_order_acquire))
      Enter(point);
  }
  ~DetourCall() {
    if (record_)
      Leave();
  }
  DetourCall(const DetourCall&) = delete;
  DetourCall& operator=(const DetourCall&) = delete;

  // True when the call must go to the detour.
  explicit operator bool() const { return record_ != nullptr; }
  void* detour() const { return detour_; }

 private:
  void Enter(HookPoint* point);
  void Leave();

  HookRecord* record_ = nullptr;
  void* detour_ = nullptr;
};

}  // namespace hook

#define QUILLON_HOOK_SECTION "quillon_hook_points"

// See the top of this file. `function` is the enclosing function's own name;
// the remaining arguments are its parameters, in order.
#define QUILLON_HOOKABLE(function, ...)                                       \
  __attribute__((section(QUILLON_HOOK_SECTION),                               \
                 used)) static ::hook::HookPoint                              \
  quillon_hook_point(                                                         \
      +[]() -> void* { return reinterpret_cast<void*>(&function); },          \
      #function);                                                             \
  if (::hook::DetourCall quillon_detour_call{&quillon_hook_point})            \
  return reinterpret_cast<decltype(&function)>(quillon_detour_call.detour())( \
      __VA_ARGS__)
