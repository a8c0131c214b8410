// The scanning application's calls as the session host makes them, over the
// host peer: device managers created and destroyed, and their methods called
// with the host's own parameter lists, so that tests, the session tool and
// benchmarks read like an application and never build a list by hand.
//
// Every call waits for its answer within the client's time limit; an answer
// that does not come is reported as not answered, never waited for longer.
// A request the driver could not queue (answered RPC_E_SERVERCALL_RETRYLATER)
// is sent again, as a host does.
// The client remembers every object id the driver handed it, so a test can
// give all of them back at its end. Not thread-safe: one client per thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "HostParams.h"
#include "ProtocolPeer.h"

namespace testbed {

// The method numbers of the calls the client makes.
namespace methods {
inline constexpr std::uint8_t kCreateDevice = 1;
inline constexpr std::uint8_t kEnumDeviceInfo = 2;
inline constexpr std::uint8_t kSelectDeviceDlg = 7;
inline constexpr std::uint8_t kCreateDevice2 = 9;
inline constexpr std::uint8_t kEnumDeviceInfo2 = 10;
inline constexpr std::uint8_t kSelectDeviceDlg2 = 15;
inline constexpr std::uint8_t kDevInfoClone = 17;
inline constexpr std::uint8_t kDevInfoSkip = 21;
}  // namespace methods

enum class WiaVersion { Wia1, Wia2 };

struct DeviceManager {
  std::uint32_t id = 0xFFFFFFFF;
  WiaVersion version = WiaVersion::Wia1;
};

// What the driver answered to one call.
struct CallAnswer {
  bool answered = false;  // within the time limit
  std::uint32_t status = 0;
  wire::Bytes data;
};

// The answer of a call that hands back one object: its id when the reply
// is exactly the method's own number followed by an int.
struct ObjectAnswer : CallAnswer {
  std::optional<std::uint32_t> objectId;
};

struct CreateAnswer {
  bool answered = false;
  std::uint32_t status = 0;
  std::uint32_t objectId = 0xFFFFFFFF;
  DeviceManager manager;  // the id and version, when created
};

class WiaClient {
 public:
  explicit WiaClient(ProtocolPeer& peer, std::chrono::milliseconds wait = ProtocolPeer::kDefaultWait);

  // ---- The device managers ----
  CreateAnswer CreateDeviceManager(WiaVersion version);
  // Destroys any object id; status 0 when it was known.
  CallAnswer Destroy(std::uint32_t objectId);
  // Every id handed out and not destroyed yet.
  std::set<std::uint32_t> HeldIds() const { return held_; }
  // Destroys every held id; true when each was answered with status 0.
  bool DestroyAll();

  // IWiaDevMgr / IWiaDevMgr2, by the manager's version.
  ObjectAnswer EnumDeviceInfo(const DeviceManager& manager, std::int32_t flags = kEnumLocal);
  // `flags` goes only to the WIA 2 call, which takes them.
  ObjectAnswer CreateDevice(const DeviceManager& manager, std::u16string_view deviceId, std::int32_t flags = 0);
  ObjectAnswer SelectDeviceDlg(const DeviceManager& manager, std::int32_t deviceType, std::int32_t flags);

  // IEnumWIA_DEV_INFO on an EnumDeviceInfo result.
  ObjectAnswer DeviceInfoClone(std::uint32_t enumeratorId);
  CallAnswer DeviceInfoSkip(std::uint32_t enumeratorId, std::uint32_t count);

  // ---- Any call ----
  // The method's list: its number and the object id, then what `inputs`
  // appends (nothing when empty).
  CallAnswer Call(std::uint32_t objectId, std::uint32_t method,
                  const std::function<void(params::ParamWriter&)>& inputs = {});
  // A call with exactly this list (which may say anything, or be empty).
  CallAnswer CallWithList(std::uint32_t objectId, std::uint32_t method, const wire::Bytes& list);

  static constexpr std::int32_t kEnumLocal = 0;  // WIA_DEVINFO_ENUM_LOCAL

 private:
  ObjectAnswer ObjectCall(std::uint32_t objectId, std::uint8_t method,
                          const std::function<void(params::ParamWriter&)>& inputs);

  ProtocolPeer& peer_;
  const std::chrono::milliseconds wait_;
  std::set<std::uint32_t> held_;
};

}  // namespace testbed
