// The channel endpoint's interfaces, as the engine entry and the command
// dispatcher see it.
#pragma once

#include "win32.h"

namespace dromel {

// Declared ahead because the listener's callback takes the channel, while the channel's
// AddListener takes a listener.
class ITORVEVirtualChannel;

class ITORVEVirtualChannelListener {
 public:
  // Called from within the channel's OnDataArrival, on the thread that delivers the data, so a
  // slow listener holds up the delivery and the listeners after it.
  virtual void OnDataReceived(ITORVEVirtualChannel* channel, const BYTE* data, USHORT length, ULONG tag) = 0;

 protected:
  // Protected and not virtual: a listener cannot be deleted through this interface, so its
  // lifetime stays with whoever created it.
  ~ITORVEVirtualChannelListener() = default;
};

// The engine-facing operations, each called with the engine's DriverRecord.
class IGenVirtualChannelCAPI {
 public:
  virtual ULONG Open(void* driverRecord, void* openRecord, USHORT* written) = 0;
  virtual ULONG Close(void* driverRecord, void* first, void* second) = 0;
  virtual ULONG GetInfo(void* driverRecord, void* request, USHORT* written) = 0;
  virtual ULONG Poll(void* driverRecord, void* first, void* second) = 0;
  virtual ULONG QueryInfo(void* driverRecord, void* infoRequest, USHORT* written) = 0;
  virtual ULONG SetInfo(void* driverRecord, void* infoRequest, USHORT* written) = 0;
  virtual ULONG GetLastErrorInfo(void* driverRecord, void* data) = 0;

 protected:
  ~IGenVirtualChannelCAPI() = default;
};

class ITORVEVirtualChannel : public IGenVirtualChannelCAPI {
 public:
  virtual void AddListener(ITORVEVirtualChannelListener* listener) = 0;
  virtual USHORT GetChannelNumber() = 0;
  // Open sets this size and SetInfo can change it later, so a sender should ask again rather than
  // keep an old answer.
  virtual USHORT GetMaxDataSize() = 0;
  virtual void SendPacket(const BYTE* data, USHORT length) = 0;
  // SendPacket makes one attempt and throws on failure; this one repeats it with growing pauses
  // and so can block its caller.
  virtual void SendWithRetry(const BYTE* data, USHORT length) = 0;
  virtual void OnDataArrival(const BYTE* data, USHORT length, ULONG tag) = 0;
  virtual void Write(const BYTE* data, USHORT length, ULONG tag) = 0;

 protected:
  ~ITORVEVirtualChannel() = default;
};

class IWIAVirtualChannel : public ITORVEVirtualChannel {
 protected:
  ~IWIAVirtualChannel() = default;
};

}  // namespace dromel
