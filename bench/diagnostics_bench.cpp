// What a developer-trace site costs while no controller listens, and what one
// always-on line costs, each against a baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"

namespace {

void BM_BaselineLoop(benchmark::State& state) {
  unsigned value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(++value);
  }
}
BENCHMARK(BM_BaselineLoop);

void BM_DisabledTraceSite(benchmark::State& state) {
  unsigned value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(++value);
    TRACE_INFO("disabled site", value, "text");
  }
}
BENCHMARK(BM_DisabledTraceSite);

void BM_BaselineFormat(benchmark::State& state) {
  char buffer[dromel::kAlwaysOnMessageBytes];
  for (auto _ : state) {
    std::snprintf(buffer, sizeof(buffer), "%s: failed with %d", dromel::kTagWia, 5);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_BaselineFormat);

// Nobody listens: the line is formatted (as the log always does) and dropped.
void BM_AlwaysOnLineUnheard(benchmark::State& state) {
  for (auto _ : state) dromel::WriteAlwaysOnLog(dromel::kLogFailure, "%s: failed with %d", dromel::kTagWia, 5);
}
BENCHMARK(BM_AlwaysOnLineUnheard);

}  // namespace

BENCHMARK_MAIN();
