// The Windows layer's message paths: a cross-process WM_COPYDATA command of
// the player's size (8224 bytes) answered by another process, and message
// dispatch on one thread.
//
// Run under a display: scripts/xvfb-run-free build/bench/win32_bench
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "windows.h"

// The C runtime's environment, which posix_spawn passes on so the peer sees the same display as
// this process.
extern char** environ;

namespace {

// Starts WIN32_TEST_PEER with a window title that carries this process's pid, so parallel runs do
// not find each other's peer. It then times synchronous WM_COPYDATA round trips of range(0) bytes
// to the peer's window, and kills and reaps the peer on every path after a successful spawn.
void CrossProcessCopyData(benchmark::State& state) {
  std::string title = "quillon bench peer " + std::to_string(getpid());
  std::string peer = WIN32_TEST_PEER;
  char* argv[] = {const_cast<char*>(peer.c_str()), const_cast<char*>(title.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, peer.c_str(), nullptr, nullptr, argv, environ) != 0) {
    state.SkipWithError("cannot start the peer");
    return;
  }
  std::wstring wide(title.begin(), title.end());
  HWND target = nullptr;
  // Polls up to 500 times, 10 ms apart: about five seconds for the peer to create its window.
  for (int i = 0; i < 500 && !target; ++i) {
    target = FindWindowW(nullptr, wide.c_str());
    if (!target)
      Sleep(10);
  }
  if (!target) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    state.SkipWithError("the peer's window never appeared (no display?)");
    return;
  }
  std::vector<unsigned char> payload(static_cast<size_t>(state.range(0)), 0x5A);
  COPYDATASTRUCT cds{0, static_cast<DWORD>(payload.size()), payload.data()};
  for (auto _ : state) {
    LRESULT r = SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}
// Real time, since most of each send's cost is spent in the peer process and would not show in
// this thread's CPU time.
BENCHMARK(CrossProcessCopyData)->Arg(8224)->Arg(65536)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Answers WM_USER with wparam + 1 (2 for the benchmarks' wparam of 1), so every dispatch does a
// little real work and returns a value.
LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER)
    return static_cast<LRESULT>(wparam + 1);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND MessageWindow() {
  // A static local: the class and the message-only window are created once, on first use, and
  // shared by both same-thread benchmarks.
  static HWND hwnd = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = L"BenchCounting";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"BenchCounting", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           nullptr, nullptr);
  }();
  return hwnd;
}

// Post, retrieve and dispatch on the same thread: the main loop's path.
void SameThreadPostDispatch(benchmark::State& state) {
  HWND hwnd = MessageWindow();
  MSG msg;
  for (auto _ : state) {
    PostMessageW(hwnd, WM_USER, 1, 0);
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    benchmark::DoNotOptimize(DispatchMessageW(&msg));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SameThreadPostDispatch);

// SendMessageW to a window of the calling thread: a direct call.
void SameThreadSend(benchmark::State& state) {
  HWND hwnd = MessageWindow();
  for (auto _ : state)
    benchmark::DoNotOptimize(SendMessageW(hwnd, WM_USER, 1, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SameThreadSend);

}  // namespace

BENCHMARK_MAIN();
