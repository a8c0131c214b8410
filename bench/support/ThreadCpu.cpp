/*
 * Divides std::clock's ticks as a double, keeping fractions of seconds.
 */
#include "ThreadCpu.h"

#include <ctime>

namespace benchsupport {

double ThreadCpu::Process() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace benchsupport
