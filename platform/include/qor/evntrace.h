// Classic (software-trace style) event tracing: a provider registers a
// control GUID with a callback; a controller enables it with a level and
// flags; the provider writes numbered messages with typed arguments.
#pragma once
#include "base.h"

using TRACEHANDLE = std::uint64_t;
using PTRACEHANDLE = TRACEHANDLE*;

enum WMIDPREQUESTCODE {
  WMI_GET_ALL_DATA = 0,
  WMI_GET_SINGLE_INSTANCE = 1,
  WMI_SET_SINGLE_INSTANCE = 2,
  WMI_SET_SINGLE_ITEM = 3,
  WMI_ENABLE_EVENTS = 4,
  WMI_DISABLE_EVENTS = 5,
  WMI_ENABLE_COLLECTION = 6,
  WMI_DISABLE_COLLECTION = 7,
  WMI_REGINFO = 8,
  WMI_EXECUTE_METHOD = 9,
};

using WMIDPREQUEST = ULONG (*)(WMIDPREQUESTCODE requestCode, PVOID requestContext, ULONG* bufferSize, PVOID buffer);

struct TRACE_GUID_REGISTRATION {
  LPCGUID Guid;
  HANDLE RegHandle;
};
using PTRACE_GUID_REGISTRATION = TRACE_GUID_REGISTRATION*;

// The control callback's buffer: its historical context names the logger.
struct WNODE_HEADER {
  ULONG BufferSize;
  ULONG ProviderId;
  std::uint64_t HistoricalContext;
  std::uint64_t TimeStamp;
  GUID Guid;
  ULONG ClientContext;
  ULONG Flags;
};

#define TRACE_MESSAGE_SEQUENCE 1
#define TRACE_MESSAGE_GUID 2
#define TRACE_MESSAGE_COMPONENTID 4
#define TRACE_MESSAGE_TIMESTAMP 8
#define TRACE_MESSAGE_PERFORMANCE_TIMESTAMP 16
#define TRACE_MESSAGE_SYSTEMINFO 32
#define TRACE_MESSAGE_MAXIMUM_SIZE (64 * 1024)

QOR_PLATFORM_API ULONG RegisterTraceGuidsA(WMIDPREQUEST requestAddress, PVOID requestContext, LPCGUID controlGuid,
                                           ULONG guidCount, PTRACE_GUID_REGISTRATION traceGuidReg,
                                           LPCSTR mofImagePath, LPCSTR mofResourceName,
                                           PTRACEHANDLE registrationHandle);
QOR_PLATFORM_API ULONG UnregisterTraceGuids(TRACEHANDLE registrationHandle);
QOR_PLATFORM_API TRACEHANDLE GetTraceLoggerHandle(PVOID buffer);
QOR_PLATFORM_API UCHAR GetTraceEnableLevel(TRACEHANDLE loggerHandle);
QOR_PLATFORM_API ULONG GetTraceEnableFlags(TRACEHANDLE loggerHandle);
// The variable arguments are (pointer, size_t length) pairs ended by a null pointer.
QOR_PLATFORM_API ULONG TraceMessage(TRACEHANDLE loggerHandle, ULONG messageFlags, LPCGUID messageGuid,
                                    USHORT messageNumber, ...);
