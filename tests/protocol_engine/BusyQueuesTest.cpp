// The host's requests while both request queues are inside dispatches,
// against the real driver: each request that has a reply of its own is
// answered at once with RPC_E_SERVERCALL_RETRYLATER from the reply worker,
// while both request workers are still held; a dispatch once, whatever
// packets follow its BEGIN. And both queues leave their dispatches when the
// peer goes away and when the channel is opened again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "HostParams.h"
#include "RetryLater.h"
#include "support/ExpectedBytes.h"
#include "support/SessionFixture.h"

namespace protocolengine {
namespace {

using testbed::wire::Bytes;
namespace wire = testbed::wire;

using testbed::kRetryLater;
constexpr std::uint32_t kEFail = 0x80004005;
constexpr std::uint32_t kENoInterface = 0x80004002;

// No device manager's, so that the executor answers a create at once.
constexpr GUID kClsid = {0x04030201, 0x0605, 0x0807, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
constexpr GUID kIid = {0x14131211, 0x1615, 0x1817, {0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20}};

// Holds request workers inside their dispatch callbacks until opened; a
// hold that outlasts the limit lets go, so a failing test ends.
class Hold {
 public:
  void Wait() {
    std::unique_lock guard(lock_);
    opened_.wait_for(guard, std::chrono::seconds(20), [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

std::string BusyWarning(const std::string& name, std::uint32_t seq) {
  return "DEVICES-TORVE-WIA: Could not process the command because all the processing queues are busy, please try "
         "to resend the command again after a while. command is: " +
         name + ", seq number is " + std::to_string(seq);
}

std::vector<Bytes> PacketsOf(const std::vector<Bytes>& packets, std::uint32_t seq) {
  std::vector<Bytes> out;
  for (const auto& p : packets)
    if (wire::ReadU32(p, 1) == seq) out.push_back(p);
  return out;
}

using BusyQueues = SessionTest;

TEST_F(BusyQueues, RequestsFindingBothQueuesInsideDispatchesAreAnsweredAtOnceToTryLater) {
  auto hold = std::make_shared<Hold>();
  host.SetHook([hold](const CallbackCall& c) {
    if (c.callback == 'X') hold->Wait();
  });
  struct Release {
    std::shared_ptr<Hold> hold;
    ~Release() { hold->Open(); }  // before the channel closes, whatever the test found
  } release{hold};

  // Two dispatches whose callbacks the hold keeps: both request workers are
  // inside their dispatches, their ENDs not handled.
  const Bytes heldCall = testbed::params::Call(2, 0x77).Bytes();
  const std::uint32_t a = peer.SendDispatch(0x77, 2, heldCall);
  ASSERT_TRUE(host.WaitForCalls(1));
  const std::uint32_t b = peer.SendDispatch(0x78, 2, heldCall);
  ASSERT_TRUE(host.WaitForCalls(2));
  TakeLog();

  const std::uint32_t create = peer.SendCreate(kClsid, kIid);
  const std::uint32_t destroy = peer.SendDestroy(5);
  const std::uint32_t dispatch = peer.SendDispatch(0x79, 2, testbed::params::CallOfSize(2, 0x79, 150));
  const std::uint32_t bind = peer.SendBindMessage(wire::kBindRequest, wire::CapabilityList(std::vector<std::uint8_t>{0}));

  const auto created = peer.WaitForCreateReply(create);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->status, kRetryLater);
  EXPECT_EQ(created->objectId, 0xFFFFFFFFu);
  const auto destroyed = peer.WaitForDestroyReply(destroy);
  ASSERT_TRUE(destroyed.has_value());
  EXPECT_EQ(destroyed->status, kRetryLater);
  const auto dispatched = peer.WaitForDispatchReply(dispatch);
  ASSERT_TRUE(dispatched.has_value());
  EXPECT_EQ(dispatched->status, kRetryLater);
  EXPECT_EQ(dispatched->announcedLength, 0u);
  EXPECT_TRUE(dispatched->chunkSizes.empty());
  EXPECT_EQ(host.Calls().size(), 2u) << "answered while both request workers are still held";

  if (testsupport::kCanObserveTraces) {
    std::vector<std::string> warnings;
    for (const auto& l : TakeLog())
      if (l.logClass == 3) warnings.push_back(l.message);
    const std::string data = "receive data of command from virtual channel";
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            BusyWarning("create WIA device manager", create),
                            BusyWarning("destroy WIA device manager", destroy),
                            BusyWarning("prepare to receive command data from virtual channel", dispatch),
                            BusyWarning(data, dispatch),
                            BusyWarning(data, dispatch),
                            BusyWarning("execute the command", dispatch),
                            BusyWarning("bind request", bind),
                        }));
  }

  hold->Open();
  for (const std::uint32_t seq : {a, b}) {
    const auto reply = peer.WaitForDispatchReply(seq);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, kEFail) << "no object has the id";
  }
  // One answer each, nothing for the bind request; nothing reached the
  // callbacks but the two held dispatches.
  const auto packets = peer.Packets();
  EXPECT_EQ(PacketsOf(packets, create), (std::vector<Bytes>{PacketBytes(5, create, {U32Bytes(kRetryLater),
                                                                                    U32Bytes(0xFFFFFFFF)})}));
  EXPECT_EQ(PacketsOf(packets, destroy), (std::vector<Bytes>{PacketBytes(7, destroy, {U32Bytes(kRetryLater)})}));
  EXPECT_EQ(PacketsOf(packets, dispatch),
            (std::vector<Bytes>{PacketBytes(11, dispatch, {U32Bytes(kRetryLater), U32Bytes(0)}),
                                PacketBytes(13, dispatch, {})}));
  EXPECT_TRUE(PacketsOf(packets, bind).empty());
  std::set<std::uint32_t> reached;
  for (const auto& c : host.Calls()) reached.insert(c.sequence);
  EXPECT_EQ(reached, (std::set<std::uint32_t>{a, b}));
  EXPECT_TRUE(peer.Anomalies().empty());
}

TEST_F(BusyQueues, BothQueuesLeaveTheirDispatchesWhenThePeerGoesAndWhenTheChannelOpens) {
  const struct Case {
    const char* what;
    std::function<void(testbed::Engine&)> act;
  } cases[] = {
      {"the peer is gone (class 6)", [](testbed::Engine& e) { ASSERT_EQ(e.SetPeerGone().status, 0u); }},
      {"the channel is opened again", [](testbed::Engine& e) { ASSERT_EQ(e.Open(), 0u); }},
  };
  std::uint32_t begun = 0x7000;  // apart from the peer's own numbers
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Two dispatches begun and never ended hold both queues.
    for (int i = 0; i < 2; ++i) {
      Bytes fields;
      wire::Writer(fields).U32(0x77).U32(2).U32(1);
      ASSERT_TRUE(peer.Send(wire::Packet(wire::kDispatchBegin, begun += 2, fields)));
    }
    const auto busy = peer.WaitForCreateReply(peer.SendCreate(kClsid, kIid));
    ASSERT_TRUE(busy.has_value());
    ASSERT_EQ(busy->status, kRetryLater) << "both queues are inside dispatches";

    c.act(engine);
    host.Reset();
    const std::uint32_t seq = peer.SendCreate(kClsid, kIid);
    const auto served = peer.WaitForCreateReply(seq);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, kENoInterface) << "served by the executor";
    ASSERT_EQ(host.Calls().size(), 1u);
    EXPECT_EQ(host.Calls()[0].sequence, seq);
  }
}

}  // namespace
}  // namespace protocolengine
