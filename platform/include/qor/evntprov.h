// Manifest-free event providers (the TraceLogging style): events carry their
// own metadata as typed data descriptors.
#pragma once
#include "base.h"

using REGHANDLE = std::uint64_t;
using PREGHANDLE = REGHANDLE*;

// The six small fields take 2 + 1 + 1 + 1 + 1 + 2 = 8 bytes, which puts Keyword at offset 8
// without padding and makes the whole 16 bytes.
struct EVENT_DESCRIPTOR {
  USHORT Id;
  UCHAR Version;
  UCHAR Channel;
  UCHAR Level;
  UCHAR Opcode;
  USHORT Task;
  ULONGLONG Keyword;
};
using PCEVENT_DESCRIPTOR = const EVENT_DESCRIPTOR*;

// Reserved's low byte is the descriptor type (the SDK names it Type in a union).
struct EVENT_DATA_DESCRIPTOR {
  // An address stored as a 64-bit integer, so the layout does not depend on the pointer width. The
  // descriptor does not own the bytes, which must stay valid while the event is written.
  ULONGLONG Ptr;
  ULONG Size;
  ULONG Reserved;
};
using PEVENT_DATA_DESCRIPTOR = EVENT_DATA_DESCRIPTOR*;

#define EVENT_DATA_DESCRIPTOR_TYPE_NONE 0
#define EVENT_DATA_DESCRIPTOR_TYPE_EVENT_METADATA 1
#define EVENT_DATA_DESCRIPTOR_TYPE_PROVIDER_METADATA 2

// Same 16-byte layout as EVENT_DATA_DESCRIPTOR, but the last field is a filter type in full, not a
// descriptor type in its low byte.
struct EVENT_FILTER_DESCRIPTOR {
  ULONGLONG Ptr;
  ULONG Size;
  ULONG Type;
};
using PEVENT_FILTER_DESCRIPTOR = EVENT_FILTER_DESCRIPTOR*;

enum EVENT_INFO_CLASS {
  EventProviderBinaryTrackInfo = 0,
  EventProviderSetReserved1 = 1,
  EventProviderSetTraits = 2,
  EventProviderUseDescriptorType = 3,
  MaxEventInfo = 4,
};

using PENABLECALLBACK = void (*)(LPCGUID sourceId, ULONG isEnabled, UCHAR level, ULONGLONG matchAnyKeyword,
                                 ULONGLONG matchAllKeyword, PEVENT_FILTER_DESCRIPTOR filterData,
                                 PVOID callbackContext);

// The result is a Win32 code with 0 for success, so SUCCEEDED does not fit it. On Windows the
// callback can run before this call returns, so its context must be ready beforehand.
QOR_PLATFORM_API ULONG EventRegister(LPCGUID providerId, PENABLECALLBACK enableCallback, PVOID callbackContext,
                                     PREGHANDLE regHandle);
QOR_PLATFORM_API ULONG EventUnregister(REGHANDLE regHandle);
QOR_PLATFORM_API ULONG EventSetInformation(REGHANDLE regHandle, EVENT_INFO_CLASS informationClass,
                                           PVOID eventInformation, ULONG informationLength);
// Answers a truth value, not a status: here nonzero means enabled, whereas 0 is the good answer of
// the ULONG functions around it.
QOR_PLATFORM_API BOOLEAN EventEnabled(REGHANDLE regHandle, PCEVENT_DESCRIPTOR eventDescriptor);
QOR_PLATFORM_API BOOLEAN EventProviderEnabled(REGHANDLE regHandle, UCHAR level, ULONGLONG keyword);
// userDataCount counts descriptors, not bytes: two metadata descriptors and three fields make 5.
QOR_PLATFORM_API ULONG EventWriteTransfer(REGHANDLE regHandle, PCEVENT_DESCRIPTOR eventDescriptor,
                                          LPCGUID activityId, LPCGUID relatedActivityId, ULONG userDataCount,
                                          PEVENT_DATA_DESCRIPTOR userData);
