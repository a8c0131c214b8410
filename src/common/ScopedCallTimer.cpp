/*
 * Collects a trace line in pieces and writes it with the elapsed time when the scope ends.
 * Listening is sampled at construction and Append follows that sample, so a line begun unheard
 * stays empty. The destructor asks again before writing.
 */
#include "common/ScopedCallTimer.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/DeveloperTrace.h"

namespace dromel {
namespace {

bool TraceListens() { return TraceSiteEnabled(MZT_INFO, kTraceLevelInfo); }

// Appends the formatted text to `line`.
DROMEL_PRINTF(2, 0) void AppendFormatted(std::string& line, const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  // This pass only measures; it uses up its va_list, so it gets the copy and args stays fresh for
  // the second pass.
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0) throw std::runtime_error("formatting failed");
  const size_t old = line.size();
  // The extra char holds vsnprintf's terminating zero and is trimmed below: adding "abc" to 10
  // chars resizes to 14, then 13.
  line.resize(old + static_cast<size_t>(n) + 1);
  std::vsnprintf(line.data() + old, static_cast<size_t>(n) + 1, format, args);
  line.resize(old + static_cast<size_t>(n));
}

}  // namespace

ScopedCallTimer::ScopedCallTimer(const char* format, ...) : listened_(TraceListens()) {
  if (listened_) {
    va_list args;
    va_start(args, format);
    try {
      AppendFormatted(line_, format, args);
    } catch (...) {
      va_end(args);
      throw;
    }
    va_end(args);
  }
  // Started last, so formatting the line is not timed.
  start_ = std::chrono::steady_clock::now();
}

void ScopedCallTimer::Append(const char* format, ...) {
  if (!listened_) return;
  va_list args;
  va_start(args, format);
  try {
    AppendFormatted(line_, format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

std::string ScopedCallTimer::Line(float elapsedMs) const {
  char duration[48];
  std::snprintf(duration, sizeof(duration), ", executed in %.3f ms", static_cast<double>(elapsedMs));
  return line_ + duration;
}

ScopedCallTimer::~ScopedCallTimer() {
  // An exception leaving a destructor would end the process.
  try {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    // 1234567 ns becomes about 1.2346 and prints as 1.235 ms.
    const float ms = static_cast<float>(elapsed) / 1000000.0f;
    if (listened_ && TraceListens()) {
      const std::string line = Line(ms);
      TRACE_INFO("%s", line);
    }
  } catch (...) {
  }
}

}  // namespace dromel
