// The process entry points of the engine and the application object.
//
// Every process of the program runs the same executable. At start, the
// program calls CefExecuteProcess: in an engine sub-process it runs that
// process's work to its end and returns its exit code (0 or more); in the
// browser process it returns -1 at once, and the program goes on with
// CefInitialize, a message loop, and CefShutdown.
//
// Message loops (browser process). The UI thread is the thread that called
// CefInitialize, unless CefSettings.multi_threaded_message_loop is set:
// - default: CefRunMessageLoop runs the loop until CefQuitMessageLoop;
// - the program's own loop calls CefDoMessageLoopWork often enough, or, with
//   CefSettings.external_message_pump, whenever
//   CefBrowserProcessHandler::OnScheduleMessagePumpWork asks for it;
// - multi_threaded_message_loop: the engine runs its own UI thread; the
//   program's thread runs its own loop and reaches the UI thread by posting
//   tasks. CefRunMessageLoop and CefDoMessageLoopWork must not be called.
//
// Threads: CefExecuteProcess, CefInitialize and CefShutdown on the process's
// main thread; CefShutdown after every browser has closed.

#ifndef QUILLON_CEF_INCLUDE_CEF_APP_H_
#define QUILLON_CEF_INCLUDE_CEF_APP_H_

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_command_line.h"
#include "cef_frame.h"
#include "cef_load_handler.h"
#include "cef_print_handler.h"
#include "cef_render_process_handler.h"
#include "cef_resource_bundle_handler.h"
#include "cef_scheme.h"
#include "cef_task.h"
#include "cef_values.h"
#include "internal/cef_types_wrappers.h"

// A pointer the callee may use only during the call.
template <class T>
using CefRawPtr = T*;

// Browser-process callbacks of the application.
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  // UI thread, once the engine is running (after CefInitialize returned).
  virtual void OnContextInitialized() {}
  // UI thread (or the process launcher's), before a sub-process starts: add
  // switches to its |command_line|.
  virtual void OnBeforeChildProcessLaunch(
      CefRefPtr<CefCommandLine> command_line) {}
  // UI thread, before the renderer host starts: |extra_info| reaches its
  // OnRenderThreadCreated.
  virtual void OnRenderProcessThreadCreated(
      CefRefPtr<CefListValue> extra_info) {}
  virtual CefRefPtr<CefPrintHandler> GetPrintHandler() { return nullptr; }
  // With CefSettings.external_message_pump: call CefDoMessageLoopWork on the
  // UI thread in |delay_ms| (0 or less: as soon as possible). Called on any
  // thread; a later request replaces an earlier one.
  virtual void OnScheduleMessagePumpWork(int64 delay_ms) {}
};

class CefApp : public virtual CefBaseRefCounted {
 public:
  // Main thread, during CefInitialize (browser process) or CefExecuteProcess
  // (sub-processes): change the process's command line before the engine
  // reads it. |process_type| is empty in the browser process.
  virtual void OnBeforeCommandLineProcessing(
      const CefString& process_type,
      CefRefPtr<CefCommandLine> command_line) {}
  // Main thread, in every process: register custom schemes.
  virtual void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) {}
  // The program's strings and resources for the engine (null: the engine's
  // own). Asked from the UI thread whenever the engine needs one.
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() {
    return nullptr;
  }
};

// Runs an engine sub-process to its end and returns its exit code, or -1 in
// the browser process. |windows_sandbox_info| is unused here (pass null).
int CefExecuteProcess(const CefMainArgs& args,
                      CefRefPtr<CefApp> application,
                      void* windows_sandbox_info);

// Starts the engine in the browser process. False when it cannot start (or
// runs already). Main thread.
bool CefInitialize(const CefMainArgs& args,
                   const CefSettings& settings,
                   CefRefPtr<CefApp> application,
                   void* windows_sandbox_info);

// Stops the engine: the UI, IO and FILE threads end, pending tasks are
// dropped. Main thread (the one that called CefInitialize).
void CefShutdown();

// Runs due engine work once and returns. UI thread.
void CefDoMessageLoopWork();

// Runs the UI thread's message loop until CefQuitMessageLoop. UI thread.
void CefRunMessageLoop();

// Ends CefRunMessageLoop. UI thread (from another thread: posts itself).
void CefQuitMessageLoop();

// Lets the engine know the program runs a modal loop (a menu) of its own.
void CefSetOSModalLoop(bool osModalLoop);

// Declares the process DPI-aware; call before any window is made.
void CefEnableHighDPISupport();

#endif  // QUILLON_CEF_INCLUDE_CEF_APP_H_
