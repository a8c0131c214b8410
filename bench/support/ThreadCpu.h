// The process's CPU time, threads that ended included: the whole stack runs
// in one process, so a benchmark takes what it can time alone (the
// service's own work, a memcpy) out of it.
#pragma once

namespace benchsupport {

class ThreadCpu {
 public:
  // CPU seconds the process has used so far.
  static double Process();
};

}  // namespace benchsupport
