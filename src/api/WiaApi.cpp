/*
 * Passes the exported calls on to the protocol object, handing it the current channel wherever a
 * request or reply is sent. Pointer checks, where a function has them, come first; the protocol
 * work then runs inside CApiBarrier, so an exception turns into a status code. The registrations
 * share AddCallback and wrap the C function and its context in a lambda. The request functions
 * report on two levels: the return value tells whether an answer came, *status carries the status
 * that the protocol filled in.
 */
#include "api/WiaApi.h"

#include <cstdlib>

#include "api/CApiBarrier.h"
#include "api/CallbackRegistry.h"
#include "channel/Factories.h"
#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"
#include "protocol/WIAProtocolFactory.h"
#include "remoting/COMMethodNames.h"

using namespace dromel;

namespace {

ITORVEVirtualChannel* Channel() { return TORVEVirtualChannelFactory::GetInstance()->GetChannel(); }
IWIAProtocol* Protocol() { return WIAProtocolFactory::GetInstance()->GetProtocol(); }

// The context is not compared, so a function registered for create is refused for destroy, and
// also for create with a different context.
ULONG ValidateCallback(const void* callback) {
  if (!callback) return kWIABadParameter;
  if (IsCallbackRegistered(callback)) return kWIABadCallback;
  return kWIAValidCallback;
}

// The three registrations differ only in the adapter they hand the protocol.
template <class Fn, class Add>
std::uint32_t AddCallback(Fn callback, Add&& add) {
  const ULONG valid = ValidateCallback(reinterpret_cast<const void*>(callback));
  if (valid != kWIAValidCallback) return valid;
  return CApiBarrier([&] {
    add(Protocol());
    // Recorded only once the protocol has taken the adapter. If add throws, the list stays
    // unchanged and the same function can be offered again.
    RegisterCallback(reinterpret_cast<const void*>(callback));
    return ULONG{kWIASuccess};
  });
}

}  // namespace

std::uint32_t WIA_AddCOMCreateCallback(void* context, WIACOMCreateCallback callback, std::uint32_t) {
  TRACE_ENTRY("WIA_AddCOMCreateCallback");
  // The outer lambda runs before AddCallback returns and may refer to the parameters; the inner
  // one outlives this call and therefore holds its own copies of callback and context.
  return AddCallback(callback, [&](IWIAProtocol* protocol) {
    // CreateCallbackAdapter: the GUIDs are copies that live for the call.
    protocol->AddCOMCreateCallback([callback, context](ULONG sequence, GUID clsid, GUID iid, ULONG tag) {
      callback(context, sequence, &clsid, &iid, tag);
    });
  });
}

std::uint32_t WIA_AddCOMDestroyCallback(void* context, WIACOMDestroyCallback callback, std::uint32_t) {
  TRACE_ENTRY("WIA_AddCOMDestroyCallback");
  return AddCallback(callback, [&](IWIAProtocol* protocol) {
    protocol->AddCOMDestroyCallback(
        [callback, context](ULONG sequence, ULONG objectId, ULONG tag) { callback(context, sequence, objectId, tag); });
  });
}

std::uint32_t WIA_AddCOMDispatchCallback(void* context, WIACOMDispatchCallback callback, std::uint32_t) {
  TRACE_ENTRY("WIA_AddCOMDispatchCallback");
  return AddCallback(callback, [&](IWIAProtocol* protocol) {
    protocol->AddCOMDispatchCallback([callback, context](ULONG sequence, ULONG objectId, ULONG method,
                                                         const BYTE* data, ULONG size, ULONG tag) {
      callback(context, sequence, objectId, method, data, size, tag);
    });
  });
}

std::uint32_t WIA_COMCreate(const GUID* clsid, const GUID* iid, std::uint32_t* status, std::uint32_t* objectId,
                            std::uint32_t tag) {
  TRACE_ENTRY("WIA_COMCreate");
  if (!clsid || !iid || !status || !objectId) return kWIABadParameter;
  return CApiBarrier([&] {
    // The protocol works on local copies, and the caller's variables are written only after it
    // returns. If COMCreate throws, *status and *objectId keep their old values; if it returns
    // false, they still receive whatever the copies hold.
    const GUID clsidCopy = *clsid, iidCopy = *iid;
    ULONG hostStatus = *status, id = *objectId;
    const bool answered = Protocol()->COMCreate(Channel(), &clsidCopy, &iidCopy, &hostStatus, &id, tag);
    *status = hostStatus;
    *objectId = id;
    return answered ? ULONG{kWIASuccess} : ULONG{kWIADisconnected};
  });
}

std::uint32_t WIA_COMDestroy(std::uint32_t objectId, std::uint32_t* status, std::uint32_t tag) {
  TRACE_ENTRY("WIA_COMDestroy");
  if (!status) return kWIABadParameter;
  return CApiBarrier([&] {
    ULONG hostStatus = *status;
    const bool answered = Protocol()->COMDestroy(Channel(), objectId, &hostStatus, tag);
    *status = hostStatus;
    return answered ? ULONG{kWIASuccess} : ULONG{kWIADisconnected};
  });
}

std::uint32_t WIA_COMDispatch(std::uint32_t objectId, std::uint32_t method, const std::uint8_t* data,
                              std::uint32_t size, std::uint32_t* status, std::uint8_t** reply,
                              std::uint32_t* replySize, std::uint32_t tag) {
  TRACE_ENTRY("WIA_COMDispatch");
  if (!data || !status || !reply || !replySize) return kWIABadParameter;
  return CApiBarrier([&] {
    ULONG hostStatus = *status, bytes = *replySize;
    const bool answered =
        Protocol()->COMDispatch(Channel(), objectId, method, data, size, &hostStatus, reply, &bytes, tag);
    *status = hostStatus;
    *replySize = bytes;
    if (!answered) return ULONG{kWIADisconnected};
    // Read as a signed HRESULT, a status with the top bit set is negative: 0x80004005 becomes
    // -2147467259 and is logged, while 1 is not. The function still returns kWIASuccess, because
    // the exchange itself was answered.
    if (static_cast<std::int32_t>(hostStatus) < 0)
      WriteAlwaysOnLog(kLogFailure,
                       "%s: Scanning app called Norlek WIA method(%s) in client side failed with @WINERR(%d), WIA "
                       "scanning application might behave unexpectedly.",
                       kTagTorveWia, GetCOMMethodName(method), static_cast<int>(static_cast<std::int32_t>(hostStatus)));
    return ULONG{kWIASuccess};
  });
}

std::uint32_t WIA_COMCreateReply(std::uint32_t sequence, std::uint32_t status, std::uint32_t objectId,
                                 std::uint32_t tag) {
  TRACE_ENTRY("WIA_COMCreateReply");
  WriteAlwaysOnLog(kLogInformation,
                   "%s: reply result of creating WIA device manager to remote side (KEP) through virtual channel, "
                   "status = %s",
                   kTagTorveWia, GetStatusText(status));
  return CApiBarrier([&] {
    Protocol()->COMCreateReply(Channel(), sequence, status, objectId, tag);
    // Success here says only that the protocol call did not throw.
    return ULONG{kWIASuccess};
  });
}

std::uint32_t WIA_COMDestroyReply(std::uint32_t sequence, std::uint32_t status, std::uint32_t tag) {
  TRACE_ENTRY("WIA_COMDestroyReply");
  return CApiBarrier([&] {
    Protocol()->COMDestroyReply(Channel(), sequence, status, tag);
    return ULONG{kWIASuccess};
  });
}

std::uint32_t WIA_COMDispatchReply(std::uint32_t sequence, std::uint32_t status, const std::uint8_t* data,
                                   std::uint32_t size, std::uint32_t tag) {
  TRACE_ENTRY("WIA_COMDispatchReply");
  return CApiBarrier([&] {
    Protocol()->COMDispatchReply(Channel(), sequence, status, data, size, tag);
    return ULONG{kWIASuccess};
  });
}

// Frees with this module's C runtime, so the block must come from the malloc family of that same
// runtime, not from new or another heap. Null is reported as an error, where std::free would
// ignore it.
std::uint32_t WIA_FreeMemory(void* block) {
  TRACE_ENTRY("WIA_FreeMemory");
  if (!block) return kWIABadParameter;
  std::free(block);
  return kWIASuccess;
}
