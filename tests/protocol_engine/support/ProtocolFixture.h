// The process's protocol engine with a recording channel: callbacks that
// record the host's requests are registered once per process (the engine
// keeps its callbacks for good), and every test starts connected, with all
// local capabilities and without pending exchanges.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "protocol/WIAProtocol.h"
#include "support/BackgroundCall.h"
#include "support/HostPackets.h"
#include "support/RecordingChannel.h"
#include "support/TraceCapture.h"

namespace protocolengine {

struct RecordedCall {
  char callback = 0;  // 'A', 'B' create, 'D' destroy, 'X' dispatch
  ULONG sequence = 0;
  GUID clsid{};
  GUID iid{};
  ULONG objectId = 0;
  ULONG method = 0;
  std::vector<BYTE> data;
};

class RecordedCalls {
 public:
  static RecordedCalls& Instance() {
    static RecordedCalls calls;
    return calls;
  }
  void RegisterOnce(dromel::IWIAProtocol& protocol) {
    std::call_once(once_, [&] {
      protocol.AddCOMCreateCallback([this](ULONG seq, GUID clsid, GUID iid, ULONG) {
        Add({'A', seq, clsid, iid, 0, 0, {}});
      });
      protocol.AddCOMCreateCallback([this](ULONG seq, GUID clsid, GUID iid, ULONG) {
        Add({'B', seq, clsid, iid, 0, 0, {}});
      });
      protocol.AddCOMDestroyCallback([this](ULONG seq, ULONG id, ULONG) { Add({'D', seq, {}, {}, id, 0, {}}); });
      protocol.AddCOMDispatchCallback([this](ULONG seq, ULONG id, ULONG method, const BYTE* data, ULONG size, ULONG) {
        Add({'X', seq, {}, {}, id, method, std::vector<BYTE>(data, data + size)});
      });
    });
  }
  std::vector<RecordedCall> Take() {
    std::lock_guard guard(lock_);
    return std::exchange(calls_, {});
  }
  // True once a call not taken yet matches; false after a limit meant only
  // to end a test that would otherwise hang.
  bool WaitFor(const std::function<bool(const RecordedCall&)>& match) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20),
                             [&] { return std::any_of(calls_.begin(), calls_.end(), match); });
  }

 private:
  void Add(RecordedCall call) {
    {
      std::lock_guard guard(lock_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }
  std::once_flag once_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<RecordedCall> calls_;
};

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.RegisterOnce(protocol);
    calls.Take();
    dromel::WIACapabilities all;
    all.flags.fill(1);
    protocol.SetLocalCapabilities(all);
    protocol.OnConnected();
#if !defined(_WIN32)
    testsupport::EnableAlwaysOnLog();
    testsupport::TakeLogLines();
#endif
  }
  void TearDown() override { protocol.OnDisconnected(); }

  void Feed(const host::Bytes& packet) { host::Feed(protocol, &channel, packet); }
  template <class... P>
  void FeedAll(const P&... packets) {
    (Feed(packets), ...);
  }

  // This side's request on a thread of its own; a disconnect wakes it if the
  // test ends while it still waits.
  template <class T>
  std::unique_ptr<BackgroundCall<T>> Start(std::function<T()> call) {
    return std::make_unique<BackgroundCall<T>>(std::move(call), [this] { protocol.OnDisconnected(); });
  }
  // The sequence number of the packet the protocol sent at that index,
  // waiting for it to be sent.
  ULONG SentSequence(std::size_t index) {
    if (!channel.WaitForSent(index + 1)) return 0;
    return testbed::wire::ReadU32(channel.Sent()[index].bytes, 1).value_or(0);
  }
  bool Pending(ULONG seq) { return protocol.HasCommandContext(dromel::WIAProtocol::Direction::Outgoing, seq); }
  static std::vector<testsupport::LogLine> TakeLog() {
#if !defined(_WIN32)
    return testsupport::TakeLogLines();
#else
    return {};
#endif
  }

  dromel::WIAProtocol& protocol = *dromel::WIAProtocol::GetInstance();
  RecordingChannel channel;
  RecordedCalls& calls = RecordedCalls::Instance();
};

// The outcome of one COMDispatch.
struct DispatchOutcome {
  bool answered = false;
  ULONG status = 0;
  std::vector<BYTE> reply;
  bool pointerUntouched = false;
};

inline DispatchOutcome CallDispatch(dromel::WIAProtocol& protocol, dromel::ITORVEVirtualChannel* channel,
                                    std::vector<BYTE> data, ULONG objectId = 1, ULONG method = 2) {
  static BYTE marker;
  DispatchOutcome o;
  BYTE* reply = &marker;
  ULONG size = 0;
  o.answered = protocol.COMDispatch(channel, objectId, method, data.data(), static_cast<ULONG>(data.size()), &o.status,
                                    &reply, &size, 0);
  o.pointerUntouched = reply == &marker;
  if (!o.pointerUntouched && reply) {
    o.reply.assign(reply, reply + size);
    std::free(reply);
  }
  return o;
}

}  // namespace protocolengine
