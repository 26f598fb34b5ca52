// Cost of engine task posting across threads: one-way throughput to a worker
// thread and to the UI thread (whose tasks travel through its Windows message
// loop), and the round trip of a task that answers back.
//
// The engine runs with multi_threaded_message_loop so the UI thread is the
// engine's own and the benchmark thread is a plain poster.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "cef_app.h"
#include "cef_task.h"
#include "backend/fake/use_fake_backend.h"
#include "context.h"

namespace {

// Waits until |count| reaches |target|.
void WaitFor(std::atomic<int64_t>& count, int64_t target) {
  while (count.load(std::memory_order_acquire) < target)
    std::this_thread::yield();
}

void PostBurst(benchmark::State& state, CefThreadId target) {
  const int64_t burst = state.range(0);
  std::atomic<int64_t> ran{0};
  for (auto _ : state) {
    const int64_t goal = ran.load() + burst;
    for (int64_t i = 0; i < burst; ++i) {
      CefPostTask(target, CefCreateClosureTask([&ran] {
                    ran.fetch_add(1, std::memory_order_release);
                  }));
    }
    WaitFor(ran, goal);
  }
  state.SetItemsProcessed(state.iterations() * burst);
}

void BM_PostBurstToIo(benchmark::State& state) {
  PostBurst(state, TID_IO);
}
BENCHMARK(BM_PostBurstToIo)->Arg(1)->Arg(100)->UseRealTime();

void BM_PostBurstToUi(benchmark::State& state) {
  PostBurst(state, TID_UI);
}
BENCHMARK(BM_PostBurstToUi)->Arg(1)->Arg(100)->UseRealTime();

// A task on IO that posts its answer to UI, which wakes the poster.
void BM_RoundTripIoToUi(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int64_t answered = 0;
  for (auto _ : state) {
    const int64_t goal = answered + 1;
    CefPostTask(TID_IO, CefCreateClosureTask([&] {
                  CefPostTask(TID_UI, CefCreateClosureTask([&] {
                                std::lock_guard<std::mutex> lock(m);
                                answered++;
                                cv.notify_one();
                              }));
                }));
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return answered >= goal; });
  }
}
BENCHMARK(BM_RoundTripIoToUi)->UseRealTime();

// Delayed tasks of zero delay interleaved with immediate ones, to the UI.
void BM_DelayedZeroToUi(benchmark::State& state) {
  std::atomic<int64_t> ran{0};
  for (auto _ : state) {
    const int64_t goal = ran.load() + 2;
    CefPostDelayedTask(TID_UI, CefCreateClosureTask([&ran] { ran++; }), 0);
    CefPostTask(TID_UI, CefCreateClosureTask([&ran] { ran++; }));
    WaitFor(ran, goal);
  }
}
BENCHMARK(BM_DelayedZeroToUi)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cef_internal::UseFakeBackend();
  cef_internal::SetLaunchRendererHost(false);
  CefSettings settings;
  settings.multi_threaded_message_loop = 1;
  char arg0[] = "cef_task_bench";
  char* args[] = {arg0, nullptr};
  if (!CefInitialize(CefMainArgs(1, args), settings, nullptr, nullptr))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  CefShutdown();
  return 0;
}
