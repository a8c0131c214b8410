// A channel for the protocol engine alone: it records every packet the
// protocol sends, answers a scripted maximum packet size, and can fail its
// writes as the real channel does after its last retry.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "channel/ITORVEVirtualChannel.h"
#include "common/WIAEx.h"

namespace protocolengine {

// The bytes are copied out of the sender's buffer, so a packet can still be inspected after the
// send has returned.
struct SentByProtocol {
  std::vector<BYTE> bytes;
  // Passed on from Write; SendWithRetry and SendPacket record 0.
  ULONG tag = 0;
  bool withRetry = false;  // SendWithRetry (bind messages) rather than Write
};

class RecordingChannel final : public dromel::ITORVEVirtualChannel {
 public:
  // Answered in turn, one per call; the last one repeats.
  void SetMaxDataSizes(std::vector<USHORT> sizes) {
    std::lock_guard guard(lock_);
    // The list must not be empty, because GetMaxDataSize indexes it without a check. The position
    // restarts at the first size.
    sizes_ = std::move(sizes);
    nextSize_ = 0;
  }
  // Called on the sending thread after each recorded packet.
  void SetObserver(std::function<void(const SentByProtocol&)> observer) {
    std::lock_guard guard(lock_);
    observer_ = std::move(observer);
  }
  void FailWrites(bool fail) {
    std::lock_guard guard(lock_);
    fail_ = fail;
  }
  std::vector<SentByProtocol> Sent() const {
    std::lock_guard guard(lock_);
    return sent_;
  }
  std::vector<SentByProtocol> TakeSent() {
    std::lock_guard guard(lock_);
    return std::exchange(sent_, {});
  }
  // Counts the packets still held, so after TakeSent the count starts again from zero. A count
  // already reached returns true at once; false means the timeout passed first.
  bool WaitForSent(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return sent_.size() >= count; });
  }

  USHORT GetMaxDataSize() override {
    std::lock_guard guard(lock_);
    const USHORT size = sizes_[nextSize_];
    // Stops on the last index: with sizes 100 and 50 the calls answer 100, 50, 50 and so on.
    if (nextSize_ + 1 < sizes_.size()) ++nextSize_;
    return size;
  }
  void SendWithRetry(const BYTE* data, USHORT length) override { Record(data, length, 0, true); }
  void Write(const BYTE* data, USHORT length, ULONG tag) override { Record(data, length, tag, false); }

  ULONG Open(void*, void*, USHORT*) override { return 0; }
  ULONG Close(void*, void*, void*) override { return 0; }
  ULONG GetInfo(void*, void*, USHORT*) override { return 0; }
  ULONG Poll(void*, void*, void*) override { return 0; }
  ULONG QueryInfo(void*, void*, USHORT*) override { return 0; }
  ULONG SetInfo(void*, void*, USHORT*) override { return 0; }
  ULONG GetLastErrorInfo(void*, void*) override { return 0; }
  void AddListener(dromel::ITORVEVirtualChannelListener*) override {}
  USHORT GetChannelNumber() override { return 7; }
  void SendPacket(const BYTE* data, USHORT length) override { Record(data, length, 0, false); }
  void OnDataArrival(const BYTE*, USHORT, ULONG) override {}

 private:
  void Record(const BYTE* data, USHORT length, ULONG tag, bool withRetry) {
    SentByProtocol sent{std::vector<BYTE>(data, data + length), tag, withRetry};
    std::function<void(const SentByProtocol&)> observer;
    {
      std::lock_guard guard(lock_);
      // Thrown before the packet is stored, so a failed write shows up neither in Sent nor at the
      // observer, and it wakes no waiter.
      if (fail_) throw dromel::WIAEx("Failed to send data! ZEP error code = 1046", 3);
      sent_.push_back(sent);
      observer = observer_;
    }
    changed_.notify_all();
    // Runs on the copy taken under the lock, with the lock released, so the observer may call Sent
    // or SetObserver, or feed a reply that makes the protocol send again, without deadlocking on
    // lock_.
    if (observer) observer(sent);
  }

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<USHORT> sizes_{100};
  std::size_t nextSize_ = 0;
  bool fail_ = false;
  std::function<void(const SentByProtocol&)> observer_;
  std::vector<SentByProtocol> sent_;
};

}  // namespace protocolengine
