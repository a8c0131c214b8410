// Reads what the driver's diagnostics wrote: the developer trace and the
// always-on log. Only the native platform layer can observe them; under
// Windows the tests that need it skip.
#pragma once

#include <string>
#include <vector>

#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"

#if !defined(_WIN32)
#include "qor/session.h"
#endif

namespace testsupport {

// One always-on event reduced to the two fields the tests compare. An event without a "Class"
// field gives logClass -1, and one without a "Message" field gives an empty message.
struct LogLine {
  int logClass;
  std::string message;
};

#if !defined(_WIN32)
inline constexpr bool kCanObserveTraces = true;

// The default is the lowest level at which the tests see lines arrive: at level 1 the log writes
// nothing.
inline void EnableAlwaysOnLog(UCHAR level = 2) {
  qorplat::QorEnableEventProvider(dromel::kAlwaysOnProviderGuid, level, 0);
}
inline void DisableAlwaysOnLog() { qorplat::QorDisableEventProvider(dromel::kAlwaysOnProviderGuid); }
// Takes the pending events out of the platform layer, so a second call returns only what was
// written since. Events of other providers are dropped here and cannot be fetched afterwards.
inline std::vector<LogLine> TakeLogLines() {
  std::vector<LogLine> lines;
  for (const auto& e : qorplat::QorTakeEvents()) {
    if (!IsEqualGUID(e.provider, dromel::kAlwaysOnProviderGuid)) continue;
    const auto* cls = e.Field("Class");
    const auto* msg = e.Field("Message");
    lines.push_back({cls ? static_cast<int>(cls->AsInt()) : -1, msg ? msg->bytes : std::string()});
  }
  return lines;
}
inline void EnableDeveloperTrace(UCHAR level, ULONG flags) {
  qorplat::QorEnableTraceProvider(dromel::kTraceControlGuid, level, flags);
}
inline void DisableDeveloperTrace() { qorplat::QorDisableTraceProvider(dromel::kTraceControlGuid); }
inline std::vector<qorplat::TraceMessageRecord> TakeTraceRecords() { return qorplat::QorTakeTraceMessages(); }
#else
inline constexpr bool kCanObserveTraces = false;
#endif

}  // namespace testsupport

// GTEST_SKIP returns from the function it stands in, so use this directly in a void test body or
// SetUp, not in a helper whose caller would carry on.
#define SKIP_WITHOUT_TRACE_OBSERVATION()                                                   \
  do {                                                                                     \
    if (!::testsupport::kCanObserveTraces)                                                 \
      GTEST_SKIP() << "event tracing records nothing readable on this platform";           \
  } while (0)
