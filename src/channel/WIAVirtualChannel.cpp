/*
 * Connects the engine to the WIA protocol over one virtual channel. Open has to come first: it
 * obtains the channel number, handle, write function and size limit from the engine and keeps them
 * in process-wide atomics that the data paths read. Outgoing data runs from Write through
 * SendWithRetry and SendPacket to the engine's write function; incoming data enters at
 * OnEngineDataArrival and reaches the listeners through OnDataArrival. SetInfo and Close turn
 * engine notices into connect and disconnect calls on the protocol and wake creates waiting for
 * device access. A background thread turns the byte counters into throughput lines.
 */
#include "channel/WIAVirtualChannel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "channel/EngineEntry.h"
#include "channel/Factories.h"
#include "common/AlwaysOnLog.h"
#include "common/Bytes.h"
#include "common/ModulePin.h"
#include "common/DeveloperTrace.h"
#include "common/WIAEx.h"
#include "protocol/WIAProtocolFactory.h"

namespace dromel {

std::atomic<USHORT> ChannelNumber{0};
std::atomic<ULONGLONG> EngineHandle{0};
// Holds a callable function from the start, so SendPacket needs no null check before Open has run.
std::atomic<EngineWriteFn> EngineWriteFunction{&DefaultEngineWrite};
std::atomic<USHORT> MaxDataSize{0};
std::atomic<HWND> ParentWindow{nullptr};
// Stays unknown until SetInfo receives a four-byte device access value; QueryInfo hands out
// whatever is stored here.
std::atomic<ULONG> SecurityAccessInfo{kAccessUnknown};
// Zero means that no Open has succeeded yet; BoundedMaxDataSize then applies no upper limit.
std::atomic<USHORT> EngineMaxWriteSize{0};

DeviceAccessGate::Ticket BeginDeviceAccessWait() { return AccessInfoGate->Join(); }
ULONG WaitForDeviceAccess(const DeviceAccessGate::Ticket& ticket) { return AccessInfoGate->Wait(ticket); }
void WakeDeviceAccessWaiters() { AccessInfoGate->Wake(); }

namespace {

constexpr const char* kChannelName = "QORWIA";

// Engine records of the open sequence.
constexpr ULONG kQueryChannelNumber = 33;
constexpr ULONG kSetDataArrival = 10;
constexpr ULONG kQueryWriteFunction = 86;
constexpr ULONG kSetChannelReady = 92;
constexpr ULONG kClassSecurityAccess = 72;
constexpr ULONG kClassPeerGone = 6;
constexpr ULONG kClassBufferLength = 34;
constexpr ULONG kClassDeviceAccess = 73;

// The last field GetInfo writes is the single byte at offset 50, hence 51 bytes.
constexpr size_t kModuleInfoSize = 51;
constexpr size_t kViewportRecordSize = 40;
constexpr std::uint64_t kStatisticsThreshold = 1024;
// A data chunk's header (7-byte command header and u16 length) plus one byte.
constexpr USHORT kMinDataSize = 10;

IWIAProtocol* Protocol() { return WIAProtocolFactory::GetInstance()->GetProtocol(); }

// Calls one engine information entry with a zeroed InfoRequest whose data
// size is written as a u16.
ULONG EngineInfoCall(void* driverRecord, USHORT index, ULONG infoClass, void* data, USHORT size) {
  // Zeroing matters because only three fields are filled in. The engine answers a query inside the
  // caller's data record, which is where Open reads the replies; the size returned in requestSize
  // is dropped.
  std::uint8_t request[info_request::kSize] = {};
  WriteAt<ULONG>(request, info_request::kClass, infoClass);
  WriteAt<void*>(request, info_request::kData, data);
  WriteAt<USHORT>(request, info_request::kDataSize, size);
  USHORT requestSize = info_request::kSize;
  return CallEngineFunction(driverRecord, index, request, &requestSize);
}

// The configured size may neither leave a data chunk without room (a
// setting below 14, which would also wrap below 4) nor exceed what the
// engine writes.
USHORT BoundedMaxDataSize(USHORT configured, USHORT current) {
  // Four bytes come off the configured size below, so 14 is the smallest value accepted: it gives
  // 10, while 13 would give 9 and leaves the current size in place.
  if (configured < kMinDataSize + 4) {
    WriteAlwaysOnLog(kLogWarning,
                     "%s: Ignoring the configured packet size %u, it leaves no room for command data; keeping %u.",
                     kTagWia, static_cast<unsigned>(configured), static_cast<unsigned>(current));
    return current;
  }
  const auto wanted = static_cast<USHORT>(configured - 4);
  const USHORT engineMaximum = EngineMaxWriteSize.load();
  // The ceiling is one byte below the engine's maximum, as in Open. With a maximum of 1500, a
  // configured 1503 gives 1499 and passes, while 2000 gives 1996 and is cut to 1499.
  if (engineMaximum != 0 && wanted > engineMaximum - 1) {
    WriteAlwaysOnLog(kLogWarning,
                     "%s: The configured packet size %u exceeds what the virtual channel can write; using %u.",
                     kTagWia, static_cast<unsigned>(configured), static_cast<unsigned>(engineMaximum - 1));
    return static_cast<USHORT>(engineMaximum - 1);
  }
  return wanted;
}

}  // namespace

ULONG DefaultEngineWrite(ULONG, USHORT, const void*, USHORT, void*, ULONG) { return kStatusNotOpen; }

WIAVirtualChannel::WIAVirtualChannel() {
  // The pin comes before the thread starts, because the thread runs this module's code until the
  // process ends. Starting it in the body means that the counters and the stop event are already
  // constructed.
  PinThisModule();
  statistics_ = std::thread([this] { ReportThroughput(); });
}

ULONG WIAVirtualChannel::Open(void* driverRecord, void*, USHORT* written) {
  WriteAt<std::uint64_t>(driverRecord, driver_record::kReserved, 0);
  if (written) *written = 48;

  // The name pointer goes in at offset 0 and the channel number comes back at offset 8 of the same
  // record. This query leads the sequence because the registration needs the number.
  std::uint8_t nameQuery[16] = {};
  WriteAt<const char*>(nameQuery, 0, kChannelName);
  ULONG status = EngineInfoCall(driverRecord, kEngineQueryInfo, kQueryChannelNumber, nameQuery, sizeof(nameQuery));
  if (status != kStatusOk) {
    TRACE_ERROR("channel number query failed: %u", status);
    return status;
  }
  // Stored before the arrival function is registered, since OnEngineDataArrival drops data whose
  // channel differs from this value.
  ChannelNumber = ReadAt<USHORT>(nameQuery, 8);

  // The record carries the number, the driver record and the callback to the engine, and brings
  // back the handle at offset 24 and the maximum write size at offset 64.
  std::uint8_t arrival[80] = {};
  WriteAt<USHORT>(arrival, 0, ChannelNumber.load());
  WriteAt<void*>(arrival, 8, driverRecord);
  WriteAt<DataArrivalFn>(arrival, 16, &OnEngineDataArrival);
  status = EngineInfoCall(driverRecord, kEngineSetInfo, kSetDataArrival, arrival, sizeof(arrival));
  if (status != kStatusOk) {
    TRACE_ERROR("data-arrival registration failed: %u", status);
    return status;
  }
  EngineHandle = ReadAt<ULONGLONG>(arrival, 24);
  const USHORT maxWriteSize = ReadAt<USHORT>(arrival, 64);

  std::uint8_t writeQuery[40] = {};
  status = EngineInfoCall(driverRecord, kEngineQueryInfo, kQueryWriteFunction, writeQuery, sizeof(writeQuery));
  if (status != kStatusOk) {
    TRACE_ERROR("write function query failed: %u", status);
    return status;
  }
  // Put in place before the ready notice, so that sends made once the channel is ready reach the
  // engine and not DefaultEngineWrite.
  EngineWriteFunction = ReadAt<EngineWriteFn>(writeQuery, 8);

  std::uint8_t ready[16] = {};
  // The notice identifies the channel by the handle from the registration, so it cannot move ahead
  // of that step.
  WriteAt<ULONGLONG>(ready, 0, EngineHandle.load());
  WriteAt<ULONG>(ready, 8, 1);
  WriteAt<USHORT>(ready, 12, 1);
  status = EngineInfoCall(driverRecord, kEngineSetInfo, kSetChannelReady, ready, sizeof(ready));
  if (status != kStatusOk) {
    TRACE_ERROR("channel ready notice failed: %u", status);
    return status;
  }

  // A data chunk needs its 9-byte header and at least one byte; a smaller
  // maximum (0 would even wrap to 65535) cannot carry the protocol.
  if (maxWriteSize < kMinDataSize + 1) {
    TRACE_ERROR("engine maximum write size too small: %u", maxWriteSize);
    WriteAlwaysOnLog(kLogFailure,
                     "%s: The maximum packet size %u of the virtual channel leaves no room for command data. WIA "
                     "scanning will fail unexpectedly.",
                     kTagWia, static_cast<unsigned>(maxWriteSize));
    return kStatusOpenFailed;
  }
  // Kept beside MaxDataSize because SetInfo can change that value later and needs the engine's own
  // bound. The smallest maximum accepted, 11, gives a data size of 10, which is exactly
  // kMinDataSize.
  EngineMaxWriteSize = maxWriteSize;
  MaxDataSize = static_cast<USHORT>(maxWriteSize - 1);
  // A missing window does not fail the open: the problem is traced and ParentWindow stays null.
  InitializeWIAParentWindow(driverRecord);
  TRACE_INFO("channel opened: number %u, max data size %u", ChannelNumber.load(), MaxDataSize.load());
  return kStatusOk;
}

ULONG WIAVirtualChannel::Close(void*, void*, void*) {
  TRACE_INFO("channel closed");
  Protocol()->OnDisconnected();
  // No answer will come now: a create waiting in the gate fails closed.
  WakeDeviceAccessWaiters();
  return kStatusOk;
}

ULONG WIAVirtualChannel::GetInfo(void*, void* request, USHORT* written) {
  if (written) *written = 16;
  auto* buffer = ReadAt<std::uint8_t*>(request, 0);
  const USHORT length = ReadAt<USHORT>(request, 8);
  // The required size is written back before the length check, so a caller whose buffer is too
  // short learns how much to provide.
  WriteAt<USHORT>(request, 8, static_cast<USHORT>(kModuleInfoSize));
  if (length < kModuleInfoSize) return kStatusBufferTooSmall;
  WriteAt<USHORT>(buffer, 0, static_cast<USHORT>(kModuleInfoSize));
  buffer[3] = 3;
  buffer[4] = 1;
  buffer[5] = 1;
  std::memcpy(buffer + 6, "Dromel.dll", sizeof("Dromel.dll"));
  std::memcpy(buffer + 19, "ZEP", sizeof("ZEP"));
  buffer[40] = 0;
  buffer[41] = 0;
  // This is the limit at the time of the call; a later buffer length notice can change it.
  WriteAt<USHORT>(buffer, 48, MaxDataSize.load());
  buffer[50] = 0;
  return kStatusOk;
}

ULONG WIAVirtualChannel::Poll(void*, void*, void*) { return kStatusPoll; }

ULONG WIAVirtualChannel::QueryInfo(void*, void* infoRequest, USHORT* written) {
  if (written) *written = info_request::kSize;
  if (!infoRequest) {
    WriteAlwaysOnLog(kLogFailure, "%s: Unable to Query Info of WIA virtual driver because the Query is null", kTagWia);
    return kStatusOpenFailed;
  }
  // Other classes are answered with success and their data is left untouched.
  if (ReadAt<ULONG>(infoRequest, info_request::kClass) != kClassSecurityAccess) return kStatusOk;
  void* data = ReadAt<void*>(infoRequest, info_request::kData);
  const std::int32_t size = ReadAt<std::int32_t>(infoRequest, info_request::kDataSize);
  // A null data pointer also counts as success, with nothing written; only a wrong size is
  // refused.
  if (!data) return kStatusOk;
  if (size != 4) {
    TRACE_ERROR("security access query with data size %d", size);
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Unable to get security access info of WIA virtual driver because its data size is "
                     "invalid. WIA scanning application might behave unexpectedly.",
                     kTagWia);
    return kStatusWrongSize;
  }
  WriteAt<ULONG>(data, 0, SecurityAccessInfo.load());
  return kStatusOk;
}

ULONG WIAVirtualChannel::SetInfo(void*, void* infoRequest, USHORT*) {
  if (!infoRequest) {
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Unable to set security access info to WIA virtual driver because it is null. WIA "
                     "scanning application might behave unexpectedly.",
                     kTagWia);
    return kStatusOpenFailed;
  }
  switch (ReadAt<ULONG>(infoRequest, info_request::kClass)) {
    case kClassPeerGone:
      TRACE_INFO("peer gone");
      Protocol()->OnDisconnected();
      WakeDeviceAccessWaiters();
      return kStatusOk;
    case kClassBufferLength: {
      // The settings reader is an entry of a named table, looked up on each notice; without the
      // table it stays null and is not called.
      auto* table = static_cast<void**>(NamedTable("QORMEMINI"));
      auto readSetting = table ? reinterpret_cast<ReadIntSettingFn>(table[kReadIntSettingEntry]) : nullptr;
      const USHORT current = MaxDataSize.load();
      const int configured = readSetting ? readSetting("ZEP 3.0", "BufferLength2", current) : current;
      MaxDataSize = BoundedMaxDataSize(static_cast<USHORT>(configured), current);
      TRACE_INFO("max data size now %u", MaxDataSize.load());
      return kStatusOk;
    }
    case kClassDeviceAccess: {
      ULONG status = kStatusOk;
      const void* data = ReadAt<void*>(infoRequest, info_request::kData);
      const std::int32_t size = ReadAt<std::int32_t>(infoRequest, info_request::kDataSize);
      // A null data pointer counts as a wrong size rather than being followed.
      if (size == 4 && data) {
        // Stored before the waiters are woken below, so that a wait which looks at the value again
        // finds the new one.
        SecurityAccessInfo = ReadAt<ULONG>(data, 0);
      } else {
        TRACE_ERROR("device access value with data size %d", size);
        WriteAlwaysOnLog(kLogFailure,
                         "%s: Unable to set security access info to WIA virtual driver because its data size is "
                         "invalid. WIA scanning application might behave unexpectedly.",
                         kTagWia);
        status = kStatusWrongSize;
      }
      // Waiters are woken even when the value was refused, so that none keeps waiting for an
      // answer that has already come. The choice below then goes by the value stored earlier.
      WakeDeviceAccessWaiters();
      // Only the blocked value disconnects the protocol; any other, the unknown one included,
      // counts as connected.
      if (SecurityAccessInfo.load() == kAccessBlocked)
        Protocol()->OnDisconnected();
      else
        Protocol()->OnConnected();
      return status;
    }
    default:
      return kStatusOk;
  }
}

ULONG WIAVirtualChannel::GetLastErrorInfo(void* driverRecord, void* data) {
  // The error code fills the first four bytes and a zero byte follows, so the caller's data must
  // hold at least five.
  WriteAt<ULONG>(data, 0, ReadAt<ULONG>(driverRecord, driver_record::kLastError));
  static_cast<std::uint8_t*>(data)[4] = 0;
  return kStatusOk;
}

void WIAVirtualChannel::AddListener(ITORVEVirtualChannelListener* listener) {
  // Adding the same listener twice has no effect; otherwise it would receive each packet twice.
  // The pointer is kept without ownership, and nothing here removes it, so the listener must
  // outlive its use by the channel.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

USHORT WIAVirtualChannel::GetChannelNumber() { return ChannelNumber.load(); }
USHORT WIAVirtualChannel::GetMaxDataSize() { return MaxDataSize.load(); }

void WIAVirtualChannel::SendPacket(const BYTE* data, USHORT length) {
  // The write function takes a 32-bit handle, so only the low half of the stored 64-bit value is
  // passed.
  const ULONG result = EngineWriteFunction.load()(static_cast<ULONG>(EngineHandle.load() & 0xFFFFFFFFu),
                                                  ChannelNumber.load(), data, length, nullptr, 0);
  if (result != 0)
    throw WIAEx("Failed to send data! ZEP error code = " + std::to_string(static_cast<std::int32_t>(result)), 3);
  // Reached only when the engine accepted the data, so failed attempts do not inflate the
  // throughput figures.
  sent_ += length;
}

void WIAVirtualChannel::SendWithRetry(const BYTE* data, USHORT length) {
  // Up to 15 attempts are made, and any exception from SendPacket leads to the next one. The
  // pauses between them grow from 1 to 610 ms, about 1.6 seconds in all, during which the calling
  // thread is blocked.
  for (std::uint64_t attempt = 1;; ++attempt) {
    try {
      SendPacket(data, length);
      return;
    } catch (...) {
      if (attempt >= RetryCount) {
        WriteAlwaysOnLog(kLogFailure,
                         "%s: Try to resend data to remote side several times and failed, stop sending data. WIA "
                         "scanning application might behave unexpectedly.",
                         kTagWia);
        // Rethrows the last attempt's exception, so the caller learns that the data was not sent.
        throw;
      }
    }
    // Attempts count from 1 and the table from 0: the first failure sleeps 1 ms, the fourteenth
    // 610 ms, and the fifteenth has already left through the throw.
    Sleep(static_cast<DWORD>(RetryDelaysMs[attempt - 1]));
  }
}

void WIAVirtualChannel::OnDataArrival(const BYTE* data, USHORT length, ULONG tag) {
  // Counted before the listeners run, so the bytes are included even if one of them throws.
  // Listeners are called in the order they were added, and an exception keeps the data from those
  // still to come.
  received_ += length;
  for (auto* listener : listeners_) listener->OnDataReceived(this, data, length, tag);
}

void WIAVirtualChannel::Write(const BYTE* data, USHORT length, ULONG tag) {
  TRACE_INFO("write %u bytes, tag %u", length, tag);
  // The tag appears only in the trace; it is not sent.
  SendWithRetry(data, length);
}

std::string ThroughputLine(std::uint64_t previousSent, std::uint64_t previousReceived, std::uint64_t sent,
                           std::uint64_t received) {
  // The threshold is exclusive: growth of 1024 bytes in both directions gives an empty string,
  // while 1025 in either gives a line. The differences count as rates because the caller samples
  // once a second.
  if (sent - previousSent <= kStatisticsThreshold && received - previousReceived <= kStatisticsThreshold) return {};
  constexpr float kMB = 1048576.0f;
  const auto mb = [&](std::uint64_t bytes) { return static_cast<double>(static_cast<float>(bytes) / kMB); };
  char line[256];
  std::snprintf(line, sizeof(line),
                "sent %.3f MB/sec, received %.3f MB/sec, total sent: %.3f MB, total received: %.3f MB",
                mb(sent - previousSent), mb(received - previousReceived), mb(sent), mb(received));
  return line;
}

void WIAVirtualChannel::ReportThroughput() {
  std::uint64_t previousSent = sent_.load(), previousReceived = received_.load();
  // The wait doubles as the one-second sampling interval and ends the loop as soon as the event is
  // signalled.
  while (!stop_.Wait(1000)) {
    const std::uint64_t sent = sent_.load(), received = received_.load();
    try {
      // Building or tracing the line may throw, and an exception leaving the thread function would
      // end the process, so it is swallowed and the next sample goes on.
      const std::string line = ThroughputLine(previousSent, previousReceived, sent, received);
      if (!line.empty()) TRACE_INFO("throughput: %s", line);
    } catch (...) {
    }
    // The baseline moves even when no line was written, so slow traffic does not add up: a steady
    // 600 bytes a second stays silent.
    previousSent = sent;
    previousReceived = received;
  }
}

ULONG OnEngineDataArrival(void* driverRecord, USHORT channel, const void* data, USHORT length) {
  (void)driverRecord;
  // The engine calls this function directly, so standard exceptions from the listeners are traced
  // here rather than passed into it. The result is 0 whether the data was delivered, ignored or
  // failed.
  try {
    TRACE_INFO("data arrival: %u bytes", length);
    ITORVEVirtualChannel* endpoint = TORVEVirtualChannelFactory::GetInstance()->GetChannel();
    if (channel != ChannelNumber.load()) return 0;
    endpoint->OnDataArrival(static_cast<const BYTE*>(data), length, 0);
  } catch (const std::exception& e) {
    TRACE_ERROR("data arrival failed: %s", e.what());
  }
  return 0;
}

void InitializeWIAParentWindow(void* driverRecord) {
  // The first window found is kept for good. A failed attempt leaves the value null, so the next
  // Open tries again.
  if (ParentWindow.load()) return;
  std::uint8_t viewport[kViewportRecordSize] = {};
  const ULONG result = LkGetViewportInformation(driverRecord, viewport);
  if (result != 0) {
    TRACE_ERROR("viewport information failed: %u", result);
    return;
  }
  HWND window = ReadAt<HWND>(viewport, 8);
  if (!window) {
    TRACE_ERROR("viewport window is null");
    return;
  }
  ParentWindow = window;
}

// Ties the factory to the one channel object, which is handed out as an interface pointer that the
// caller must not delete.
ITORVEVirtualChannel* TORVEVirtualChannelFactory::GetChannel() { return WIAVirtualChannel::GetInstance(); }

}  // namespace dromel
