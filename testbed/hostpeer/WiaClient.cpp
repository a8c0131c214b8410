/*
 * Turns each application call into a request on the peer and a wait for the reply with the same
 * sequence number, repeated through UntilTaken while the driver answers retry-later. Method calls
 * funnel through Call, which builds the list, into CallWithList, which sends it; ObjectCall adds
 * the reading of a returned id. Ids gained by creation or ObjectCall collect in held_, and a
 * successful Destroy takes them out.
 */
#include "WiaClient.h"

#include <utility>

#include "RetryLater.h"

namespace testbed {
namespace {

// Also the default id in DeviceManager and CreateAnswer, so a reply carrying it yields no manager
// even with status 0.
constexpr std::uint32_t kNoObject = 0xFFFFFFFF;

// The interfaces and classes the host creates, by version.
const GUID& ClassOf(WiaVersion version) { return version == WiaVersion::Wia2 ? CLSID_WiaDevMgr2 : CLSID_WiaDevMgr; }
const GUID& InterfaceOf(WiaVersion version) {
  return version == WiaVersion::Wia2 ? IID_IWiaDevMgr2 : IID_IWiaDevMgr;
}

}  // namespace

WiaClient::WiaClient(ProtocolPeer& peer, std::chrono::milliseconds wait) : peer_(peer), wait_(wait) {}

CreateAnswer WiaClient::CreateDeviceManager(WiaVersion version) {
  CreateAnswer answer;
  // Each attempt sends a new request under a new sequence number and has the full wait_ to itself.
  // The 99 possible pauses add up to about 96 ms (50, 100, 200, 400 and 800 microseconds, then 94
  // of 1 ms); if the driver still says retry-later, that status is returned as an ordinary answer.
  const auto reply = UntilTaken([&] { return peer_.SendCreate(ClassOf(version), InterfaceOf(version)); },
                                [&](std::uint32_t seq) { return peer_.WaitForCreateReply(seq, wait_); });
  if (!reply) return answer;
  answer.answered = true;
  answer.status = reply->status;
  answer.objectId = reply->objectId;
  if (reply->status == 0 && reply->objectId != kNoObject) {
    answer.manager = {reply->objectId, version};
    held_.insert(reply->objectId);
  }
  return answer;
}

CallAnswer WiaClient::Destroy(std::uint32_t objectId) {
  CallAnswer answer;
  const auto reply = UntilTaken([&] { return peer_.SendDestroy(objectId); },
                                [&](std::uint32_t seq) { return peer_.WaitForDestroyReply(seq, wait_); });
  if (!reply) return answer;
  answer.answered = true;
  answer.status = reply->status;
  // An id whose destruction failed or went unanswered stays held, so a later DestroyAll tries it
  // again.
  if (reply->status == 0) held_.erase(objectId);
  return answer;
}

bool WiaClient::DestroyAll() {
  bool all = true;
  // HeldIds returns a copy, which matters because Destroy erases from held_ during the loop.
  for (const std::uint32_t id : HeldIds()) {
    const CallAnswer answer = Destroy(id);
    // Destroy has already run by this point, so one failure does not keep the remaining ids from
    // being tried.
    all = all && answer.answered && answer.status == 0;
  }
  return all;
}

ObjectAnswer WiaClient::EnumDeviceInfo(const DeviceManager& manager, std::int32_t flags) {
  const std::uint8_t method =
      manager.version == WiaVersion::Wia2 ? methods::kEnumDeviceInfo2 : methods::kEnumDeviceInfo;
  return ObjectCall(manager.id, method, [&](params::ParamWriter& w) { w.Long(flags); });
}

ObjectAnswer WiaClient::CreateDevice(const DeviceManager& manager, std::u16string_view deviceId, std::int32_t flags) {
  // The order of the appends is the order in the list: [9, manager, flags, device id] here, [1,
  // manager, device id] for WIA 1.
  if (manager.version == WiaVersion::Wia2)
    return ObjectCall(manager.id, methods::kCreateDevice2, [&](params::ParamWriter& w) { w.Long(flags).String(deviceId); });
  return ObjectCall(manager.id, methods::kCreateDevice, [&](params::ParamWriter& w) { w.String(deviceId); });
}

ObjectAnswer WiaClient::SelectDeviceDlg(const DeviceManager& manager, std::int32_t deviceType, std::int32_t flags) {
  const std::uint8_t method =
      manager.version == WiaVersion::Wia2 ? methods::kSelectDeviceDlg2 : methods::kSelectDeviceDlg;
  return ObjectCall(manager.id, method, [&](params::ParamWriter& w) { w.Long(deviceType).Long(flags); });
}

ObjectAnswer WiaClient::DeviceInfoClone(std::uint32_t enumeratorId) {
  return ObjectCall(enumeratorId, methods::kDevInfoClone, {});
}

CallAnswer WiaClient::DeviceInfoSkip(std::uint32_t enumeratorId, std::uint32_t count) {
  return Call(enumeratorId, methods::kDevInfoSkip, [&](params::ParamWriter& w) { w.ULong(count); });
}

CallAnswer WiaClient::Call(std::uint32_t objectId, std::uint32_t method,
                           const std::function<void(params::ParamWriter&)>& inputs) {
  // The list holds the method in 8 bits while the request carries 32, so the two agree only below
  // 256.
  params::ParamWriter list = params::Call(static_cast<std::uint8_t>(method), objectId);
  // DeviceInfoClone passes an empty function, and calling one would throw.
  if (inputs) inputs(list);
  return CallWithList(objectId, method, list.Bytes());
}

CallAnswer WiaClient::CallWithList(std::uint32_t objectId, std::uint32_t method, const wire::Bytes& list) {
  CallAnswer answer;
  const auto reply = UntilTaken([&] { return peer_.SendDispatch(objectId, method, list); },
                                [&](std::uint32_t seq) { return peer_.WaitForDispatchReply(seq, wait_); });
  if (!reply) return answer;
  answer.answered = true;
  answer.status = reply->status;
  answer.data = reply->data;
  return answer;
}

ObjectAnswer WiaClient::ObjectCall(std::uint32_t objectId, std::uint8_t method,
                                   const std::function<void(params::ParamWriter&)>& inputs) {
  ObjectAnswer answer;
  static_cast<CallAnswer&>(answer) = Call(objectId, method, inputs);
  const auto read = params::ReadScalars(answer.data);
  // The reply's shape alone decides whether there is an id; the status is left for the caller to
  // check.
  if (read && read->size() == 2 && (*read)[0].code == params::kMethod && (*read)[0].value == method &&
      (*read)[1].code == params::kInt) {
    answer.objectId = (*read)[1].value;
    held_.insert(*answer.objectId);
  }
  return answer;
}

}  // namespace testbed
