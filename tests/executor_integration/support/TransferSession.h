// A session that reaches transferable items as a scanning application does
// (a WIA 1 item's IWiaDataTransfer, a WIA 2 item's IWiaTransfer, each with
// its property storage) and whose host answers the driver's requests as the
// application would: file blocks (104) into a FileBlockReceiver, banded
// data, streams and download messages (81, 92, 93) into a CallbackReceiver.
// New files go to a folder of the test's own, which must be empty at its
// end; the service must then hold no callback of the driver's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "ItemCalls.h"
#include "RetryLater.h"
#include "TransferCalls.h"
#include "callbacks/ThreadCount.h"
#include "support/PropertySession.h"

namespace executortest {

// The id under which the host knows its application's callback object.
namespace methods = testbed::methods;

inline constexpr std::uint32_t kCallbackId = 0x5150;
using testbed::kRetryLater;
inline constexpr std::u16string_view kFeederDevice = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";

// A signal a test gives once; waits for it are bounded and say whether it
// came.
class Signal {
 public:
  void Give() {
    {
      std::lock_guard guard(lock_);
      given_ = true;
    }
    changed_.notify_all();
  }
  bool WaitGiven(std::chrono::milliseconds bound = kWait) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return given_; });
  }
  bool Given() {
    std::lock_guard guard(lock_);
    return given_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool given_ = false;
};

class TransferSession : public PropertySession {
 protected:
  struct Target {
    std::uint32_t transfer;  // IWiaDataTransfer or IWiaTransfer
    std::uint32_t storage;   // the item's IWiaPropertyStorage
  };

  void SetUp() override {
    PropertySession::SetUp();
    if (HasFatalFailure()) return;
    receiver.Serve(peer);
    peer.SetDispatchHandler(testbed::kFileBlockMethod, testbed::transfers::AnswerFileBlocks(fileBlocks));
    static int folders = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("dromel-scans-" + std::to_string(ProcessId()) + "-" + std::to_string(++folders));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    testbed::wia::TransferOptions options;
    options.folder = folder_;
    Service::SetTransferOptions(options);
  }
  void TearDown() override {
    if (!HasFatalFailure()) {
      EXPECT_TRUE(std::filesystem::is_empty(folder_)) << "every scanned file was deleted";
      EXPECT_EQ(Service::LiveObjects(ObjectKind::HeldCallback), 0) << "WIA holds no callback or stream";
      EXPECT_EQ(receiver.Malformed(), 0u);
      EXPECT_EQ(fileBlocks.Malformed(), 0u);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    PropertySession::TearDown();
  }

  // The options of every transfer from now on, in the test's own folder.
  void SetOptions(testbed::wia::TransferOptions options) {
    options.folder = folder_;
    Service::SetTransferOptions(options);
  }

  // The flatbed of the first device (WIA 1).
  Target DataTransferItem() {
    const std::uint32_t children = Keep(testbed::items::EnumChildItems(client, Root()).objectId);
    const std::uint32_t child = Keep(testbed::EnumeratorNext(client, children, methods::kItemEnumNext).objectId);
    return {QueryOf(child, methods::kItemQueryInterface, IID_IWiaDataTransfer),
            QueryOf(child, methods::kItemQueryInterface, IID_IWiaPropertyStorage)};
  }
  // The child `index` of a WIA 2 device: 0 the flatbed, 1 a feeder's feeder.
  Target TransferItem(std::u16string_view device = kFirstDevice, std::uint32_t index = 0) {
    const auto root = client.CreateDevice(Manager(testbed::WiaVersion::Wia2), device);
    EXPECT_TRUE(root.objectId.has_value());
    const std::uint32_t children =
        Keep(testbed::items::EnumChildItems2(client, root.objectId.value_or(kNeverHandedOut)).objectId);
    std::uint32_t child = kNeverHandedOut;
    for (std::uint32_t i = 0; i <= index; ++i)
      child = Keep(testbed::EnumeratorNext(client, children, methods::kItem2EnumNext).objectId);
    return {QueryOf(child, methods::kItem2QueryInterface, IID_IWiaTransfer),
            QueryOf(child, methods::kItem2QueryInterface, IID_IWiaPropertyStorage)};
  }

  // Writes I4 properties of the item, each accepted.
  void Set(const Target& target, std::initializer_list<std::pair<std::uint32_t, std::int32_t>> values) {
    std::vector<std::uint32_t> ids;
    std::vector<testbed::WireValue> wire;
    for (const auto& [id, value] : values) {
      ids.push_back(id);
      wire.push_back(testbed::WireValue::I4(value));
    }
    EXPECT_EQ(testbed::WriteMultiple(client, target.storage, ids, wire).status, 0u);
  }
  // A small image: 1 bit per pixel at 75 dpi (about 70 KB).
  void SetSmall(const Target& target) { Set(target, {{WIA_IPA_DEPTH, 1}, {WIA_IPS_XRES, 75}, {WIA_IPS_YRES, 75}}); }

  // Sends a call until a request queue takes it, as a host does: a worker's
  // reply goes out before the worker leaves its dispatch, so a request sent
  // right after other calls may find both queues still inside theirs and be
  // answered retry-later. `taken` tells that the call is under way (the
  // test may then hold it unanswered); the sequence of the last send.
  std::uint32_t SendTaken(const std::function<std::uint32_t()>& send, const std::function<bool()>& taken) {
    for (int attempt = 1;; ++attempt) {
      const std::uint32_t sequence = send();
      std::optional<testbed::DispatchReply> early;
      const auto end = std::chrono::steady_clock::now() + kWait;
      while (!taken() && !early && std::chrono::steady_clock::now() < end)
        early = peer.WaitForDispatchReply(sequence, std::chrono::milliseconds(5));
      if (!early || early->status != kRetryLater || attempt == testbed::kRetryAttempts) return sequence;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The reply to a call sent again for as long as it is answered
  // retry-later (see SendTaken); none when a wait for it runs out.
  std::optional<testbed::DispatchReply> ReplyTaken(const std::function<std::uint32_t()>& send,
                                                   std::chrono::milliseconds wait = kWait) {
    return testbed::UntilTaken(send, [&](std::uint32_t sequence) { return peer.WaitForDispatchReply(sequence, wait); });
  }

  // Once the sending threads of every proxy made since `baseline` was
  // counted are gone.
  static bool ProxiesGone(std::size_t baseline) { return callbacktest::ThreadCountFallsTo(baseline); }

  const std::filesystem::path& Folder() const { return folder_; }

  testbed::FileBlockReceiver fileBlocks;
  // After the peer: it goes first, and its answers running inside the
  // application's code are joined while the peer still stands.
  testbed::CallbackReceiver receiver;

 private:
  std::uint32_t QueryOf(std::uint32_t object, std::uint8_t method, const IID& iid) {
    return Keep(testbed::QueryInterface(client, object, method, GUID{}, iid).objectId);
  }
  static unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
  }

  std::filesystem::path folder_;
};

}  // namespace executortest
