/*
 * Turns summed work and baseline seconds into per-iteration times, a ratio in the goal's terms and
 * a score against its bound.
 */
#include "GoalReport.h"

#include <cstdio>

namespace benchsupport {

double Goal::Ratio(double workSeconds, double baselineSeconds) const {
  if (kind_ == Kind::TimeAtMost) return baselineSeconds > 0 ? workSeconds / baselineSeconds : 0.0;
  // For equal bytes the ratio of rates is the inverse ratio of times: work 10 ms, baseline 9 ms
  // gives 0.9.
  return workSeconds > 0 ? baselineSeconds / workSeconds : 0.0;
}

// Rate goals divide the other way, as higher is better: 0.9 against a bound of 0.8 scores about
// 0.89.
double Goal::VsGoal(double ratio) const {
  if (kind_ == Kind::TimeAtMost) return ratio / bound_;
  // Nothing moved at all is as far from a rate goal as a figure can say.
  return ratio > 0 ? bound_ / ratio : 1e9;
}

std::string Goal::Text() const {
  char text[32];
  std::snprintf(text, sizeof(text), "ratio %s %.2f", kind_ == Kind::TimeAtMost ? "<=" : ">=", bound_);
  return text;
}

void ReportAgainst(benchmark::State& state, const Goal& goal, const BlockTimes& times) {
  // Avoids dividing by zero when no iteration ran.
  const double n = times.iterations > 0 ? static_cast<double>(times.iterations) : 1.0;
  const double workSeconds = times.work.count() / n;
  const double baselineSeconds = times.baseline.count() / n;
  const double ratio = goal.Ratio(workSeconds, baselineSeconds);
  state.counters["ratio"] = ratio;
  state.counters["vs_goal"] = goal.VsGoal(ratio);
  state.counters["work_us"] = workSeconds * 1e6;
  state.counters["baseline_us"] = baselineSeconds * 1e6;
  state.SetLabel("goal " + goal.Text());
}

}  // namespace benchsupport
