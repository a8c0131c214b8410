// A simulated scanning session: the testbed engine drives the real driver
// through a list of steps, the host peer speaks the protocol at the
// channel's other end as the session host and the scanning application on
// it (through the typed client), and the testbed's WIA service answers the
// driver's COM calls. Each step prints one readable line and says whether
// the driver answered as it must; the first that fails ends the session,
// after which only the clean-up steps run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine.h"
#include "Output.h"
#include "PropertyCalls.h"
#include "ProtocolPeer.h"
#include "SessionOptions.h"
#include "SessionTransfers.h"
#include "WiaClient.h"

namespace session {

inline constexpr std::uint32_t kNoObject = 0xFFFFFFFF;

struct DeviceEntry {
  std::u16string id;
  std::string name;
  std::int32_t type = 0;  // WIA_DIP_DEV_TYPE
};

struct ItemNode {
  std::uint32_t id = kNoObject;
  std::string name;
  std::int32_t type = 0;  // WiaItemType flags
  int depth = 0;
};

// An image the host received and wrote.
struct ImageFile {
  std::string path;
  std::uint64_t bytes = 0;
};

struct SessionContext {
  SessionContext(const SessionOptions& o, testbed::Engine& e, testbed::ProtocolPeer& p, Output& out);

  const SessionOptions& options;
  testbed::Engine& engine;
  testbed::ProtocolPeer& peer;
  testbed::WiaClient client;
  Output& out;

  bool opened = false;  // the channel, until closed
  testbed::DeviceManager manager;
  std::vector<DeviceEntry> devices;
  std::optional<DeviceEntry> chosen;
  std::uint32_t root = kNoObject;
  std::vector<ItemNode> items;  // the chosen device's tree, depth first
  std::optional<std::size_t> scanItem;  // in items
  // Ids the driver handed out that the client does not hold (items).
  std::vector<std::uint32_t> held;
  // The host's receivers of the transfers; they stay until the session
  // ends, as the driver's last requests may come after a transfer's reply.
  std::unique_ptr<testbed::transfers::SessionReceivers> receivers;
  std::vector<ImageFile> images;
  double transferSeconds = 0;  // from the transfer's call to its answer
  std::size_t destroyed = 0;
};

struct SessionStep {
  std::string label;
  std::function<bool(SessionContext&)> run;
  bool cleanup = false;  // runs after a failure too
};

// The steps the options ask for, in order.
std::vector<SessionStep> StepsFor(const SessionOptions& options);

// ---- The steps (DriverSteps.cpp, RemoteSteps.cpp, DeviceSteps.cpp, Acquire.cpp) ----
bool LoadDriver(SessionContext& s);
bool OpenChannel(SessionContext& s);
bool BindHandshake(SessionContext& s);
bool CreateDeviceManager(SessionContext& s);
bool ListDevices(SessionContext& s);
bool ChooseDevice(SessionContext& s);
bool ShowItemTree(SessionContext& s);
bool SetProperties(SessionContext& s);
bool ListEverything(SessionContext& s);
bool AcquireImages(SessionContext& s);
bool DestroyEverything(SessionContext& s);
bool CloseChannel(SessionContext& s);

// ---- Helpers the steps share ----
// True when answered with status 0; otherwise prints what failed, with the
// HRESULT and its text.
bool Succeeded(SessionContext& s, const std::string& label, const testbed::CallAnswer& answer,
               const std::string& what);
// The values of the properties, nullopt (with the failure shown) when the read fails.
std::optional<std::vector<testbed::WireValue>> ReadProperties(SessionContext& s, const std::string& label,
                                                              std::uint32_t storage,
                                                              const std::vector<std::uint32_t>& ids);
std::string ValueText(const testbed::WireValue& value);
// The item tree under `root`, each item's id kept in s.held; false on failure.
bool WalkItems(SessionContext& s, const std::string& label, std::uint32_t root, std::vector<ItemNode>& items);
std::string ItemTypeText(std::int32_t type);
// Gives an id back at once; false (with the failure shown) when refused.
bool GiveBack(SessionContext& s, const std::string& label, std::uint32_t id);

// Prints every call the driver made into the engine, in order.
void PrintEngineCalls(const testbed::Engine& engine, std::FILE* out);

}  // namespace session
