/*
 * Turns the outcome of a handler's unmarshalling into the host's answer. QueryInterfaceOf reads
 * the GUIDs, unmarshals the target and passes on both target and HRESULT; Answer then queries the
 * target and registers the result, and the member's settings choose how each failure is reported.
 */
#include "handlers/QueryInterfaceFamily.h"

#include <new>

namespace dromel::query_interface_detail {
namespace {

// The texts are made only for a line that is written.
COMMethodResult Refused(const QueryInterfaceMember& member, const GUID& clsid, const GUID& iid, HRESULT hr) {
  const std::string text = ComErrorText(hr);
  TRACE_ERROR("QueryInterface failed", GuidString(clsid), GuidString(iid), static_cast<std::int32_t>(hr), text);
  if (member.about) {
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Failed to query interface %s, clsid is: %s, iid is: %s, error is: %s. WIA scanning "
                     "application might behave unexpectedly.",
                     kTagTorveWia, member.about, GuidString(clsid).c_str(), GuidString(iid).c_str(), text.c_str());
  }
  return {hr, {}};
}

}  // namespace

COMMethodResult Answer(const QueryInterfaceMember& member, const HandlerCall& call, const GUID& clsid,
                       const GUID& iid, HRESULT targetHr, IUnknown* target) {
  // Must come before any use of target, which QueryInterfaceOf passes on even when unmarshalling
  // failed.
  if (FAILED(targetHr)) {
    if (member.unmarshalFailure == QueryInterfaceMember::kAsTheCourse) return {targetHr, {}};
    return Refused(member, clsid, iid, targetHr);
  }
  ComRef<IUnknown> result;
  // Whatever iid names, the pointer can be held as IUnknown, since every COM interface derives
  // from it.
  const HRESULT hr = target->QueryInterface(iid, reinterpret_cast<void**>(result.out()));
  if (FAILED(hr)) return Refused(member, clsid, iid, hr);
  if (member.outOfMemory == QueryInterfaceMember::kNotCaught)
    return HandlerCall::Reply(member.method, call.Hand(IID_IUnknown, result.get()));
  // Only std::bad_alloc is turned into an answer; any other exception leaves as in the uncaught
  // branch above.
  try {
    return HandlerCall::Reply(member.method, call.Hand(IID_IUnknown, result.get()));
  } catch (const std::bad_alloc& e) {
    TRACE_ERROR("QueryInterface result not registered", e.what());
    // With kAnswered the host gets the same result, but only the trace records the cause.
    if (member.outOfMemory == QueryInterfaceMember::kAnsweredWithLine) {
      WriteAlwaysOnLog(kLogFailure,
                       "%s: Failed to marshaled object because of out of resources, detail exception is: %s. WIA "
                       "scanning application might behave unexpectedly.",
                       kTagTorveWia, e.what());
    }
    return {RPC_E_OUT_OF_RESOURCES, {}};
  }
}

}  // namespace dromel::query_interface_detail
