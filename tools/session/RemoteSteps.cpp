// The session host's part: the bind handshake, then the device manager's
// life as a scanning application starts it: created once the engine has
// given the device-access decision, asked for its devices, its first device
// created, everything destroyed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Session.h"
#include "WiaClient.h"
#include "WiaService.h"

namespace session {
namespace {

using namespace std::chrono_literals;
using testbed::wia::ObjectKind;
using testbed::wia::Service;

constexpr std::chrono::milliseconds kWait = 10s;
constexpr std::uint32_t kNoObject = 0xFFFFFFFF;
constexpr std::uint32_t kDeviceAccessAllowed = 0;
// The first device of the service's list.
constexpr char16_t kFirstDevice[] = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(v));
  return text;
}

void PrintServiceObjects(SessionContext& s) {
  std::fprintf(s.out, "  WIA service: %ld device manager(s) alive, %ld created so far\n",
               Service::LiveObjects(ObjectKind::DeviceManager), Service::Creations(CLSID_WiaDevMgr));
}

testbed::DeviceManager Manager(const SessionContext& s) { return {s.managerId, testbed::WiaVersion::Wia1}; }

// Gives an object the host obtained back at once.
bool GiveBack(SessionContext& s, testbed::WiaClient& client, std::uint32_t objectId, const char* what) {
  const auto destroyed = client.Destroy(objectId);
  std::fprintf(s.out, "  destroy %s %u -> status %s\n", what, objectId, Hex(destroyed.status).c_str());
  return Expect(s, destroyed.answered && destroyed.status == 0, "the object is released");
}

}  // namespace

bool BindHandshake(SessionContext& s) {
  const std::uint8_t ids[] = {0, 1, 2};
  const auto response = s.peer.Bind(ids, kWait);
  if (!Expect(s, response.has_value(), "the driver answers the bind request")) return false;
  std::string listed;
  for (const auto& entry : response->entries) {
    listed += ' ';
    listed += std::to_string(entry.id);
  }
  std::fprintf(s.out, "  bind request for capabilities 0 1 2 -> response seq %u, capabilities%s; commit sent\n",
               response->header.sequence, listed.empty() ? " none" : listed.c_str());
  return Expect(s, response->entries.size() == 3, "the response lists all three capabilities");
}

bool CreateDeviceManager(SessionContext& s) {
  s.engine.SetRequestAnswer(testbed::RequestAnswer::Later, kDeviceAccessAllowed);
  const std::size_t asked = s.engine.RequestCount();
  const std::uint32_t seq = s.peer.SendCreate(CLSID_WiaDevMgr, IID_IWiaDevMgr);
  std::fprintf(s.out, "  create IWiaDevMgr, seq %u\n", seq);
  if (s.engine.WaitForRequests(asked + 1, kWait)) {
    std::fprintf(s.out, "  the driver asks the engine for the device-access value (request 0x53)\n");
    const auto answered = s.engine.AnswerPendingRequest();
    if (!Expect(s, answered.has_value(), "the request waits for the engine's answer")) return false;
    std::fprintf(s.out, "  engine sets information class 73, device access %s -> %u\n",
                 Hex(kDeviceAccessAllowed).c_str(), answered->status);
  } else {
    std::fprintf(s.out, "  the driver knows the device-access value already\n");
  }
  const auto reply = s.peer.WaitForCreateReply(seq, kWait);
  if (!Expect(s, reply.has_value(), "the driver answers the create")) return false;
  std::fprintf(s.out, "  create reply -> status %s, object id %u\n", Hex(reply->status).c_str(), reply->objectId);
  PrintServiceObjects(s);
  if (!Expect(s, reply->status == 0 && reply->objectId != kNoObject, "the device manager is created")) return false;
  s.managerId = reply->objectId;
  return true;
}

bool EnumerateDevices(SessionContext& s) {
  testbed::WiaClient client(s.peer, kWait);
  const auto devices = client.EnumDeviceInfo(Manager(s));
  std::fprintf(s.out, "  IWiaDevMgr::EnumDeviceInfo on object %u -> status %s, %zu bytes, enumerator id %s\n",
               s.managerId, Hex(devices.status).c_str(), devices.data.size(),
               devices.objectId ? std::to_string(*devices.objectId).c_str() : "none");
  if (!Expect(s, devices.answered, "the driver answers the dispatch")) return false;
  if (!Expect(s, devices.status == 0 && devices.objectId, "the devices are enumerated")) return false;
  return GiveBack(s, client, *devices.objectId, "enumerator");
}

bool CreateFirstDevice(SessionContext& s) {
  testbed::WiaClient client(s.peer, kWait);
  const auto device = client.CreateDevice(Manager(s), kFirstDevice);
  std::fprintf(s.out, "  IWiaDevMgr::CreateDevice of the first device on object %u -> status %s, root item id %s\n",
               s.managerId, Hex(device.status).c_str(),
               device.objectId ? std::to_string(*device.objectId).c_str() : "none");
  std::fprintf(s.out, "  WIA service: %ld device(s) alive\n", Service::LiveObjects(ObjectKind::Device));
  if (!Expect(s, device.answered, "the driver answers the dispatch")) return false;
  if (!Expect(s, device.status == 0 && device.objectId, "the device is created")) return false;
  return GiveBack(s, client, *device.objectId, "root item");
}

bool DestroyDeviceManager(SessionContext& s) {
  const std::uint32_t seq = s.peer.SendDestroy(s.managerId);
  std::fprintf(s.out, "  destroy object %u, seq %u\n", s.managerId, seq);
  const auto reply = s.peer.WaitForDestroyReply(seq, kWait);
  if (!Expect(s, reply.has_value(), "the driver answers the destroy")) return false;
  std::fprintf(s.out, "  destroy reply -> status %s\n", Hex(reply->status).c_str());
  PrintServiceObjects(s);
  const bool anomalies = !s.peer.Anomalies().empty();
  for (const auto& a : s.peer.Anomalies()) std::fprintf(s.out, "  protocol anomaly: %s\n", a.c_str());
  return Expect(s, reply->status == 0, "the device manager is released") &&
         Expect(s, Service::LiveObjects() == 0, "no object of the service is left alive") &&
         Expect(s, !anomalies, "every packet of the driver fits its exchange");
}

}  // namespace session
