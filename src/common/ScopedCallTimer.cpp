#include "common/ScopedCallTimer.h"

#include <cstdarg>
#include <cstdio>
#include <iomanip>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/DeveloperTrace.h"

namespace dromel {
namespace {

DROMEL_PRINTF(1, 0) std::string Format(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0) throw std::runtime_error("formatting failed");
  std::vector<char> text(static_cast<size_t>(n) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return std::string(text.data(), static_cast<size_t>(n));
}

}  // namespace

ScopedCallTimer::ScopedCallTimer(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    line_ << Format(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  start_ = std::chrono::steady_clock::now();
}

void ScopedCallTimer::Append(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    line_ << Format(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

std::string ScopedCallTimer::Line(float elapsedMs) const {
  std::ostringstream out;
  out << line_.str() << ", executed in " << std::fixed << std::setprecision(3) << elapsedMs << " ms";
  return out.str();
}

ScopedCallTimer::~ScopedCallTimer() {
  try {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    const float ms = static_cast<float>(elapsed) / 1000000.0f;
    if (TraceSiteEnabled(MZT_INFO, kTraceLevelInfo)) {
      const std::string line = Line(ms);
      TRACE_INFO("%s", line);
    }
  } catch (...) {
  }
}

}  // namespace dromel
