#include "browser/main_message_loop_external_pump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace client {
namespace {

// The pump's planning rules, with the timer and the message replaced by a log.
class RecordingPump : public MainMessageLoopExternalPump {
 public:
  int RunLoop() override { return 0; }
  void QuitLoop() override {}
  void PostMainTask(CefRefPtr<CefTask>) override {}
  bool OnMainThread() override { return true; }
  void SetModelessDialog(HWND) override {}

  void RequestPumpWork(int64_t delay_ms) override {
    log.push_back("request " + std::to_string(delay_ms));
  }
  void SetPumpTimer(int64_t delay_ms) override {
    armed = true;
    log.push_back("timer " + std::to_string(delay_ms));
  }
  void KillPumpTimer() override {
    if (armed)
      log.push_back("kill");
    armed = false;
  }
  bool TimerArmed() const override { return armed; }

  using MainMessageLoopExternalPump::PlanPumpWork;
  using MainMessageLoopExternalPump::TimerFired;

  bool armed = false;
  std::vector<std::string> log;
};

TEST(ExternalPumpTest, PlansSlicesByTheRequestedDelay) {
  RecordingPump pump;
  EXPECT_EQ(MainMessageLoopExternalPump::Get(), &pump);

  // Delay 0: one slice at once, then the idle timer is asked for.
  pump.PlanPumpWork(0);
  EXPECT_EQ(pump.log, (std::vector<std::string>{"request 2147483647"}));

  // A long delay waits at most 33 ms.
  pump.log.clear();
  pump.PlanPumpWork(1000);
  EXPECT_EQ(pump.log, (std::vector<std::string>{"timer 33"}));
  // A short one is kept as asked, replacing the armed timer.
  pump.log.clear();
  pump.PlanPumpWork(5);
  EXPECT_EQ(pump.log, (std::vector<std::string>{"kill", "timer 5"}));
  // The placeholder leaves a pending timer alone...
  pump.log.clear();
  pump.PlanPumpWork(2147483647);
  EXPECT_TRUE(pump.log.empty());
  // ...and, with none pending, arms the 33 ms idle timer.
  pump.TimerFired();
  EXPECT_EQ(pump.log, (std::vector<std::string>{"kill", "request 2147483647"}));
  pump.log.clear();
  pump.PlanPumpWork(2147483647);
  EXPECT_EQ(pump.log, (std::vector<std::string>{"timer 33"}));
  // A negative delay is work now.
  pump.log.clear();
  pump.PlanPumpWork(-5);
  EXPECT_EQ(pump.log, (std::vector<std::string>{"kill", "request 2147483647"}));
}

}  // namespace
}  // namespace client
