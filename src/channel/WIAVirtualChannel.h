// The driver's end of the "QORWIA" virtual channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "channel/DeviceAccessGate.h"
#include "channel/EngineRecords.h"
#include "channel/ITORVEVirtualChannel.h"
#include "common/Event.h"
#include "common/NeverDestroyed.h"
#include "common/Singleton.h"

namespace dromel {

// Process-wide values kept by the channel. Protocol workers, callers of the
// C API and engine threads read them while open and set information write
// them, hence atomics.
extern std::atomic<USHORT> ChannelNumber;
extern std::atomic<ULONGLONG> EngineHandle;
extern std::atomic<EngineWriteFn> EngineWriteFunction;
extern std::atomic<USHORT> MaxDataSize;
extern std::atomic<HWND> ParentWindow;
extern std::atomic<ULONG> SecurityAccessInfo;
// The engine's maximum write size from the last open, which bounds MaxDataSize.
extern std::atomic<USHORT> EngineMaxWriteSize;
extern NeverDestroyed<DeviceAccessGate> AccessInfoGate;
// The process's device-access gate over SecurityAccessInfo (see
// DeviceAccessGate.h): a create joins before it asks the engine and waits
// after; set information and the channel's end wake it.
DeviceAccessGate::Ticket BeginDeviceAccessWait();
ULONG WaitForDeviceAccess(const DeviceAccessGate::Ticket& ticket);
void WakeDeviceAccessWaiters();

inline constexpr std::uint64_t RetryDelaysMs[15] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987};
inline constexpr std::uint64_t RetryCount = 15;

// The statistics line for one second's traffic, or empty when neither total
// grew by more than 1024 bytes.
std::string ThroughputLine(std::uint64_t previousSent, std::uint64_t previousReceived, std::uint64_t sent,
                           std::uint64_t received);

// The engine's write function until open obtains the real one.
ULONG DefaultEngineWrite(ULONG handleLow, USHORT channel, const void* data, USHORT length, void* reserved, ULONG flags);
ULONG OnEngineDataArrival(void* driverRecord, USHORT channel, const void* data, USHORT length);
void InitializeWIAParentWindow(void* driverRecord);

class WIAVirtualChannel final : public IWIAVirtualChannel, private Singleton<WIAVirtualChannel> {
 public:
  using Singleton<WIAVirtualChannel>::GetInstance;

  ULONG Open(void* driverRecord, void* openRecord, USHORT* written) override;
  ULONG Close(void* driverRecord, void* first, void* second) override;
  ULONG GetInfo(void* driverRecord, void* request, USHORT* written) override;
  ULONG Poll(void* driverRecord, void* first, void* second) override;
  ULONG QueryInfo(void* driverRecord, void* infoRequest, USHORT* written) override;
  ULONG SetInfo(void* driverRecord, void* infoRequest, USHORT* written) override;
  ULONG GetLastErrorInfo(void* driverRecord, void* data) override;

  void AddListener(ITORVEVirtualChannelListener* listener) override;
  USHORT GetChannelNumber() override;
  USHORT GetMaxDataSize() override;
  void SendPacket(const BYTE* data, USHORT length) override;
  void SendWithRetry(const BYTE* data, USHORT length) override;
  void OnDataArrival(const BYTE* data, USHORT length, ULONG tag) override;
  void Write(const BYTE* data, USHORT length, ULONG tag) override;

 private:
  friend class Singleton<WIAVirtualChannel>;
  WIAVirtualChannel();
  ~WIAVirtualChannel() = default;  // never destroyed: its thread runs until the process ends

  void ReportThroughput();

  std::vector<ITORVEVirtualChannelListener*> listeners_;
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> received_{0};
  Event stop_{false, false};
  std::thread statistics_;
};

template <>
CriticalSection Singleton<WIAVirtualChannel>::lock_;

}  // namespace dromel
