/*
 * Connects the driver to Windows event tracing and writes its trace records.
 * RegisterDeveloperTrace hands the system a control callback, which fills g_traceControl when a
 * session starts and clears it when the session stops. WriteRecord reads the logger handle from
 * there, and a zero handle means that nothing is written.
 */
#include "common/DeveloperTrace.h"

namespace dromel {

TraceControlBlock g_traceControl;

namespace {
std::atomic<int> g_traceRegistered{0};
}

ULONG DeveloperTraceControlCallback(WMIDPREQUESTCODE requestCode, PVOID, ULONG*, PVOID buffer) {
  switch (requestCode) {
    case WMI_ENABLE_EVENTS: {
      const TRACEHANDLE logger = GetTraceLoggerHandle(buffer);
      g_traceControl.level = GetTraceEnableLevel(logger);
      g_traceControl.flags = GetTraceEnableFlags(logger);
      // Set last, since a non-zero logger is what lets WriteRecord write; level and flags are then
      // already in place.
      g_traceControl.logger = logger;
      return ERROR_SUCCESS;
    }
    case WMI_DISABLE_EVENTS:
      g_traceControl.logger = 0;
      g_traceControl.flags = 0;
      g_traceControl.level = 0;
      return ERROR_SUCCESS;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

void RegisterDeveloperTrace() {
  int expected = 0;
  // Only the first caller registers. The flag stays set after unregistering, so later calls return
  // here.
  if (!g_traceRegistered.compare_exchange_strong(expected, 1)) return;
  g_traceControl.exists = true;
  static GUID traceGuid = kTraceGuid;
  TRACE_GUID_REGISTRATION registration = {&traceGuid, nullptr};
  TRACEHANDLE handle = 0;
  // The mof resource name carries the control name; the description lists the flags.
  if (RegisterTraceGuidsA(&DeveloperTraceControlCallback, nullptr, &kTraceControlGuid, 1, &registration, nullptr,
                          kTraceControlName, &handle) == ERROR_SUCCESS)
    g_traceControl.registration = handle;
}

void UnregisterDeveloperTrace() {
  g_traceControl.exists = false;
  // Exchanging the handle for zero means that a second call does not unregister it again.
  if (const TRACEHANDLE handle = g_traceControl.registration.exchange(0)) UnregisterTraceGuids(handle);
  g_traceControl.logger = 0;
  g_traceControl.flags = 0;
  g_traceControl.level = 0;
}

namespace trace_detail {

void WriteRecord(const GUID& messageGuid, USHORT number, const Arg* args, size_t count) {
  constexpr size_t kMaxArgs = 16;
  const TRACEHANDLE logger = g_traceControl.logger.load(std::memory_order_relaxed);
  // A record with more than 16 arguments, or too large in total, is dropped whole rather than cut.
  if (!logger || count > kMaxArgs) return;
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += args[i].size;
  if (total > TRACE_MESSAGE_MAXIMUM_SIZE) return;
  // TraceMessage takes (pointer, length) pairs ended by a null pointer; pad
  // the fixed list with that terminator.
  const void* p[kMaxArgs + 1] = {};
  // With two arguments p[2] is null and ends the list there; with sixteen, the final nullptr in
  // the call does.
  size_t s[kMaxArgs + 1] = {};
  for (size_t i = 0; i < count; ++i) {
    p[i] = args[i].data;
    s[i] = args[i].size;
  }
  constexpr ULONG kFlags = TRACE_MESSAGE_SEQUENCE | TRACE_MESSAGE_GUID | TRACE_MESSAGE_SYSTEMINFO |
                           TRACE_MESSAGE_TIMESTAMP;
  TraceMessage(logger, kFlags, &messageGuid, number, p[0], s[0], p[1], s[1], p[2], s[2], p[3], s[3], p[4], s[4], p[5],
               s[5], p[6], s[6], p[7], s[7], p[8], s[8], p[9], s[9], p[10], s[10], p[11], s[11], p[12], s[12], p[13],
               s[13], p[14], s[14], p[15], s[15], nullptr);
}

}  // namespace trace_detail
}  // namespace dromel
