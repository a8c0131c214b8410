/*
 * Brings the stack up from the service through the driver and its channel to the flatbed's root
 * item. Require turns a failed step into an exception that names it. The destructor and the
 * constructor's failure path share Release, which takes things down in reverse.
 */
#include "StackSession.h"

#include <stdexcept>

#include "WiaService.h"

namespace benchsupport {
namespace {

constexpr std::u16string_view kFlatbed = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
constexpr std::uint32_t kAccessAllowed = 0;

void Require(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("stack session: ") + step + " failed");
}

}  // namespace

StackSession::StackSession(const StackOptions& options) : client_(peer_, options.wait) {
  using testbed::wia::Service;
  // A benchmark makes calls by the ten thousand: neither end keeps them all.
  engine_.KeepWrites(false);
  peer_.KeepHistory(false);
  if (options.maxWriteSize != 0) engine_.SetMaxWriteSize(options.maxWriteSize);
  Require(SUCCEEDED(Service::Start()), "starting the WIA service");
  // A constructor that throws gets no destructor call, so the catch has to release what the
  // earlier steps set up.
  try {
    if (!options.devices.empty()) Require(Service::SetDevices(options.devices), "setting the devices");
    Require(engine_.Load() == 0, "loading the driver");
    Require(engine_.Open() == 0, "opening the channel");
    // Set only once Open has succeeded, so Release after a failed load skips Close.
    open_ = true;
    Require(engine_.SetDeviceAccess(kAccessAllowed).status == 0, "allowing device access");
    const auto manager = client_.CreateDeviceManager(testbed::WiaVersion::Wia1);
    Require(manager.answered && manager.status == 0, "creating the device manager");
    const auto root = client_.CreateDevice(manager.manager, kFlatbed);
    Require(root.objectId.has_value(), "creating the flatbed");
    rootItem_ = *root.objectId;
  } catch (...) {
    Release();
    throw;
  }
}

StackSession::~StackSession() { Release(); }

void StackSession::Release() {
  // The objects go first, while the channel is still open to carry their destroys.
  client_.DestroyAll();
  if (open_) engine_.Close();
  open_ = false;
  testbed::wia::Service::Stop();
}

}  // namespace benchsupport
