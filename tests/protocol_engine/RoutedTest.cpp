// The host's dispatches routed by a dispatcher of the test's own to the
// process's protocol engine: a dispatch that ends without its END reaching
// the protocol (a refused chunk or END, an END that raised on the way, a
// dispatch left open when the queues were reset) leaves nothing collected
// behind, however often the host does it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/support/DispatcherHarness.h"
#include "protocol/support/RecordingListener.h"
#include "support/ProtocolFixture.h"

namespace protocolengine {
namespace {

using host::Bytes;
using Direction = dromel::WIAProtocol::Direction;

constexpr GUID kGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr int kRounds = 20;

Bytes WithTotalLength(Bytes packet, std::uint16_t total) {
  packet[5] = static_cast<std::uint8_t>(total & 0xFF);
  packet[6] = static_cast<std::uint8_t>(total >> 8);
  return packet;
}

class RoutedTest : public ProtocolTest {
 protected:
  void SetUp() override {
    ProtocolTest::SetUp();
    // Ahead of the protocol, so that an END it raises on never reaches it.
    ahead.SetHook([this](const protocoltest::HandledCommand& c) {
      if (c.header.code == 10 && raiseAtEnd.load()) throw std::runtime_error("end failed on the way");
    });
    dispatcher.AddListener(&ahead);
    dispatcher.AddListener(&protocol);
  }

  // The rounds of a case reach these through a reference to the fixture.
 public:
  void Send(const Bytes& packet) { dispatcher.Send(&channel, packet); }
  // Waits until the request queue serving seq has handled everything routed
  // to it so far: a create under the same number joins that queue.
  void Flush(ULONG seq) {
    Send(host::Create(seq, kGuid, kGuid));
    ASSERT_TRUE(calls.WaitFor([seq](const RecordedCall& c) { return c.callback == 'A' && c.sequence == seq; }))
        << "marker " << seq << " not handled";
  }
  bool Collecting(ULONG seq) { return protocol.HasCommandContext(Direction::Incoming, seq); }
  std::vector<RecordedCall> Dispatches() {
    std::vector<RecordedCall> out;
    for (auto& c : calls.Take())
      if (c.callback == 'X') out.push_back(std::move(c));
    return out;
  }

  std::atomic<bool> raiseAtEnd{false};
  protocoltest::RecordingListener ahead;
  protocoltest::LocalDispatcher dispatcher;  // last: its workers stop first
};

TEST_F(RoutedTest, ADispatchEndedWithoutItsEndLeavesNothingCollected) {
  const struct Case {
    const char* what;
    std::function<void(RoutedTest&, ULONG)> round;
  } cases[] = {
      {"an END of 7 bytes whose length field says 8",
       [](RoutedTest& t, ULONG seq) {
         t.Send(host::Begin(seq, 1, 2, 3));
         t.Send(host::Data(seq, {1, 2, 3}));
         t.Send(WithTotalLength(host::End(seq), 8));
       }},
      {"a chunk whose length field disagrees, then the rest",
       [](RoutedTest& t, ULONG seq) {
         t.Send(host::Begin(seq, 1, 2, 3));
         t.Send(WithTotalLength(host::Data(seq, {1}), 11));
         t.Send(host::Data(seq, {2, 3}));
         t.Send(host::End(seq));
       }},
      {"an END that raised before it reached the protocol",
       [](RoutedTest& t, ULONG seq) {
         t.raiseAtEnd = true;
         t.Send(host::Begin(seq, 1, 2, 3));
         t.Send(host::Data(seq, {1, 2, 3}));
         t.Send(host::End(seq));
       }},
      {"a dispatch left open when the queues are reset, as at an open",
       [](RoutedTest& t, ULONG seq) {
         t.Send(host::Begin(seq, 1, 2, 3));
         t.Send(host::Data(seq, {1, 2, 3}));
         t.Flush(seq);
         t.dispatcher.ResetDispatchState();
       }},
  };
  ULONG seq = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ULONG> numbers;
    for (int round = 0; round < kRounds; ++round) {
      seq += 2;
      numbers.push_back(seq);
      c.round(*this, seq);
      Flush(seq);
    }
    raiseAtEnd = false;
    for (ULONG n : numbers) EXPECT_FALSE(Collecting(n)) << n;
    EXPECT_TRUE(Dispatches().empty()) << "no broken dispatch is carried out";

    // The queues are free: a whole dispatch is delivered.
    seq += 2;
    Send(host::Begin(seq, 9, 8, 2));
    Send(host::Data(seq, {7, 6}));
    Send(host::End(seq));
    Flush(seq);
    const auto delivered = Dispatches();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].sequence, seq);
    EXPECT_EQ(delivered[0].data, (Bytes{7, 6}));
    EXPECT_FALSE(Collecting(seq));
  }
  TakeLog();
}

}  // namespace
}  // namespace protocolengine
