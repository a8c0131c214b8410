#include "ThreadCpu.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <ctime>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace benchsupport {

ThreadCpu::Times ThreadCpu::Now() {
  Times times;
#if defined(__linux__)
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;  // the thread ended meanwhile
    // The name in parentheses may hold spaces: the fields count from after it.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // State is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system)) continue;
    times[std::stoi(task.path().filename().string())] = static_cast<double>(user + system) / tick;
  }
#endif
  return times;
}

double ThreadCpu::Process() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double ThreadCpu::Of(const Times& before, const Times& after, const std::set<int>& among) {
  double seconds = 0;
  for (const auto& [thread, now] : after) {
    if (among.count(thread) == 0) continue;
    const auto then = before.find(thread);
    seconds += now - (then == before.end() ? 0.0 : then->second);
  }
  return seconds;
}

}  // namespace benchsupport
