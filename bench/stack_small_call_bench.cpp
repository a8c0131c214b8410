// One small call through the whole stack, the kind a scanning application
// makes hundreds of before it scans: the host peer dispatches
// IWiaItem::GetItemType on the flatbed's root item and waits for the reply.
//
// The baseline is a ring of bare thread hand-offs as long as the call's
// road. Counting the threads a call changes on:
//   1. the benchmark's thread, as the engine's, delivers the BEGIN, DATA and
//      END packets through the data-arrival callback; the dispatcher queues
//      them for a request worker;
//   2. the request worker runs the protocol, the executor, the handler
//      (unmarshal and the WIA call, in-process here) and writes the reply
//      through the engine, whose observer queues the packets for the host
//      peer's reader thread;
//   3. the reader assembles the reply and wakes the waiting caller.
// The executor answers on the worker that ran the call, so no reply worker
// is on this road (the reply queue carries only the host's answers to the
// driver's own requests): three hand-offs.
#include <benchmark/benchmark.h>

#include <exception>

#include "GoalReport.h"
#include "HopChain.h"
#include "ItemCalls.h"
#include "StackSession.h"
#include "ThreadCpu.h"

namespace {

using benchsupport::Goal;

constexpr std::size_t kHopsOfACall = 3;
constexpr Goal kGoal = Goal::TimeAtMost(1.25);

void BM_SmallCallRoundTrip(benchmark::State& state) {
  try {
    benchsupport::StackSession session;
    benchsupport::HopChain chain(kHopsOfACall);
    const std::uint32_t item = session.RootItem();
    benchsupport::RunAgainstBaseline(
        state, kGoal,
        [&] {
          const auto answer = testbed::items::GetItemType(session.Client(), item);
          return answer.status == 0 && answer.type.has_value();
        },
        [&] { chain.RoundTrip(); });
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_SmallCallRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same call alone, for what it costs the machine: the process's CPU
// time per call over every thread of the stack (cpu_us), which the round
// trip's own figures cannot show beside a baseline that runs in the same
// process.
void BM_SmallCallCpu(benchmark::State& state) {
  try {
    benchsupport::StackSession session;
    const std::uint32_t item = session.RootItem();
    const double start = benchsupport::ThreadCpu::Process();
    for (auto _ : state) {
      const auto answer = testbed::items::GetItemType(session.Client(), item);
      if (answer.status != 0 || !answer.type) {
        state.SkipWithError("an iteration of the work failed");
        return;
      }
    }
    const double calls = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    state.counters["cpu_us"] = (benchsupport::ThreadCpu::Process() - start) / calls * 1e6;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_SmallCallCpu)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
