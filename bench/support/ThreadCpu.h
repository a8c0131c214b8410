// The CPU time of the process's threads, each on its own, from
// /proc/self/task/*/stat (user and system time, in clock ticks): a whole
// stack in one process is split by which threads did the work. Empty
// where the system has no such listing.
#pragma once

#include <map>
#include <set>

namespace benchsupport {

class ThreadCpu {
 public:
  // Task id to its CPU seconds so far.
  using Times = std::map<int, double>;
  static Times Now();

  // The whole process's CPU seconds, threads that ended included.
  static double Process();
  // What the threads in `among` used between two readings; it sees only
  // threads alive at the second, so `among` are long-lived ones and the
  // rest of the process is Process()'s difference less this.
  static double Of(const Times& before, const Times& after, const std::set<int>& among);
};

}  // namespace benchsupport
