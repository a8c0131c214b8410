// Arbitrary calls through the whole driver on live objects of every kind:
// the library loaded by the testbed's engine, the host peer at the other end
// and the testbed's WIA service behind it. Once per process the target makes
// both device managers, a device information enumerator and storage, a root
// item of each version with an item enumerator and an item each, the item's
// property storage and its name enumerator, a data-transfer and a transfer
// interface and the format enumerator of each, and a camera's root item of
// each version. Each input then scripts the
// dialogs and the host's answers to the driver's own requests, and makes a
// series of dispatches: a live id (or an id handed out during the input, or
// any number), a method value of the table (or any 32-bit value) and a
// parameter list from the input's bytes.
//
// What must hold, or the target aborts with the reason: every dispatch is
// answered, or refused by its worker as an exception that left the call
// (then logged, with no reply), within a generous bound; the host sees no
// packet outside an exchange and no malformed file-block request; and once
// the ids handed out during the input are destroyed, the service holds as
// many live objects of each kind as after the set-up.
#include <sanitizer/allocator_interface.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Engine.h"
#include "FileBlockReceiver.h"
#include "HostParams.h"
#include "ItemCalls.h"
#include "PropertyCalls.h"
#include "ProtocolPeer.h"
#include "RetryLater.h"
#include "TransferCalls.h"
#include "WiaClient.h"
#include "WiaService.h"
#include "support/TraceCapture.h"

namespace {

using namespace std::chrono_literals;
using testbed::wire::Bytes;
using testbed::wia::ObjectKind;
using testbed::wia::Service;

// Far above the slowest call the driver's rules allow: a format enumerator's
// Next for as many records as one reply carries (16 MB) takes about 18 s in
// this build on a loaded machine. libFuzzer's own time limit for an input
// must lie above it for a hang to be reported here with its call.
constexpr auto kBound = 60s;
constexpr std::uint32_t kNeverHandedOut = 0x7FFFFFFF;
using testbed::kRetryLater;
constexpr int kAttempts = 100;
constexpr std::uint8_t kLastMethod = 104;
constexpr std::size_t kMostCalls = 32;
// The line a request worker writes for a command whose handling raised.
constexpr std::string_view kRefusal = "processing cmd from virtual channel failed, exception caught";
constexpr std::u16string_view kFirstDevice = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
// The item dialog lists a camera's pictures.
constexpr std::u16string_view kCamera = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002";
// Pixels of the scanner items' page at 24 bits: a file of two file blocks.
constexpr std::int32_t kPageWidth = 160;
constexpr std::int32_t kPageHeight = 200;

// libFuzzer runs an input again, and then looks for leaks through the whole
// heap, whenever the input made more allocations than it freed, counted
// over every thread. The driver's workers free a reply's buffers just after
// the host has it, so an input that ends at once often leaves a few frees
// still to come: each input waits for them, until the count is back or has
// stood still for kStill (memory an input keeps, or a leak, is left to
// libFuzzer), kSettle at most.
constexpr auto kStill = std::chrono::microseconds(200);
constexpr auto kSettle = 5ms;
std::atomic<long> gAllocationsLeft{0};

void CountAllocation(const volatile void*, std::size_t) { gAllocationsLeft.fetch_add(1, std::memory_order_relaxed); }
void CountFree(const volatile void*) { gAllocationsLeft.fetch_sub(1, std::memory_order_relaxed); }

void SettleAllocations(long before) {
  const auto start = std::chrono::steady_clock::now();
  auto moved = start;
  long last = gAllocationsLeft.load(std::memory_order_relaxed);
  while (last > before) {
    std::this_thread::yield();
    const auto now = std::chrono::steady_clock::now();
    const long left = gAllocationsLeft.load(std::memory_order_relaxed);
    if (left != last) {
      last = left;
      moved = now;
    } else if (now - moved > kStill || now - start > kSettle) {
      return;
    }
  }
}

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz_handlers: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The input, front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
  bool Empty() const { return at_ >= bytes_.size(); }
  std::uint8_t Byte() { return Empty() ? 0 : bytes_[at_++]; }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return v;
  }
  std::span<const std::uint8_t> Take(std::size_t n) {
    const std::size_t take = Empty() ? 0 : std::min(n, bytes_.size() - at_);
    const auto part = bytes_.subspan(at_, take);
    at_ += take;
    return part;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// How the host answers each request of the driver during one input (the
// callbacks' 81, 92 and 93 and the file blocks' 104); runs on the peer's
// reader thread.
class HostScript {
 public:
  void Set(std::uint32_t status, Bytes data) {
    std::lock_guard guard(lock_);
    status_ = status;
    data_ = std::move(data);
    problem_.clear();
  }
  std::optional<testbed::HostAnswer> Answer(const testbed::DriverRequest& request) {
    std::lock_guard guard(lock_);
    if (request.method == testbed::kFileBlockMethod && !testbed::ReadFileBlockRequest(request.data) &&
        problem_.empty())
      problem_ = "the driver sent a malformed file-block request of " + std::to_string(request.data.size()) + " bytes";
    return testbed::HostAnswer{status_, 0, data_, std::nullopt};
  }
  std::string Problem() const {
    std::lock_guard guard(lock_);
    return problem_;
  }

 private:
  mutable std::mutex lock_;
  std::uint32_t status_ = 0;
  Bytes data_;
  std::string problem_;
};

constexpr std::uint32_t kHostStatuses[] = {0, 1 /* S_FALSE */, 0x80004005 /* E_FAIL */, 0x80004004 /* E_ABORT */,
                                           0x80070057 /* E_INVALIDARG */};
constexpr testbed::wia::DialogAnswer::Action kDialogActions[] = {
    testbed::wia::DialogAnswer::Action::Choose, testbed::wia::DialogAnswer::Action::Cancel,
    testbed::wia::DialogAnswer::Action::NoDevice, testbed::wia::DialogAnswer::Action::Fail};

struct LiveObject {
  const char* what;
  std::uint32_t id;
};

class World {
 public:
  World() {
    if (FAILED(Service::Start())) Finding("the WIA service did not start");
    peer_ = std::make_unique<testbed::ProtocolPeer>(engine_);
    peer_->SetDefaultDispatchHandler([this](const testbed::DriverRequest& r) { return host_.Answer(r); });
    if (engine_.Load() != 0) Finding("the driver did not load");
    testsupport::EnableAlwaysOnLog();
    // Nothing here reads the engine's record of writes; the peer's observer
    // still sees each one.
    engine_.KeepWrites(false);
    if (engine_.Open() != 0) Finding("the channel did not open");
    if (engine_.SetDeviceAccess(0).status != 0) Finding("device access was not set");
    MakeLiveObjects();
    for (int kind = 0; kind < testbed::wia::kObjectKinds; ++kind)
      baseline_[kind] = Service::LiveObjects(static_cast<ObjectKind>(kind));
    testsupport::TakeLogLines();
  }

  // At exit, before the driver's own static objects go: the object table
  // frees only its nodes then, so ids still held would leave their marshal
  // data, and the objects it keeps alive, behind.
  ~World() {
    for (const LiveObject& object : live_) {
      const std::uint32_t sequence = NextSequence();
      peer_->SendDestroy(object.id, sequence);
      if (!peer_->WaitForDestroyReply(sequence, kBound)) Finding(std::string("giving back ") + object.what + " hung");
    }
    engine_.Close();
    peer_.reset();
    Service::Stop();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  void Run(Input& in) {
    const long allocationsBefore = gAllocationsLeft.load(std::memory_order_relaxed);
    const std::uint8_t dialog = in.Byte();
    const int first = (dialog >> 2) & 3;
    Service::SetDefaultDialogAnswer(
        {kDialogActions[dialog & 3], first, first + ((dialog >> 4) & 3), static_cast<HRESULT>(0x80004005)});
    const std::uint8_t answer = in.Byte();
    const auto data = in.Take(in.Byte());
    host_.Set(kHostStatuses[answer % std::size(kHostStatuses)], Bytes(data.begin(), data.end()));

    for (std::size_t calls = 0; !in.Empty() && calls < kMostCalls; ++calls) Call(in);

    GiveBackWhatWasHandedOut();
    CheckLiveObjects();
    if (const std::string problem = host_.Problem(); !problem.empty()) Finding(problem);
    if (const auto anomalies = peer_->Anomalies(); !anomalies.empty())
      Finding("the host saw a packet outside any exchange: " + anomalies.front());
    // What the input left recorded, and the host's answer, go within the
    // input, so that libFuzzer finds as many frees as allocations and has
    // no leak to look for. The service keeps running: a restart would start
    // its thread inside one input and end it inside another.
    testsupport::TakeLogLines();
    Service::ClearRecords();
    host_.Set(0, {});
    peer_->ForgetFinished();
    engine_.ClearCalls();
    SettleAllocations(allocationsBefore);
  }

 private:
  std::uint32_t NextSequence() {
    const std::uint32_t sequence = nextSequence_;
    nextSequence_ += 2;  // even, as the host's are
    return sequence;
  }

  std::uint32_t ChooseObject(Input& in) {
    const std::size_t pick = in.Byte() % (live_.size() + 2);
    if (pick < live_.size()) return live_[pick].id;
    // One of the first ids handed out during this input, or any number.
    if (pick == live_.size()) return lastHandedOut_ + 1 + in.Byte() % 4;
    return in.U32();
  }

  static std::uint32_t ChooseMethod(Input& in) {
    const std::uint8_t pick = in.Byte();
    return pick < 0xF8 ? pick % (kLastMethod + 1) : in.U32();
  }

  void Call(Input& in) {
    const std::uint32_t object = ChooseObject(in);
    const std::uint32_t method = ChooseMethod(in);
    const std::uint8_t form = in.Byte();
    const std::uint32_t other = form & 0x40 ? ChooseObject(in) : object;
    const auto tail = in.Take(in.Byte());
    // The host's own start of a list, one naming another object, one
    // without the id, or none at all.
    Bytes list;
    switch (form & 3) {
      case 0: list = testbed::params::Call(static_cast<std::uint8_t>(method), other).Bytes(); break;
      case 1: list = testbed::params::ParamWriter().Method(static_cast<std::uint8_t>(method)).Bytes(); break;
      case 2: list = testbed::params::ParamWriter().Int(static_cast<std::int32_t>(other)).Bytes(); break;
      default: break;
    }
    list.insert(list.end(), tail.begin(), tail.end());
    Dispatch(object, method, list);
  }

  void Dispatch(std::uint32_t object, std::uint32_t method, const Bytes& list) {
    const auto describe = [&] {
      return "method " + std::to_string(method) + " on object " + std::to_string(object) + " with a list of " +
             std::to_string(list.size()) + " bytes";
    };
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const std::uint32_t sequence = NextSequence();
      peer_->SendDispatch(object, method, list, sequence);
      // Behind the dispatch, on its queue, goes a destroy of an id never
      // handed out under the same number: once that is answered, the
      // dispatch has been handled one way or the other.
      peer_->SendDestroy(kNeverHandedOut, sequence);
      if (!peer_->WaitForDestroyReply(sequence, kBound)) Finding("a dispatch hung: " + describe());
      const auto reply = peer_->WaitForDispatchReply(sequence, 0ms);
      const auto log = testsupport::TakeLogLines();
      if (reply && reply->status == kRetryLater) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      if (reply) return;
      for (const auto& line : log)
        if (line.message.find(kRefusal) != std::string::npos) return;
      Finding("a dispatch was neither answered nor refused: " + describe());
    }
    Finding("a dispatch was never taken: " + describe());
  }

  // Ids are handed out in order and never twice, so this input's are the
  // run of present ids above the last one given back: each is destroyed
  // until a destroy finds no object. Should the service still hold more
  // objects than before (an id skipped by a registration that failed part
  // way), a device manager made now has the highest id, and every id up to
  // it goes.
  void GiveBackWhatWasHandedOut() {
    while (Destroy(lastHandedOut_ + 1)) ++lastHandedOut_;
    if (LiveObjectsAsBefore()) return;
    std::optional<testbed::CreateReply> fence;
    for (int attempt = 0; attempt < kAttempts && (!fence || fence->status == kRetryLater); ++attempt) {
      const std::uint32_t sequence = NextSequence();
      peer_->SendCreate(CLSID_WiaDevMgr, IID_IWiaDevMgr, sequence);
      fence = peer_->WaitForCreateReply(sequence, kBound);
      if (!fence) Finding("a create hung");
    }
    if (fence->status != 0) Finding("a device manager could not be made: " + std::to_string(fence->status));
    for (std::uint32_t id = lastHandedOut_ + 1; id <= fence->objectId; ++id) Destroy(id);
    lastHandedOut_ = fence->objectId;
  }

  // True when the id was present.
  bool Destroy(std::uint32_t id) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const std::uint32_t sequence = NextSequence();
      peer_->SendDestroy(id, sequence);
      const auto reply = peer_->WaitForDestroyReply(sequence, kBound);
      if (!reply) Finding("a destroy hung on id " + std::to_string(id));
      if (reply->status != kRetryLater) return reply->status == 0;
      std::this_thread::sleep_for(1ms);
    }
    Finding("a destroy was never taken");
  }

  bool LiveObjectsAsBefore() const {
    for (int kind = 0; kind < testbed::wia::kObjectKinds; ++kind)
      if (Service::LiveObjects(static_cast<ObjectKind>(kind)) != baseline_[kind]) return false;
    return true;
  }

  void CheckLiveObjects() const {
    std::string left;
    for (int kind = 0; kind < testbed::wia::kObjectKinds; ++kind) {
      const long now = Service::LiveObjects(static_cast<ObjectKind>(kind));
      if (now != baseline_[kind])
        left += " kind " + std::to_string(kind) + ": " + std::to_string(now) + " (" + std::to_string(baseline_[kind]) +
                " before)";
    }
    if (!left.empty()) Finding("objects of the service outlived the input's ids:" + left);
  }

  std::uint32_t Keep(const char* what, const std::optional<std::uint32_t>& id) {
    if (!id) Finding(std::string("the set-up could not make ") + what);
    live_.push_back({what, *id});
    lastHandedOut_ = std::max(lastHandedOut_, *id);
    return *id;
  }

  void MakeLiveObjects() {
    namespace methods = testbed::methods;
    testbed::WiaClient client(*peer_, kBound);
    const auto manager = [&](testbed::WiaVersion version, const char* what) {
      const auto created = client.CreateDeviceManager(version);
      if (created.status != 0) Finding(std::string("the set-up could not make ") + what);
      Keep(what, created.manager.id);
      return created.manager;
    };
    const auto wia1 = manager(testbed::WiaVersion::Wia1, "a device manager");
    const auto wia2 = manager(testbed::WiaVersion::Wia2, "a WIA 2 device manager");
    const std::uint32_t devices = Keep("a device enumerator", client.EnumDeviceInfo(wia2).objectId);
    Keep("a device information storage", testbed::EnumeratorNext(client, devices, methods::kDevInfoNext).objectId);
    const std::uint32_t root = Keep("a root item", client.CreateDevice(wia1, kFirstDevice).objectId);
    const std::uint32_t root2 = Keep("a WIA 2 root item", client.CreateDevice(wia2, kFirstDevice).objectId);
    const std::uint32_t children = Keep("an item enumerator", testbed::items::EnumChildItems(client, root).objectId);
    const std::uint32_t item =
        Keep("an item", testbed::EnumeratorNext(client, children, methods::kItemEnumNext).objectId);
    const std::uint32_t children2 =
        Keep("a WIA 2 item enumerator", testbed::items::EnumChildItems2(client, root2).objectId);
    const std::uint32_t item2 =
        Keep("a WIA 2 item", testbed::EnumeratorNext(client, children2, methods::kItem2EnumNext).objectId);
    const std::uint32_t storage = Keep(
        "a property storage",
        testbed::QueryInterface(client, item, methods::kItemQueryInterface, GUID{}, IID_IWiaPropertyStorage).objectId);
    Keep("a property name enumerator", testbed::EnumProperties(client, storage).objectId);
    const std::uint32_t dataTransfer = Keep(
        "a data-transfer interface",
        testbed::QueryInterface(client, item, methods::kItemQueryInterface, GUID{}, IID_IWiaDataTransfer).objectId);
    const std::uint32_t transfer = Keep(
        "a transfer interface",
        testbed::QueryInterface(client, item2, methods::kItem2QueryInterface, GUID{}, IID_IWiaTransfer).objectId);
    Keep("a format enumerator", testbed::transfers::IdtEnumFormatInfo(client, dataTransfer).objectId);
    Keep("a WIA 2 format enumerator", testbed::transfers::EnumFormatInfo(client, transfer).objectId);
    // A whole bed at the default resolution is a file of megabytes, taken in
    // tens of file blocks and drawn anew by every transfer; a page of two
    // blocks takes the same paths. An input may still write a larger one.
    MakePageSmall(client, "the item", storage);
    const auto storage2 =
        testbed::QueryInterface(client, item2, methods::kItem2QueryInterface, GUID{}, IID_IWiaPropertyStorage).objectId;
    if (!storage2) Finding("the set-up could not make the WIA 2 item's property storage");
    MakePageSmall(client, "the WIA 2 item", *storage2);
    if (client.Destroy(*storage2).status != 0) Finding("the set-up could not give back a property storage");
    Keep("a camera's root item", client.CreateDevice(wia1, kCamera).objectId);
    Keep("a camera's WIA 2 root item", client.CreateDevice(wia2, kCamera).objectId);
  }

  static void MakePageSmall(testbed::WiaClient& client, const char* what, std::uint32_t storage) {
    const std::uint32_t ids[] = {WIA_IPS_XEXTENT, WIA_IPS_YEXTENT};
    const testbed::WireValue values[] = {testbed::WireValue::I4(kPageWidth), testbed::WireValue::I4(kPageHeight)};
    if (testbed::WriteMultiple(client, storage, ids, values).status != 0)
      Finding(std::string("the set-up could not make the page of ") + what + " small");
  }

  testbed::Engine engine_;
  HostScript host_;
  std::unique_ptr<testbed::ProtocolPeer> peer_;
  std::vector<LiveObject> live_;
  std::array<long, testbed::wia::kObjectKinds> baseline_{};
  std::uint32_t lastHandedOut_ = 0;
  // Apart from the numbers the set-up's client took.
  std::uint32_t nextSequence_ = 0x100000;
};

}  // namespace

// Before libFuzzer or the driver starts a thread.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  Input in(data, size);
  world.Run(in);
  return 0;
}
