// A dispatcher of the test's own, beside the process-wide one: its own
// queues and workers, stopped and joined when it goes.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/WIACommandDispatcher.h"
#include "support/TraceCapture.h"

namespace protocoltest {

class LocalDispatcher final : public dromel::WIACommandDispatcher {
 public:
  LocalDispatcher() = default;
  ~LocalDispatcher() = default;

  using WIACommandDispatcher::Queue;
  using WIACommandDispatcher::Settle;
  std::thread::id WorkerIdOf(std::size_t index) const { return WorkerId(index); }

  // The queue whose worker ran on this thread, or -1.
  int QueueOf(std::thread::id thread) const {
    for (std::size_t i = 0; i < kQueueCount; ++i)
      if (WorkerId(i) == thread) return static_cast<int>(i);
    return -1;
  }

  void Send(dromel::ITORVEVirtualChannel* channel, const std::vector<BYTE>& packet, ULONG tag = 0) {
    OnDataReceived(channel, packet.data(), static_cast<USHORT>(packet.size()), tag);
  }
};

// A channel that is only passed along, never called.
class NullChannel final : public dromel::ITORVEVirtualChannel {
 public:
  ULONG Open(void*, void*, USHORT*) override { return 0; }
  ULONG Close(void*, void*, void*) override { return 0; }
  ULONG GetInfo(void*, void*, USHORT*) override { return 0; }
  ULONG Poll(void*, void*, void*) override { return 0; }
  ULONG QueryInfo(void*, void*, USHORT*) override { return 0; }
  ULONG SetInfo(void*, void*, USHORT*) override { return 0; }
  ULONG GetLastErrorInfo(void*, void*) override { return 0; }
  void AddListener(dromel::ITORVEVirtualChannelListener*) override {}
  USHORT GetChannelNumber() override { return 0; }
  USHORT GetMaxDataSize() override { return 0; }
  void SendPacket(const BYTE*, USHORT) override {}
  void SendWithRetry(const BYTE*, USHORT) override {}
  void OnDataArrival(const BYTE*, USHORT, ULONG) override {}
  void Write(const BYTE*, USHORT, ULONG) override {}
};

// Holds a worker inside a handler until the test opens it.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The always-on log as the tests read it; empty where the platform cannot
// observe it (the checks of behaviour still run there).
inline void StartDriverLog() {
#if !defined(_WIN32)
  testsupport::EnableAlwaysOnLog();
  testsupport::TakeLogLines();
#endif
}
inline std::vector<testsupport::LogLine> TakeDriverLog() {
#if !defined(_WIN32)
  return testsupport::TakeLogLines();
#else
  return {};
#endif
}

}  // namespace protocoltest
