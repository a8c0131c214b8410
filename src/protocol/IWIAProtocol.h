// The protocol engine as the engine entry, the channel and the C API see it.
#pragma once

#include <functional>

#include "protocol/IWIACommandDispatcherListener.h"
#include "protocol/WIACapabilities.h"

namespace dromel {

using COMCreateCallback = std::function<void(ULONG sequence, GUID clsid, GUID iid, ULONG tag)>;
using COMDestroyCallback = std::function<void(ULONG sequence, ULONG objectId, ULONG tag)>;
// The bytes stay valid until the callback returns.
using COMDispatchCallback =
    std::function<void(ULONG sequence, ULONG objectId, ULONG method, const BYTE* data, ULONG size, ULONG tag)>;

class IWIAProtocol : public IWIACommandDispatcherListener {
 public:
  virtual void OnConnected() = 0;
  virtual void OnDisconnected() = 0;
  virtual void AddCOMCreateCallback(COMCreateCallback callback) = 0;
  virtual void AddCOMDestroyCallback(COMDestroyCallback callback) = 0;
  virtual void AddCOMDispatchCallback(COMDispatchCallback callback) = 0;
  virtual void SetLocalCapabilities(const WIACapabilities& capabilities) = 0;
  virtual WIACapabilities GetNegotiatedCapabilities() = 0;
  virtual void BindRequest(ITORVEVirtualChannel* channel) = 0;
  virtual void SendBindResponse(ITORVEVirtualChannel* channel, const BYTE* list, USHORT length) = 0;
  virtual void SendBindCommit(ITORVEVirtualChannel* channel, const BYTE* list, USHORT length) = 0;
  // The three requests block until the host answers (true) or the protocol
  // is or becomes disconnected (false).
  virtual bool COMCreate(ITORVEVirtualChannel* channel, const GUID* clsid, const GUID* iid, ULONG* status,
                         ULONG* objectId, ULONG tag) = 0;
  virtual void COMCreateAsync(ITORVEVirtualChannel* channel, ULONG sequence, const GUID* clsid, const GUID* iid,
                              ULONG tag) = 0;
  virtual void COMCreateReply(ITORVEVirtualChannel* channel, ULONG sequence, ULONG status, ULONG objectId,
                              ULONG tag) = 0;
  virtual bool COMDestroy(ITORVEVirtualChannel* channel, ULONG objectId, ULONG* status, ULONG tag) = 0;
  virtual void COMDestroyAsync(ITORVEVirtualChannel* channel, ULONG sequence, ULONG objectId, ULONG tag) = 0;
  virtual void COMDestroyReply(ITORVEVirtualChannel* channel, ULONG sequence, ULONG status, ULONG tag) = 0;
  // The reply bytes are one malloc block owned by the caller; with no reply
  // bytes the size is 0 and *reply is left as the caller set it.
  virtual bool COMDispatch(ITORVEVirtualChannel* channel, ULONG objectId, ULONG method, const BYTE* data, ULONG size,
                           ULONG* status, BYTE** reply, ULONG* replySize, ULONG tag) = 0;
  virtual void COMDispatchAsync(ITORVEVirtualChannel* channel, ULONG sequence, ULONG objectId, ULONG method,
                                const BYTE* data, ULONG size, ULONG tag) = 0;
  virtual void COMDispatchReply(ITORVEVirtualChannel* channel, ULONG sequence, ULONG status, const BYTE* data,
                                ULONG size, ULONG tag) = 0;

 protected:
  ~IWIAProtocol() = default;
};

}  // namespace dromel
