// The session host's part: the bind handshake, the device manager created
// once the engine has given the device-access decision, and at the end
// every object the driver handed out given back.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>

#include "Session.h"
#include "WiaService.h"

namespace session {
namespace {

using namespace std::chrono_literals;
using testbed::wia::Service;

constexpr std::chrono::milliseconds kWait = 10s;
constexpr std::uint32_t kDeviceAccessAllowed = 0;

}  // namespace

bool Succeeded(SessionContext& s, const std::string& label, const testbed::CallAnswer& answer,
               const std::string& what) {
  // Checked first, because the status means nothing without an answer.
  if (!answer.answered) return s.out.Fail(label, what + ": the driver did not answer within 10 s");
  if (answer.status != 0) return s.out.Fail(label, what + " answered " + StatusText(answer.status));
  return true;
}

bool GiveBack(SessionContext& s, const std::string& label, std::uint32_t id) {
  const auto destroyed = s.client.Destroy(id);
  if (!Succeeded(s, label, destroyed, "destroying object " + std::to_string(id))) return false;
  // Counted only once the driver has accepted, as DestroyEverything reports this number.
  ++s.destroyed;
  return true;
}

bool BindHandshake(SessionContext& s) {
  const std::uint8_t ids[] = {0, 1, 2};
  const auto response = s.peer.Bind(ids, kWait);
  if (!response) return s.out.Fail("bind", "the driver did not answer the bind request within 10 s");
  std::string listed;
  // Each id brings its own leading space, so three entries give " 0 1 2", which follows the word
  // before it directly.
  for (const auto& entry : response->entries) listed += ' ' + std::to_string(entry.id);
  if (response->entries.size() != 3)
    return s.out.Fail("bind", "the response lists capabilities" + (listed.empty() ? " none" : listed) +
                                  ", not 0 1 2");
  s.out.Step("bind", "capabilities" + listed + " answered (response seq " +
                         std::to_string(response->header.sequence) + "); commit sent");
  return true;
}

// The create runs on a thread of its own: the driver holds its answer back
// until the engine has answered its device-access request, which this
// thread gives once asked.
bool CreateDeviceManager(SessionContext& s) {
  const auto version = s.options.api == Api::Wia2 ? testbed::WiaVersion::Wia2 : testbed::WiaVersion::Wia1;
  const char* name = version == testbed::WiaVersion::Wia2 ? "IWiaDevMgr2" : "IWiaDevMgr";
  // Must be set before the create starts, so that the driver's request is left pending for this
  // thread to answer.
  s.engine.SetRequestAnswer(testbed::RequestAnswer::Later, kDeviceAccessAllowed);
  // Taken before the create starts; waiting for one more than this ignores requests from earlier
  // steps.
  const std::size_t asked = s.engine.RequestCount();
  // The lambda uses locals by reference. That holds even on the early return below, because a
  // future from std::async waits in its destructor for the call to end.
  auto created = std::async(std::launch::async, [&] { return s.client.CreateDeviceManager(version); });
  std::string access = "the driver knew the device-access value already";
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // The short wait lets the loop turn to the check below it, which notices a create that
    // finished without asking for access.
    if (s.engine.WaitForRequests(asked + 1, 20ms)) {
      const auto answered = s.engine.AnswerPendingRequest();
      if (!answered) return s.out.Fail("device manager", "the device-access request was not left to the engine");
      access = "after the engine's device-access answer " + Hex(kDeviceAccessAllowed) + " (request 0x53)";
      break;
    }
    // No request came, so the text set at the start stays and says that the value was already
    // known.
    if (created.wait_for(0s) == std::future_status::ready) break;
  }
  // Blocks until the client's call returns, even when the loop ran out of time; the reply then
  // tells whether the driver answered.
  const auto reply = created.get();
  if (!reply.answered) return s.out.Fail("device manager", std::string("creating ") + name + ": no answer within 10 s");
  // A status of 0 without a real object id is a failure too, since later steps need the manager.
  if (reply.status != 0 || reply.objectId == kNoObject)
    return s.out.Fail("device manager", std::string("creating ") + name + " answered " + StatusText(reply.status));
  s.manager = reply.manager;
  s.out.Step("device manager", std::string(name) + " created as object " + std::to_string(reply.objectId) + " " +
                                   access);
  return true;
}

// Newest first: ids grow, so items go before their root and everything
// before the device manager that handed it out.
bool DestroyEverything(SessionContext& s) {
  // Two sources make up the list: item ids recorded by the steps and the ids the client itself
  // still holds.
  std::vector<std::uint32_t> ids = s.held;
  for (const std::uint32_t id : s.client.HeldIds()) ids.push_back(id);
  std::sort(ids.begin(), ids.end(), std::greater<>());
  // Emptied before the objects are destroyed, so another call would not send these ids again.
  s.held.clear();
  if (ids.empty() && !s.opened) return true;
  // Steps may have given objects back earlier. If 4 were destroyed before and 3 go now, the line
  // reports 3 here and 7 for the session.
  const std::size_t before = s.destroyed;
  bool ok = true;
  // GiveBack stands on the left so that it runs for every id; with `ok` first, one refusal would
  // skip all the rest.
  for (const std::uint32_t id : ids) ok = GiveBack(s, "destroy", id) && ok;
  if (!ok) return false;
  // Looked at only when every destroy succeeded, so objects still alive here were kept by
  // something other than a refused request.
  const long alive = Service::LiveObjects();
  if (alive != 0)
    return s.out.Fail("destroy", std::to_string(alive) + " object(s) of the WIA service still alive after " +
                                     std::to_string(s.destroyed) + " destroyed");
  // All anomalies are printed before the step fails, not just the first.
  for (const auto& anomaly : s.peer.Anomalies()) s.out.Fail("destroy", "protocol anomaly: " + anomaly);
  if (!s.peer.Anomalies().empty()) return false;
  s.out.Step("destroy", std::to_string(s.destroyed - before) + " object(s) destroyed (" +
                            std::to_string(s.destroyed) + " this session); the WIA service holds none");
  return true;
}

}  // namespace session
