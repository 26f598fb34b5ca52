#include "app/quillon_app.h"

#include <afxdisp.h>
#include <commctrl.h>
#include <signal.h>

#include <cwchar>

#include "app/launch_filter.h"
#include "app/locale_choice.h"
#include "app/termination_signals.h"
#include "browser/client_app_browser.h"
#include "browser/main_context_impl.h"
#include "browser/main_message_loop_external_pump.h"
#include "browser/main_message_loop_multithreaded_win.h"
#include "browser/main_message_loop_std.h"
#include "common/client_app_other.h"
#include "renderer/client_app_renderer.h"

namespace client {
namespace {

// SIGTERM or SIGINT: the first closes the command window, which ends the
// process as the player's destroy command does (the browser is closed
// first, then the loop quits and the tear-down runs); a second quits the
// loop at once, for a browser that does not close. Main thread.
void OnTerminationSignal(int signal_number,
                         int count,
                         LyrCefWnd* command_window,
                         MainMessageLoop* loop) {
  const wchar_t* name = signal_number == SIGINT ? L"SIGINT" : L"SIGTERM";
  wchar_t line[128];
  HWND hwnd = command_window ? command_window->GetSafeHwnd() : nullptr;
  if (count == 1 && hwnd && ::IsWindow(hwnd)) {
    swprintf(line, sizeof(line) / sizeof(line[0]),
             L"signal: %ls, closing as on a destroy command\n", name);
    OutputDebugStringW(line);
    ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return;
  }
  swprintf(line, sizeof(line) / sizeof(line[0]),
           L"signal: %ls, quitting the main loop\n", name);
  OutputDebugStringW(line);
  loop->QuitLoop();
}

}  // namespace

BEGIN_MESSAGE_MAP(CLyrQuillonApp, CWinApp)
END_MESSAGE_MAP()

CLyrQuillonApp::CLyrQuillonApp() {}

CLyrQuillonApp::~CLyrQuillonApp() {
  message_loop.reset();
  command_window.reset();
  app = nullptr;
}

BOOL CLyrQuillonApp::InitInstance() {
  INITCOMMONCONTROLSEX controls;
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  CWinApp::InitInstance();

  if (!AfxOleInit()) {
    AfxMessageBox(IDP_OLE_INIT_FAILED);
    return FALSE;
  }

  AfxEnableControlContainer();
  EnableTaskbarInteraction(FALSE);
  SetRegistryKey(_T("Norvek Pelvaro Player for CEF"));

  // The launch filter, for every thread of the process.
  LookUpSystemCreateProcess();
  NTSTATUS status = LhInstallHook(reinterpret_cast<void*>(system_create_process),
                                  reinterpret_cast<void*>(&CreateProcessFilter), nullptr,
                                  &hook_handle);
  if (status < 0)
    OutputDebugStringW(L"Hook Failed\n");
  ULONG no_threads[1] = {0};
  LhSetExclusiveACL(no_threads, 0, &hook_handle);

  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOALIGNMENTFAULTEXCEPT |
               SEM_NOOPENFILEERRORBOX);

  CefEnableHighDPISupport();
  CefMainArgs main_args(GetModuleHandleW(nullptr));

  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromString(GetCommandLineW());

  const ClientApp::ProcessRole role = ClientApp::DetermineProcessRole(command_line);
  if (role == ClientApp::BrowserProcess)
    app = new ClientAppBrowser();
  else if (role == ClientApp::RendererProcess)
    app = new ClientAppRenderer();
  else
    app = new ClientAppOther();

  // An engine sub-process runs to its end here.
  const int exit_code = CefExecuteProcess(main_args, app, nullptr);
  if (exit_code >= 0) {
    command_line = nullptr;
    return FALSE;
  }

  std::unique_ptr<MainContextImpl> context(new MainContextImpl(command_line, true));

  CefSettings settings;
  context->FillEngineSettings(&settings);
  // The browser process always allows off-screen browsers.
  settings.windowless_rendering_enabled = true;

  const std::wstring locale = ChooseLocale();
  settings.locale = locale;
  settings.accept_language_list = locale;

  if (settings.multi_threaded_message_loop)
    message_loop.reset(new MainMessageLoopMultithreadedWin);
  else if (settings.external_message_pump)
    message_loop.reset(MainMessageLoopExternalPump::Create());
  else
    message_loop.reset(new MainMessageLoopStd);

  context->StartEngine(main_args, settings, app, nullptr);

  if (role == ClientApp::BrowserProcess) {
    command_window.reset(new LyrCefWnd());
    command_window->CreateCommandWindow(m_lpCmdLine);
  }

  // A service manager's stop or a terminal's Ctrl-C ends the process in
  // order, not halfway through.
  TerminationSignals signals;
  LyrCefWnd* window = command_window.get();
  MainMessageLoop* loop = message_loop.get();
  signals.Install(loop, [window, loop](int signal_number, int count) {
    OnTerminationSignal(signal_number, count, window, loop);
  });

  message_loop->RunLoop();
  signals.Uninstall();

  command_window.reset();

  LhUninstallAllHooks();
  LhUninstallHook(&hook_handle);
  LhWaitForPendingRemovals();

  message_loop.reset();

  context->StopEngine();
  context.reset();

  command_line = nullptr;
  return FALSE;
}

int CLyrQuillonApp::ExitInstance() {
  AfxOleTerm(FALSE);
  return CWinApp::ExitInstance();
}

}  // namespace client
