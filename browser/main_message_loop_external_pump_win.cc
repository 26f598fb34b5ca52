#include "browser/main_message_loop_external_pump.h"

#include "cef_app.h"
#include "shared/window_user_data.h"

namespace client {
namespace {

// Message sent to get an additional time slice for pumping (processing) the
// engine's work.
const UINT MSG_PUMP_WORK = WM_USER + 1;
const wchar_t kPumpWindowClass[] = L"CEFMainTargetHWND";

class MainMessageLoopExternalPumpWin : public MainMessageLoopExternalPump {
 public:
  MainMessageLoopExternalPumpWin();
  ~MainMessageLoopExternalPumpWin() override;

  // Tasks go to the engine's UI thread, which is this one, as with the
  // engine-run loop; the engine routes dialog messages itself.
  int RunLoop() override;
  void QuitLoop() override;
  void PostMainTask(CefRefPtr<CefTask> task) override { CefPostTask(TID_UI, task); }
  bool OnMainThread() override { return CefCurrentlyOn(TID_UI); }
  void SetModelessDialog(HWND hwnd) override {}

  void RequestPumpWork(int64_t delay_ms) override;
  void SetPumpTimer(int64_t delay_ms) override;
  void KillPumpTimer() override;
  bool TimerArmed() const override { return timer_pending; }

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  bool timer_pending = false;
  HWND pump_window = nullptr;
};

MainMessageLoopExternalPumpWin::MainMessageLoopExternalPumpWin() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.lpszClassName = kPumpWindowClass;
  RegisterClassW(&wc);
  pump_window = CreateWindowW(kPumpWindowClass, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                              HWND_MESSAGE, nullptr, instance, nullptr);
  SetUserDataPtr(pump_window, this);
}

MainMessageLoopExternalPumpWin::~MainMessageLoopExternalPumpWin() {
  KillPumpTimer();
  if (pump_window)
    DestroyWindow(pump_window);
  pump_window = nullptr;
}

int MainMessageLoopExternalPumpWin::RunLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  KillPumpTimer();
  // Let the engine finish its pending work: about half a second.
  for (int i = 0; i < 10; ++i) {
    CefDoMessageLoopWork();
    Sleep(50);
  }
  return 0;
}

void MainMessageLoopExternalPumpWin::QuitLoop() {
  // A quit message to the calling thread, which is the main thread.
  PostMessageW(nullptr, WM_QUIT, 0, 0);
}

void MainMessageLoopExternalPumpWin::RequestPumpWork(int64_t delay_ms) {
  // Safe from any thread: only a message is posted.
  PostMessageW(pump_window, MSG_PUMP_WORK, 0,
               static_cast<LPARAM>(static_cast<int32_t>(delay_ms)));
}

void MainMessageLoopExternalPumpWin::SetPumpTimer(int64_t delay_ms) {
  timer_pending = true;
  SetTimer(pump_window, 1, static_cast<UINT>(delay_ms), nullptr);
}

void MainMessageLoopExternalPumpWin::KillPumpTimer() {
  if (timer_pending) {
    KillTimer(pump_window, 1);
    timer_pending = false;
  }
}

LRESULT CALLBACK MainMessageLoopExternalPumpWin::WndProc(HWND hwnd, UINT msg, WPARAM wparam,
                                                         LPARAM lparam) {
  auto* self = GetUserDataPtr<MainMessageLoopExternalPumpWin*>(hwnd);
  if (self) {
    if (msg == MSG_PUMP_WORK)
      self->PlanPumpWork(static_cast<int64_t>(static_cast<int32_t>(lparam)));
    else if (msg == WM_TIMER)
      self->TimerFired();
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

MainMessageLoopExternalPump* MainMessageLoopExternalPump::Create() {
  return new MainMessageLoopExternalPumpWin();
}

}  // namespace client
