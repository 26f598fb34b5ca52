// The renderer's performance-test functions: "GetPerfTests", "RunPerfTest" and
// "PerfTestReturnValue" on the global object of every script context, so that a page can time
// the engine's script-value operations.
//
// Threads: renderer main thread (TID_RENDERER) only; the timed operations run inside the page's
// script call, with the page's context entered.
#pragma once

#include <cstddef>

#include "renderer/client_app_renderer.h"

namespace client {
namespace performance_test {

// Runs one operation `iterations` times and gives the elapsed time in milliseconds, read from the
// engine's clock (CefTimeNow). Objects the operation needs are made before the first reading.
// Operations on a context use the current one (CefV8Context::GetCurrentContext); without one
// they run nothing and give -1 (a page's call always has its context entered).
typedef int64 (*PerfTestFunc)(uint32 iterations);

struct PerfTest {
  const char* name;
  PerfTestFunc func;
  uint32 iterations;
};

// The table in the order "GetPerfTests" reports it.
extern const PerfTest kPerfTests[];
extern const size_t kPerfTestsCount;

// Creates the renderer delegate that installs the functions in every new context.
void CreateDelegates(ClientAppRenderer::DelegateSet& delegates);

}  // namespace performance_test
}  // namespace client
