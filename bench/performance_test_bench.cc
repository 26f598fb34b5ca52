// The renderer's 22 timed script-value operations ("RunPerfTest"), each reported as time per
// operation ("per_op"), next to the milliseconds that the operation's own clock readings give
// for one run of its table count ("own_ms").
//
// The operations run in one script context of this process, entered for the whole run, as a
// page's call would have it. Its page answers evaluations at once, in-process: V8ContextEval
// here is the renderer host's own cost of an evaluation (encode, decode, bookkeeping) without
// the round trip to Chromium.

#include <string>

#include <benchmark/benchmark.h>

#include "builtin_pages/performance_test.h"
#include "cef_parser.h"
#include "platform/cef/engine/v8_impl.h"

namespace {

using client::performance_test::kPerfTests;
using client::performance_test::kPerfTestsCount;
using client::performance_test::PerfTest;

class InstantPage : public cef_internal::PageBridge {
 public:
  InstantPage() : undefined_(CefParseJSON("{\"t\":\"undefined\"}", JSON_PARSER_RFC)) {}

  bool CallPageFunction(cef_internal::V8ContextImpl* context, CefRefPtr<CefValue> function,
                        CefRefPtr<CefValue> receiver, CefRefPtr<CefListValue> arguments,
                        CefRefPtr<CefValue>* result,
                        cef_internal::V8ExceptionData* exception) override {
    *result = undefined_;
    return true;
  }
  bool EvalInPage(cef_internal::V8ContextImpl* context, const CefString& code,
                  const CefString& script_url, int start_line, CefRefPtr<CefValue>* result,
                  cef_internal::V8ExceptionData* exception) override {
    *result = undefined_;
    return true;
  }
  void GlobalChanged(cef_internal::V8ContextImpl* context, const CefString& name,
                     CefRefPtr<CefValue> value, int attributes) override {}

 private:
  CefRefPtr<CefValue> undefined_;
};

void RunPerfTest(benchmark::State& state, const PerfTest* test) {
  int64 own_ms = 0;
  for (auto _ : state) {
    int64 elapsed = test->func(test->iterations);
    if (elapsed < 0) {
      state.SkipWithError("no script context");
      return;
    }
    own_ms += elapsed;
  }
  state.counters["per_op"] = benchmark::Counter(
      test->iterations,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["own_ms"] = benchmark::Counter(static_cast<double>(own_ms),
                                                benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  InstantPage page;
  CefRefPtr<cef_internal::V8ContextImpl> context =
      new cef_internal::V8ContextImpl(1, nullptr, nullptr, &page);
  context->Enter();
  for (size_t i = 0; i < kPerfTestsCount; ++i) {
    benchmark::RegisterBenchmark((std::string("PerfTest/") + kPerfTests[i].name).c_str(),
                                 RunPerfTest, &kPerfTests[i])
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  context->Exit();
  context->Invalidate();
  return 0;
}
