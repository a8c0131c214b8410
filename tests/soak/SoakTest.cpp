// A long working day in one process: many create, dispatch and destroy
// cycles and many small scans of every transfer kind, after which the
// driver's objects, the service's objects, the process's threads and
// handles and its resident memory are back where they were after a
// warm-up. QOR_SOAK=long runs the long form; both print their figures.
//
// The host side keeps a record of everything it saw (packets, requests,
// received images), so it is made afresh for every round: what it records
// must not be mistaken for what the driver keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CallbackReceiver.h"
#include "Engine.h"
#include "FileBlockReceiver.h"
#include "ItemCalls.h"
#include "PropertyCalls.h"
#include "ProtocolPeer.h"
#include "TransferCalls.h"
#include "WiaClient.h"
#include "WiaService.h"
#include "WiaTransfer.h"
#include "support/ResourceCounts.h"
#include "support/TraceCapture.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;
using testbed::WiaVersion;
using testbed::wia::Service;
namespace methods = testbed::methods;
namespace transfers = testbed::transfers;

constexpr std::chrono::milliseconds kWait = 20s;
constexpr std::uint32_t kAccessAllowed = 0;
constexpr std::uint32_t kCallbackId = 0x5150;
constexpr std::u16string_view kFlatbedDevice = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
constexpr std::u16string_view kFeederDevice = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Scale {
  int cycles;
  int transfers;
  // Before the baseline: enough for the allocator's arenas of the threads
  // that come and go to settle.
  int warmUpCycles = 100;
  int warmUpTransfers = 12;
};

Scale ChosenScale() {
  const char* form = std::getenv("QOR_SOAK");
  if (form && std::string_view(form) == "long") return {10000, 200};
#ifdef _WIN32
  // Every call crosses Wine's server several times: the short form's
  // shape, fewer rounds.
  return {150, 12, 50, 6};
#else
  return {300, 20};
#endif
}

// Freed memory stays with the allocator, in arenas of every thread that
// ran, and not all of its pages are handed back: after the warm-up the
// resident size still wanders by several hundred kilobytes either way,
// whatever the count of cycles. An image kept per transfer (tens of
// kilobytes each) goes beyond this within the short form, and in the long
// form so does anything of 200 bytes or more kept per cycle; smaller leaks
// are LeakSanitizer's to find.
constexpr std::size_t kResidentTolerance = 1536u << 10;

// The host's end for one round: a fresh peer, its application and the
// receivers of what the driver sends.
struct Host {
  explicit Host(testbed::Engine& engine) : peer(engine), client(peer, kWait) {
    receiver.Serve(peer);
    peer.SetDispatchHandler(testbed::kFileBlockMethod, transfers::AnswerFileBlocks(fileBlocks));
  }
  testbed::ProtocolPeer peer;
  testbed::WiaClient client;
  testbed::FileBlockReceiver fileBlocks;
  // After the peer: it goes first, and answers still inside the
  // application's code are joined while the peer stands.
  testbed::CallbackReceiver receiver;
};

struct Counts {
  std::size_t threads;
  std::optional<std::size_t> handles;
  long serviceObjects;
  std::optional<std::size_t> driverObjects;
  std::optional<std::size_t> resident;
};

void Print(const char* when, const Counts& c) {
  std::printf("[soak] %s: threads %zu, handles %s, service objects %ld, driver objects %s, resident %s KiB\n", when,
              c.threads, c.handles ? std::to_string(*c.handles).c_str() : "unobserved", c.serviceObjects,
              c.driverObjects ? std::to_string(*c.driverObjects).c_str() : "unobserved",
              c.resident ? std::to_string(*c.resident / 1024).c_str() : "unobserved");
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Service::Start(), S_OK);
    ASSERT_EQ(engine.Load(), 0u);
    ASSERT_EQ(engine.Open(), 0u);
    open_ = true;
    ASSERT_EQ(engine.SetDeviceAccess(kAccessAllowed).status, 0u);
    folder_ = std::filesystem::temp_directory_path() / ("dromel-soak-" + std::to_string(ProcessId()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    testbed::wia::TransferOptions options;
    options.folder = folder_;
    Service::SetTransferOptions(options);
  }
  void TearDown() override {
    if (open_) engine.Close();
    Service::Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // One application's visit: a device manager, its devices, the first
  // device's information, the device and its first item with their
  // properties, then every id given back.
  void Cycle(Host& host, WiaVersion version) {
    testbed::WiaClient& client = host.client;
    const bool wia1 = version == WiaVersion::Wia1;
    const auto manager = client.CreateDeviceManager(version);
    ASSERT_EQ(manager.status, 0u);
    const auto devices = client.EnumDeviceInfo(manager.manager);
    ASSERT_TRUE(devices.objectId);
    const auto info = testbed::EnumeratorNext(client, *devices.objectId, methods::kDevInfoNext);
    ASSERT_EQ(info.status, 0u);
    ASSERT_TRUE(info.objectId);
    const std::uint32_t deviceProps[] = {WIA_DIP_DEV_ID, WIA_DIP_DEV_NAME};
    ExpectValues(client, *info.objectId, deviceProps);
    const auto root = client.CreateDevice(manager.manager, kFlatbedDevice);
    ASSERT_TRUE(root.objectId);
    const auto children = Children(client, *root.objectId, wia1);
    ASSERT_TRUE(children.objectId);
    const auto child =
        testbed::EnumeratorNext(client, *children.objectId, wia1 ? methods::kItemEnumNext : methods::kItem2EnumNext);
    ASSERT_EQ(child.status, 0u);
    ASSERT_TRUE(child.objectId);
    std::optional<std::uint32_t> storage = child.objectId;
    if (!wia1) {
      storage = testbed::QueryInterface(client, *child.objectId, methods::kItem2QueryInterface, GUID{},
                                        IID_IWiaPropertyStorage)
                    .objectId;
      ASSERT_TRUE(storage);
    }
    const std::uint32_t itemProps[] = {WIA_IPA_ITEM_NAME, WIA_IPS_XRES};
    ExpectValues(client, *storage, itemProps);

    GiveBack(client, {*storage, *child.objectId, *children.objectId, *root.objectId, *info.objectId,
                      *devices.objectId, manager.objectId});
    EXPECT_TRUE(client.DestroyAll());
  }

  enum class Kind { File, Banded, Download };

  // One small scan of that kind on an item of its own, checked against
  // what the service produced; every id given back after it.
  void Transfer(Host& host, Kind kind) {
    testbed::WiaClient& client = host.client;
    const bool download = kind == Kind::Download;
    const auto manager = client.CreateDeviceManager(download ? WiaVersion::Wia2 : WiaVersion::Wia1);
    ASSERT_EQ(manager.status, 0u);
    const auto root = client.CreateDevice(manager.manager, download ? kFeederDevice : kFlatbedDevice);
    ASSERT_TRUE(root.objectId);
    const auto children = Children(client, *root.objectId, !download);
    ASSERT_TRUE(children.objectId);
    std::optional<std::uint32_t> child;
    std::vector<std::uint32_t> passed;
    // The feeder's feeder is its second child.
    for (int i = 0; i < (download ? 2 : 1); ++i) {
      if (child) passed.push_back(*child);
      child = testbed::EnumeratorNext(client, *children.objectId,
                                      download ? methods::kItem2EnumNext : methods::kItemEnumNext)
                  .objectId;
      ASSERT_TRUE(child);
    }
    for (const std::uint32_t id : passed) EXPECT_EQ(client.Destroy(id).status, 0u) << id;
    const std::uint8_t query = download ? methods::kItem2QueryInterface : methods::kItemQueryInterface;
    const auto target =
        testbed::QueryInterface(client, *child, query, GUID{}, download ? IID_IWiaTransfer : IID_IWiaDataTransfer)
            .objectId;
    const auto storage = testbed::QueryInterface(client, *child, query, GUID{}, IID_IWiaPropertyStorage).objectId;
    ASSERT_TRUE(target && storage);
    // 1 bit per pixel at 75 dpi: a few tens of kilobytes.
    std::vector<std::uint32_t> ids{WIA_IPA_DEPTH, WIA_IPS_XRES, WIA_IPS_YRES};
    std::vector<testbed::WireValue> values{testbed::WireValue::I4(1), testbed::WireValue::I4(75),
                                           testbed::WireValue::I4(75)};
    if (kind == Kind::Banded) {
      ids.push_back(WIA_IPA_TYMED);
      values.push_back(testbed::WireValue::I4(TYMED_CALLBACK));
    }
    if (download) {
      ids.push_back(WIA_IPS_PAGES);
      values.push_back(testbed::WireValue::I4(2));
    }
    ASSERT_EQ(testbed::WriteMultiple(client, *storage, ids, values).status, 0u);

    Service::ClearTransferLog();
    const std::size_t threads = testsupport::ThreadCount();
    const auto answer = kind == Kind::File     ? transfers::IdtGetData(client, *target, kCallbackId)
                        : kind == Kind::Banded ? transfers::IdtGetBandedData(client, *target, kCallbackId,
                                                                             testbed::params::DataTransferInfo{})
                                               : transfers::Download(client, *target, kCallbackId);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, 0u);
    // The banded termination may leave from the proxy's thread after the reply.
    EXPECT_TRUE(testsupport::ThreadCountFallsTo(threads)) << "the transfer's proxy went";

    const auto log = Service::TransferLog();
    std::vector<testbed::wire::Bytes> images;
    if (kind == Kind::File) images.push_back(host.fileBlocks.File());
    if (kind == Kind::Banded) images.push_back(host.receiver.Image());
    if (download) images = host.receiver.Pages();
    ASSERT_EQ(log.size(), download ? 2u : 1u);
    ASSERT_EQ(images.size(), log.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].result, S_OK);
      EXPECT_EQ(images[i].size(), log[i].bytes);
      EXPECT_EQ(testbed::wia::transfer::ChecksumOf(images[i].data(), images[i].size()), log[i].checksum);
    }
    GiveBack(client, {*storage, *target, *child, *children.objectId, *root.objectId, manager.objectId});
    EXPECT_EQ(host.receiver.Malformed(), 0u);
    EXPECT_EQ(host.fileBlocks.Malformed(), 0u);
  }

  // Rounds of cycles, each on a fresh host, then the transfers, a fresh
  // host each, their kinds in turn.
  void Work(int cycles, int scans) {
    constexpr int kCyclesPerHost = 50;
    for (int done = 0; done < cycles && !HasFailure();) {
      Host host(engine);
      for (int i = 0; i < kCyclesPerHost && done < cycles && !HasFailure(); ++i, ++done)
        Cycle(host, done % 2 ? WiaVersion::Wia2 : WiaVersion::Wia1);
      EXPECT_TRUE(host.peer.Anomalies().empty());
      ForgetRecords();
    }
    for (int i = 0; i < scans && !HasFailure(); ++i) {
      Host host(engine);
      Transfer(host, static_cast<Kind>(i % 3));
      EXPECT_TRUE(host.peer.Anomalies().empty());
      ForgetRecords();
    }
  }

  // The engine's and the service's records of the calls, which only grow.
  void ForgetRecords() {
    engine.ClearCalls();
    engine.ClearSentPackets();
    Service::ClearTransferLog();
  }

  Counts Measure() {
    Counts c{};
    c.driverObjects = DriverObjects();
    ForgetRecords();
    EXPECT_TRUE(std::filesystem::is_empty(folder_)) << "every scanned file was deleted";
    c.threads = testsupport::ThreadCount();
    c.handles = testsupport::HandleCount();
    c.serviceObjects = Service::LiveObjects();
    c.resident = testsupport::ResidentBytes();
    return c;
  }

  // The driver's own count of the objects it holds for the host, as it
  // traces it after a destroy (of a manager made for the reading).
  std::optional<std::size_t> DriverObjects() {
#if defined(_WIN32)
    return std::nullopt;
#else
    Host host(engine);
    testsupport::EnableDeveloperTrace(9, dromel::MZT_INFO);
    testsupport::TakeTraceRecords();
    const auto manager = host.client.CreateDeviceManager(WiaVersion::Wia1);
    const auto destroyed = host.client.Destroy(manager.objectId);
    const auto records = testsupport::TakeTraceRecords();
    testsupport::DisableDeveloperTrace();
    if (manager.status != 0 || destroyed.status != 0) return std::nullopt;
    constexpr GUID kExecutorFile = dromel::TraceFileGuid("COMExecutor.cpp");
    std::optional<std::size_t> count;
    for (const auto& r : records)
      if (IsEqualGUID(r.messageGuid, kExecutorFile) && r.args.size() == 1 && r.args[0].size() == sizeof(std::size_t)) {
        std::size_t value = 0;
        std::memcpy(&value, r.args[0].data(), sizeof value);
        count = value;
      }
    return count;
#endif
  }

  static unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
  }

  static testbed::ObjectAnswer Children(testbed::WiaClient& client, std::uint32_t item, bool wia1) {
    return wia1 ? testbed::items::EnumChildItems(client, item) : testbed::items::EnumChildItems2(client, item);
  }

  // Every id once (a WIA 1 item is its own storage), then whatever else
  // the client was handed.
  static void GiveBack(testbed::WiaClient& client, std::initializer_list<std::uint32_t> ids) {
    for (const std::uint32_t id : std::set<std::uint32_t>(ids)) EXPECT_EQ(client.Destroy(id).status, 0u) << id;
    EXPECT_TRUE(client.DestroyAll());
  }

  static void ExpectValues(testbed::WiaClient& client, std::uint32_t storage, std::span<const std::uint32_t> ids) {
    const auto read = testbed::ReadMultiple(client, storage, ids);
    EXPECT_EQ(read.status, 0u);
    EXPECT_TRUE(read.values && read.values->size() == ids.size());
  }

  testbed::Engine engine;

 private:
  bool open_ = false;
  std::filesystem::path folder_;
};

TEST_F(Soak, ManyCyclesAndScansLeaveTheProcessAsTheyFoundIt) {
  const Scale scale = ChosenScale();
  // Lazily made pools, thread-local buffers and the allocator's arenas.
  Work(scale.warmUpCycles, scale.warmUpTransfers);
  ASSERT_FALSE(HasFailure());
  const Counts before = Measure();
  const auto start = std::chrono::steady_clock::now();
  Work(scale.cycles, scale.transfers);
  ASSERT_FALSE(HasFailure());
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Threads of finished proxies and peers may linger in the system's tables.
  EXPECT_TRUE(testsupport::ThreadCountFallsTo(before.threads));
  const Counts after = Measure();
  std::printf("[soak] %d cycles and %d transfers in %.1f s\n", scale.cycles, scale.transfers, seconds);
  Print("before", before);
  Print("after", after);

  EXPECT_EQ(after.serviceObjects, before.serviceObjects);
  EXPECT_EQ(after.serviceObjects, 0) << "the driver released every WIA object";
  EXPECT_EQ(after.driverObjects, before.driverObjects);
  // The baseline may still count a thread that was on its way out (a
  // warm-up proxy's, or under Wine a runtime pool thread ending on its idle
  // timer), so fewer threads afterwards is no fault; more would be a leak.
  EXPECT_LE(after.threads, before.threads);
  EXPECT_EQ(after.handles, before.handles);
  if (kSanitized) {
    // The sanitizers' own bookkeeping (quarantined memory, shadow) grows
    // with every allocation; LeakSanitizer proves the leaks there.
    return;
  }
  if (!before.resident || !after.resident) GTEST_SKIP() << "the platform reports no resident memory";
  EXPECT_LE(*after.resident, *before.resident + kResidentTolerance)
      << "grew from " << *before.resident / 1024 << " KiB to " << *after.resident / 1024 << " KiB";
}

}  // namespace
