// A benchmark with a goal times its work and, in the same process and run,
// its baseline, and reports beside Google Benchmark's own figures:
//   ratio    the measured figure over its baseline, as the goal states it
//   vs_goal  the ratio against the goal's bound, scaled so that 1.0 or less
//            means the goal is met
// The goal's text is the benchmark's label, which scripts/bench.sh prints
// beside them. Nothing here judges: a goal missed is a figure, not a failure.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace benchsupport {

class Goal {
 public:
  // The work takes at most `times` the baseline's time (ratio: work over baseline).
  static constexpr Goal TimeAtMost(double times) { return Goal(Kind::TimeAtMost, times); }
  // The work moves at least `share` of the baseline's bytes per second
  // (ratio: work's rate over the baseline's).
  static constexpr Goal RateAtLeast(double share) { return Goal(Kind::RateAtLeast, share); }

  // The ratio as the goal states it, from the seconds each took per iteration.
  double Ratio(double workSeconds, double baselineSeconds) const;
  double VsGoal(double ratio) const;
  std::string Text() const;

 private:
  enum class Kind { TimeAtMost, RateAtLeast };
  constexpr Goal(Kind kind, double bound) : kind_(kind), bound_(bound) {}
  Kind kind_;
  double bound_;
};

// What the work and its baseline took over the same iterations.
struct BlockTimes {
  // A block ends after this many iterations or once it has run this long.
  static constexpr std::int64_t kIterations = 32;
  static constexpr std::chrono::milliseconds kLongest{20};

  std::chrono::duration<double> work{0};
  std::chrono::duration<double> baseline{0};
  std::int64_t iterations = 0;
};

// Sets the counters and the label from the time per iteration of each, and
// the two times themselves (work_us, baseline_us) for the table.
void ReportAgainst(benchmark::State& state, const Goal& goal, const BlockTimes& times);

// Runs `work` (returning false when the iteration failed, which ends the
// benchmark with an error) under Google Benchmark's loop and `baseline` as
// many times, and reports the one against the other. The two take turns in
// blocks, the baseline's outside Google Benchmark's timing, so that both
// meet the same load on a shared machine.
template <class Work, class Baseline>
void RunAgainstBaseline(benchmark::State& state, const Goal& goal, Work&& work, Baseline&& baseline) {
  using Clock = std::chrono::steady_clock;
  BlockTimes times;
  std::int64_t inBlock = 0;
  auto blockStart = Clock::now();
  const auto runBaseline = [&] {
    times.work += Clock::now() - blockStart;
    const auto baselineStart = Clock::now();
    for (std::int64_t i = 0; i < inBlock; ++i) baseline();
    times.baseline += Clock::now() - baselineStart;
    times.iterations += inBlock;
    inBlock = 0;
  };
  for (auto _ : state) {
    if (!work()) {
      state.SkipWithError("an iteration of the work failed");
      return;
    }
    if (++inBlock < BlockTimes::kIterations && Clock::now() - blockStart < BlockTimes::kLongest) continue;
    state.PauseTiming();
    runBaseline();
    state.ResumeTiming();
    blockStart = Clock::now();
  }
  if (inBlock > 0) runBaseline();
  ReportAgainst(state, goal, times);
}

}  // namespace benchsupport
