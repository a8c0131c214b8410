// What a trace controller and a trace consumer do on Windows, in process:
// enable the providers the project registers and read what they wrote.
// Only this layer has it; code built for Windows cannot observe its traces.
#pragma once

#include <string>
#include <vector>

#include "evntprov.h"
#include "evntrace.h"

namespace qorplat {

// One record of a classic provider: its message GUID and number, and each
// argument's bytes as the provider passed them.
struct TraceMessageRecord {
  GUID messageGuid{};
  USHORT messageNumber = 0;
  ULONG messageFlags = 0;
  std::vector<std::string> args;
};

// TraceLogging input types the decoder understands.
enum : UCHAR {
  kInTypeAnsiString = 2,
  kInTypeInt32 = 7,
  kInTypeUInt32 = 8,
  kInTypeInt64 = 9,
  kInTypeUInt64 = 10,
};

struct QOR_PLATFORM_CXX EventField {
  std::string name;
  UCHAR inType = 0;
  std::string bytes;  // a text without its terminating zero
  long long AsInt() const;
};

struct QOR_PLATFORM_CXX EventRecord {
  GUID provider{};
  std::string providerName;  // from the provider's traits
  std::string eventName;     // from the event's metadata
  EVENT_DESCRIPTOR descriptor{};
  std::vector<EventField> fields;
  const EventField* Field(const std::string& name) const;
};

// Enabling takes effect at once for a registered provider and at
// registration for one that registers later, as a running session does.
QOR_PLATFORM_CXX void QorEnableTraceProvider(const GUID& controlGuid, UCHAR level, ULONG flags);
QOR_PLATFORM_CXX void QorDisableTraceProvider(const GUID& controlGuid);
QOR_PLATFORM_CXX bool QorIsTraceProviderRegistered(const GUID& controlGuid);
QOR_PLATFORM_CXX std::vector<TraceMessageRecord> QorTakeTraceMessages();

QOR_PLATFORM_CXX void QorEnableEventProvider(const GUID& providerId, UCHAR level, ULONGLONG keyword);
QOR_PLATFORM_CXX void QorDisableEventProvider(const GUID& providerId);
QOR_PLATFORM_CXX bool QorIsEventProviderRegistered(const GUID& providerId);
QOR_PLATFORM_CXX std::vector<EventRecord> QorTakeEvents();

// Test aid: modules report the construction and destruction of their static
// objects here so that a test can check the order.
using QorStaticLifetimeObserver = void (*)(const char* name, bool constructed);
QOR_PLATFORM_CXX void QorSetStaticLifetimeObserver(QorStaticLifetimeObserver observer);
QOR_PLATFORM_CXX void QorNoteStaticLifetime(const char* name, bool constructed);

}  // namespace qorplat

namespace qorplat {
// Fault injection: the next n calls of CreateEventA fail (null, last error
// ERROR_NOT_ENOUGH_MEMORY), as they can on Windows when resources run out.
QOR_PLATFORM_CXX void QorFailNextCreateEvents(unsigned count);
// Test aid: every Sleep reports its duration here (before sleeping), so that
// a test can check a pause schedule without measuring time.
using QorSleepObserver = void (*)(DWORD milliseconds);
QOR_PLATFORM_CXX void QorSetSleepObserver(QorSleepObserver observer);
}  // namespace qorplat
