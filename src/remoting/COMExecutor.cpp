#include "remoting/COMExecutor.h"

#include <new>
#include <span>
#include <typeinfo>
#include <vector>

#include "api/WIAStatus.h"
#include "api/WiaApi.h"
#include "channel/EngineEntry.h"
#include "channel/WIAVirtualChannel.h"
#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"
#include "common/ErrorText.h"
#include "protocol/WIACommandDispatcherFactory.h"
#include "remoting/COMMethodTable.h"
#include "remoting/COMObjectTable.h"
#include "remoting/ParamList.h"
#include "remoting/UnsupportedVarType.h"

namespace dromel {
namespace {

constexpr ULONG kDeviceAccessRequest = 0x53;
constexpr std::uint32_t kNoObject = 0xFFFFFFFF;

// The classes the host may create, each with the one interface it is asked for.
struct DeviceManagerClass {
  const CLSID* clsid;
  const IID* iid;
  bool wia2;
};
const DeviceManagerClass kDeviceManagers[] = {
    {&CLSID_WiaDevMgr, &IID_IWiaDevMgr, false},
    {&CLSID_WiaDevMgr2, &IID_IWiaDevMgr2, true},
};

// The device-access value, asked of the engine while it is not known. The
// gate fails closed: a wait that ends without a value counts as blocked.
bool DeviceAccessAllowed() {
  ULONG value = SecurityAccessInfo.load();
  if (value == kAccessUnknown) {
    TRACE_INFO("waiting for the device-access value");
    IWIACommandDispatcher* dispatcher = WIACommandDispatcherFactory::GetInstance()->GetDispatcher();
    dispatcher->HoldCurrentQueue();
    // Also when joining the gate raises: a held queue takes no new exchange.
    struct Unhold {
      IWIACommandDispatcher* dispatcher;
      ~Unhold() { dispatcher->ReleaseCurrentQueue(); }
    } unhold{dispatcher};
    if (const DeviceAccessGate::Ticket ticket = BeginDeviceAccessWait()) {
      if (EngineRequestFn request = GetEngineRequestFunction()) request(GetEngineContext(), kDeviceAccessRequest);
      // The value the answer brought, not a later one read after waking.
      value = WaitForDeviceAccess(ticket);
    } else {
      value = SecurityAccessInfo.load();
    }
  }
  return value != kAccessBlocked && value != kAccessUnknown;
}

void LogAccessBlocked() {
  TRACE_INFO("device access blocked");
  WriteAlwaysOnLog(kLogWarning, "%s: No access. Device access was blocked by this application", kTagTorveWia);
}

bool AccessBlockedNow() { return SecurityAccessInfo.load() == kAccessBlocked; }

// The line the dispatcher's worker writes for a command that raised.
void LogDispatchFailure(const char* what) {
  WriteAlwaysOnLog(kLogFailure,
                   "%s: processing cmd from virtual channel failed, exception caught: %s. WIA scanning application "
                   "might behave unexpectedly.",
                   kTagTorveWia, what);
}

// The answer to a call that raised, by what it raised.
HRESULT FailureOf(const std::exception& e) {
  if (dynamic_cast<const std::bad_cast*>(&e)) return E_INVALIDARG;  // an input of another type
  if (dynamic_cast<const UnsupportedVarType*>(&e)) return DISP_E_BADVARTYPE;
  if (dynamic_cast<const std::bad_alloc*>(&e)) return E_OUTOFMEMORY;
  return E_UNEXPECTED;
}

// Decoding, lookup and the handler; what the host is answered.
COMMethodResult Execute(std::uint32_t objectId, std::uint32_t method, const std::uint8_t* data, std::uint32_t size,
                        std::uint32_t tag) {
  // Read where the protocol collected them, which outlives the call.
  ParamList params = DeserializeParams(std::span<const std::uint8_t>(data, size));
  StreamRef stream;  // keeps the stream alive until the call is done
  if (!FindCOMObject(static_cast<LONG>(objectId), stream)) {
    TRACE_ERROR("dispatch to an unknown object", objectId);
    return {E_FAIL, {}};
  }
  COMMethodHandler handler;
  if (!FindCOMMethod(static_cast<rCOMMethods>(method & 0xFF), handler)) {
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Does not find related method to execute this command. WIA scanning application might "
                     "behave unexpectedly.",
                     kTagTorveWia);
    return {E_FAIL, {}};
  }
  return handler(stream.get(), params, tag);
}

}  // namespace

void RegisterWiaCallbacks() {
  if (const std::uint32_t status = WIA_AddCOMCreateCallback(nullptr, &OnCOMCreate, 0)) {
    TRACE_ERROR("create callback refused", status);
    WriteAlwaysOnLog(kLogFailure,
                     "%s: WIA virtual driver failed to initialize the function of create WIA device manager, "
                     "returned status: is %s. WIA scanning will fail unexpectedly.",
                     kTagTorveWia, GetStatusText(status));
  }
  if (const std::uint32_t status = WIA_AddCOMDestroyCallback(nullptr, &OnCOMDestroy, 0)) {
    TRACE_ERROR("destroy callback refused", status);
    WriteAlwaysOnLog(kLogFailure,
                     "%s: WIA virtual driver failed to initialize the function of destroy WIA device manager, "
                     "returned status is: %s. WIA scanning will fail unexpectedly.",
                     kTagTorveWia, GetStatusText(status));
  }
  if (const std::uint32_t status = WIA_AddCOMDispatchCallback(nullptr, &OnCOMDispatch, 0)) {
    TRACE_ERROR("dispatch callback refused", status);
    WriteAlwaysOnLog(kLogFailure,
                     "%s: WIA virtual driver failed to initialize the function of execute command from virtual "
                     "channel, returned status is: %s. WIA scanning will fail unexpectedly.",
                     kTagTorveWia, GetStatusText(status));
  }
  WriteAlwaysOnLog(kLogInformation, "%s: WIA virtual driver initialized successfully.", kTagTorveWia);
}

void OnCOMCreate(void*, std::uint32_t sequence, const GUID* clsid, const GUID* iid, std::uint32_t tag) {
  TRACE_ENTRY("OnCOMCreate", sequence);
  if (!DeviceAccessAllowed()) {
    LogAccessBlocked();
    WIA_COMCreateReply(sequence, static_cast<std::uint32_t>(E_ACCESSDENIED), kNoObject, tag);
    return;
  }
  TRACE_INFO("create", GuidString(*clsid), GuidString(*iid));
  const DeviceManagerClass* chosen = nullptr;
  for (const auto& manager : kDeviceManagers)
    if (IsEqualIID(*iid, *manager.iid)) chosen = &manager;
  if (!chosen) {
    // Object id 0 is an ordinary id: a refusal must not look like one.
    TRACE_ERROR("create for an interface that is no device manager");
    WIA_COMCreateReply(sequence, static_cast<std::uint32_t>(E_NOINTERFACE), kNoObject, tag);
    return;
  }
  if (!IsEqualCLSID(*clsid, *chosen->clsid)) {
    // The host names the class to start; only the device manager may be.
    WriteAlwaysOnLog(kLogWarning, "%s: Refused to create COM class %s, only the WIA device manager may be created.",
                     kTagTorveWia, GuidString(*clsid).c_str());
    WIA_COMCreateReply(sequence, static_cast<std::uint32_t>(E_ACCESSDENIED), kNoObject, tag);
    return;
  }
  IUnknown* manager = nullptr;
  const HRESULT hr = CoCreateInstance(*chosen->clsid, nullptr, CLSCTX_LOCAL_SERVER, *chosen->iid,
                                      reinterpret_cast<void**>(&manager));
  if (FAILED(hr)) {
    const std::string text = ComErrorText(hr);
    TRACE_ERROR("device manager creation failed", static_cast<std::int32_t>(hr), text);
    if (chosen->wia2)
      WriteAlwaysOnLog(kLogFailure,
                       "%s: Failed to create WIA2 device manager, returned error is: %s. WIA scanning will fail "
                       "unexpectedly",
                       kTagTorveWia, text.c_str());
    else
      WriteAlwaysOnLog(kLogFailure,
                       "%s: Failed to create WIA device manager, returned error is: %s. WIA scanning will fail "
                       "unexpectedly",
                       kTagTorveWia, text.c_str());
    WIA_COMCreateReply(sequence, static_cast<std::uint32_t>(hr), kNoObject, tag);
    return;
  }
  IStream* stream = nullptr;
  MarshalInterfaceToStream(*chosen->iid, &stream, manager);
  // The marshal data holds its own reference now.
  manager->Release();
  const LONG objectId = RegisterCOMObject(stream);
  TRACE_INFO("objects", COMObjectCount());
  WIA_COMCreateReply(sequence, 0, static_cast<std::uint32_t>(objectId), tag);
}

void OnCOMDestroy(void*, std::uint32_t sequence, std::uint32_t objectId, std::uint32_t tag) {
  TRACE_ENTRY("OnCOMDestroy", sequence, objectId);
  if (StreamRef stream; !FindCOMObject(static_cast<LONG>(objectId), stream)) {
    TRACE_ERROR("destroy of an unknown object", objectId);
    WIA_COMDestroyReply(sequence, static_cast<std::uint32_t>(E_FAIL), tag);
    return;
  }  // not held across the release, which would leave it to this reference
  ReleaseCOMObject(static_cast<LONG>(objectId));
  TRACE_INFO("objects", COMObjectCount());
  WIA_COMDestroyReply(sequence, 0, tag);
}

void OnCOMDispatch(void*, std::uint32_t sequence, std::uint32_t objectId, std::uint32_t method,
                   const std::uint8_t* data, std::uint32_t size, std::uint32_t tag) {
  TRACE_ENTRY("OnCOMDispatch", sequence, objectId, method);
  if (AccessBlockedNow()) {
    // While the engine blocks device access no WIA call is made for the host.
    LogAccessBlocked();
    WIA_COMDispatchReply(sequence, static_cast<std::uint32_t>(E_ACCESSDENIED), nullptr, 0, tag);
    return;
  }
  COMMethodResult result;
  try {
    result = Execute(objectId, method, data, size, tag);
  } catch (const MissingParam& e) {
    // Fewer parameters than the method takes: nothing past the list's end
    // was read and no WIA call made.
    TRACE_ERROR("call with too few parameters", method, e.what());
    result = {E_INVALIDARG, {}};
  } catch (const std::exception& e) {
    // The call still gets an answer, or the host application would wait for
    // it for ever; nothing was written to WIA on these paths.
    TRACE_ERROR("call raised", method, e.what());
    LogDispatchFailure(e.what());
    result = {FailureOf(e), {}};
  } catch (...) {
    LogDispatchFailure("unknown exception");
    result = {E_UNEXPECTED, {}};
  }
  WIA_COMDispatchReply(sequence, static_cast<std::uint32_t>(result.hr), result.reply.data(),
                       static_cast<std::uint32_t>(result.reply.size()), tag);
}

}  // namespace dromel
