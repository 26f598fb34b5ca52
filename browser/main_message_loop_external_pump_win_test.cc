// The program's own Windows loop driving a running engine: the engine asks
// for slices through the browser-process handler, and after the loop ends the
// pump still gives the engine its ten final slices of work.
#include <gtest/gtest.h>

#include <memory>

#include "browser/main_message_loop_external_pump.h"
#include "cef_app.h"
#include "platform/cef/backend/fake/use_fake_backend.h"

namespace client {
namespace {

class PumpApp : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnScheduleMessagePumpWork(int64 delay_ms) override {
    if (MainMessageLoopExternalPump* pump = MainMessageLoopExternalPump::Get())
      pump->RequestPumpWork(delay_ms);
  }

 private:
  IMPLEMENT_REFCOUNTING(PumpApp);
};

// After the quit, a UI task that posts itself again 40 ms later. The final
// slices are 50 ms apart, so each of them runs it once.
struct SliceCounter {
  int runs = 0;
  bool stop = false;
  void Post() {
    CefPostDelayedTask(TID_UI, CefCreateClosureTask([this] {
                         if (stop)
                           return;
                         ++runs;
                         Post();
                       }),
                       40);
  }
};

TEST(ExternalPumpWinTest, EngineWorkRunsInTheLoopAndTenSlicesAfterIt) {
  CefMainArgs args(GetModuleHandleW(nullptr));
  CefSettings settings;
  settings.external_message_pump = true;
  cef_internal::UseFakeBackend();
  CefRefPtr<PumpApp> app(new PumpApp);
  std::unique_ptr<MainMessageLoopExternalPump> pump(MainMessageLoopExternalPump::Create());
  ASSERT_TRUE(CefInitialize(args, settings, app, nullptr));
  {
    int ran_in_loop = 0;
    SliceCounter counter;
    // Work posted before the loop runs inside it, through the pump's slices.
    CefPostTask(TID_UI, CefCreateClosureTask([&] {
                  ++ran_in_loop;
                  CefPostDelayedTask(TID_UI, CefCreateClosureTask([&] {
                                       counter.Post();
                                       pump->QuitLoop();
                                     }),
                                     20);
                }));
    EXPECT_EQ(pump->RunLoop(), 0);
    EXPECT_EQ(ran_in_loop, 1);
    // The first final slice comes at once (the task is not due yet), the
    // other nine run it; a loop slow to see its quit may run it once more.
    EXPECT_GE(counter.runs, 9);
    EXPECT_LE(counter.runs, 11);
    counter.stop = true;
  }
  pump.reset();
  CefShutdown();
}

}  // namespace
}  // namespace client
