// The engine's process-wide state in the browser process (CefInitialize to
// CefShutdown), and the role decision of CefExecuteProcess.

#ifndef QUILLON_CEF_ENGINE_CONTEXT_H_
#define QUILLON_CEF_ENGINE_CONTEXT_H_

#include <chrono>
#include <deque>
#include <functional>

#include "cef_app.h"
#include "cef_command_line.h"
#include "renderer_host.h"

namespace cef_internal {

// True between a successful CefInitialize and CefShutdown. Any thread.
bool ContextRunning();

// The application object given to CefInitialize (null when none). Any
// thread.
CefRefPtr<CefApp> GetApp();

// The renderer host connection, once started; null when it is not running.
// UI thread. Browsers use it for process messages.
RendererConnection* GetRendererConnection();

// Whether CefInitialize starts the renderer host (the same executable with
// --type=renderer). By default (kAuto) it does with a real back end (the
// product's Chromium) and not with the fake back end (UseFakeBackend()): a
// test program started again with --type=renderer would run its tests
// instead of a renderer host, so a test on a real back end says kNever. A
// process that has a "type" switch itself never starts one.
enum class RendererLaunch { kAuto, kAlways, kNever };
void SetLaunchRendererHost(RendererLaunch launch);
// Shorthand: kAlways / kNever.
void SetLaunchRendererHost(bool launch);

// What CefExecuteProcess does with |command_line|: -1 for the browser
// process (no "type" switch), the renderer host's exit code for
// "--type=renderer", 0 at once for any other type.
int ExecuteProcess(CefRefPtr<CefCommandLine> command_line,
                   CefRefPtr<CefApp> application);

// Runs the renderer host; by default RunRendererHost with the application's
// render-process handler. Tests replace it.
using RendererHostRunner =
    std::function<int(CefRefPtr<CefCommandLine>, CefRefPtr<CefApp>)>;
void SetRendererHostRunner(RendererHostRunner runner);

// Whether a renderer host that died may be started again: at most
// |max_restarts| restarts within any |window|, so a host that dies as soon
// as it starts is not started for ever. Not thread-safe.
class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;
  RestartBudget(int max_restarts, Clock::duration window);
  // A host died at |now|: true when a new one may start (counted then).
  bool TakeRestart(Clock::time_point now);
  int max_restarts() const { return max_restarts_; }
  Clock::duration window() const { return window_; }

 private:
  int max_restarts_;
  Clock::duration window_;
  std::deque<Clock::time_point> restarts_;
};

// The restart limit of the renderer host from the next CefInitialize on
// (by default 3 within 60 s). Any thread.
void SetRendererHostRestartLimit(int max_restarts,
                                 std::chrono::steady_clock::duration window);
// True once the renderer host died more often than the limit allows: no
// renderer host runs until the engine starts again. UI thread.
bool RendererHostGivenUp();

// The page messages' side of a renderer host restart (UI thread):
// documents announced to a renderer host that died are unknown to the one
// that replaced it, so their messages are answered as if there were none.
// The page relay notes each document it announces to the current host and
// each it releases.
void NoteRendererContext(int64 context, bool announced);
bool RendererKnowsContext(int64 context);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_CONTEXT_H_
