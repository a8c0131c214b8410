// This side's own create, destroy and dispatch requests, made through the
// driver's exported C API and answered by the host peer: the packets byte for
// byte, the chunking, empty and oversized replies, the developer trace's
// timer text, and host numbers that equal this side's.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "HostParams.h"
#include "support/BackgroundCall.h"
#include "support/ExpectedBytes.h"
#include "support/SessionFixture.h"

namespace protocolengine {
namespace {

using testbed::wire::Bytes;
using namespace std::chrono_literals;

// Each test sets answer handlers on the host peer, makes a call through the api function table,
// and then compares both ends: what the caller got back, and the packets or requests the peer
// recorded. Handlers go in before the call, because a call returns only once its answer is in.
// Sequence numbers are read back from the recorded traffic, so no test depends on where the
// counter starts. The last test makes its call on a background thread, so that the test thread can
// act as the host while the request is still waiting.
constexpr GUID kClsid = {0xA1A2A3A4, 0xB1B2, 0xC1C2, {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8}};
// The bytes of both GUIDs differ by position, so a swapped field shows in the packet. The first
// three fields travel little-endian and the last eight bytes as they stand: 0x01020304 goes out as
// 04 03 02 01, and 0x11 to 0x18 keep their order.
constexpr GUID kIid = {0x01020304, 0x0506, 0x0708, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}};

// answer is what the driver's function returned and status is what the host sent back; a request
// can succeed with answer 0 and still carry a failing status. The preset 0xFFFFFFFF cannot pass
// for that success.
struct DispatchResult {
  std::uint32_t answer = 0xFFFFFFFF;
  std::uint32_t status = 0;
  Bytes reply;
  std::uint32_t replySize = 0;
  bool pointerUntouched = false;
};

// One WIA_COMDispatch as a callback proxy makes it: status preset to 0, the
// reply pointer preset to a marker, the block released with WIA_FreeMemory.
DispatchResult Dispatch(const DriverApi& api, std::uint32_t objectId, std::uint32_t method, const Bytes& data) {
  static std::uint8_t marker;
  // data() of an empty vector may be null, so an empty request passes the address of a real byte
  // together with length 0.
  const std::uint8_t none = 0;
  DispatchResult r;
  std::uint8_t* reply = &marker;
  r.answer = api.COMDispatch(objectId, method, data.empty() ? &none : data.data(),
                             static_cast<std::uint32_t>(data.size()), &r.status, &reply, &r.replySize, 0);
  // The marker is not a block from the driver, so this comparison also decides whether FreeMemory
  // may be called below.
  r.pointerUntouched = reply == &marker;
  if (!r.pointerUntouched && reply) {
    // The bytes are copied out first, since the block is gone after FreeMemory.
    r.reply.assign(reply, reply + r.replySize);
    api.FreeMemory(reply);
  }
  return r;
}

// Byte 0 of a packet is its type and bytes 1 to 4 hold the number, little-endian. If no number can
// be read the result is 0, which the odd-number check would reject.
std::uint32_t SequenceOf(const Bytes& packet) { return testbed::wire::ReadU32(packet, 1).value_or(0); }

// 200 bytes split into 91 + 91 + 18, so the request is five packets: a begin of type 8, three data
// packets of type 9 and an end of type 10.
TEST_F(SessionTest, DispatchOf200BytesGoesOutAs91And91And18UnderOneOddNumber) {
  peer.SetDefaultDispatchHandler([](const testbed::DriverRequest&) {
    return testbed::HostAnswer{0x00000002, 0, {9, 8, 7}, {}};
  });
  const Bytes data = Pattern(200);
  const auto result = Dispatch(api, 0x0102, 0x5D, data);
  EXPECT_EQ(result.answer, 0u);
  EXPECT_EQ(result.status, 2u);
  EXPECT_EQ(result.reply, (Bytes{9, 8, 7}));

  const auto packets = peer.Packets();
  ASSERT_EQ(packets.size(), 5u);
  const std::uint32_t seq = SequenceOf(packets[0]);
  EXPECT_EQ(seq % 2, 1u);
  // The begin packet is 1 type byte, 4 number bytes, a 2-byte packet length and three 4-byte
  // fields: object id, method and data length. That adds up to the 19 in the length field, and
  // object id 0x0102 appears as 02 01 00 00.
  const Bytes begin = {8,
                       Bytes::value_type(seq),
                       Bytes::value_type(seq >> 8),
                       Bytes::value_type(seq >> 16),
                       Bytes::value_type(seq >> 24),
                       19,
                       0,
                       0x02,
                       0x01,
                       0,
                       0,
                       0x5D,
                       0,
                       0,
                       0,
                       200,
                       0,
                       0,
                       0};
  EXPECT_EQ(packets[0], begin);
  const std::size_t sizes[] = {91, 91, 18};
  std::size_t offset = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& p = packets[1 + i];
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(SequenceOf(p), seq);
    // The packet length counts the 9 header bytes as well, so a full chunk of 91 gives 100, while
    // the next field holds the chunk's own 91.
    EXPECT_EQ(testbed::wire::ReadU16(p, 5), 9 + sizes[i]);
    EXPECT_EQ(testbed::wire::ReadU16(p, 7), sizes[i]);
    EXPECT_EQ(Bytes(p.begin() + 9, p.end()),
              Bytes(data.begin() + long(offset), data.begin() + long(offset + sizes[i])));
    offset += sizes[i];
  }
  EXPECT_EQ(packets[4], PacketBytes(10, seq, {}));
  ASSERT_EQ(peer.DriverRequests().size(), 1u);
  // The peer's joined data must equal the input too, which checks the chunks from the receiving
  // end.
  EXPECT_EQ(peer.DriverRequests()[0].data, data);
  EXPECT_TRUE(peer.Anomalies().empty());
}

// A long session's peer keeps none of the driver's requests (a transfer's
// would be the whole image), yet still answers and counts each.
TEST_F(SessionTest, PeerWithoutHistoryAnswersRequestsAndKeepsNoneOfTheirData) {
  peer.KeepHistory(false);
  // With history off the data can be seen only inside the handler, so the handler adds up the
  // sizes: 3 requests of 4096 bytes make 12288.
  std::size_t seen = 0;
  peer.SetDefaultDispatchHandler([&seen](const testbed::DriverRequest& r) {
    seen += r.data.size();
    return testbed::HostAnswer{0, 0, {}, {}};
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Dispatch(api, 0x0102, 0x5D, Pattern(4096)).answer, 0u);
  EXPECT_EQ(seen, 3u * 4096u);
  EXPECT_TRUE(peer.WaitForDriverRequests(3, 1s));
  EXPECT_TRUE(peer.DriverRequests().empty());
  EXPECT_TRUE(peer.Anomalies().empty());
}

TEST_F(SessionTest, EmptyRequestIsBeginAndEndAloneAndAnEmptyReplyLeavesThePointer) {
  peer.SetDefaultDispatchHandler([](const testbed::DriverRequest&) {
    return testbed::HostAnswer{0x80004005, 0, {}, {}};
  });
  const auto result = Dispatch(api, 3, 81, {});
  EXPECT_EQ(result.answer, 0u);
  EXPECT_EQ(result.status, 0x80004005u);
  EXPECT_EQ(result.replySize, 0u);
  EXPECT_TRUE(result.pointerUntouched);
  const auto packets = peer.Packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0][0], 8);
  // The data length follows 1 + 4 + 2 + 4 + 4 bytes, hence offset 15.
  EXPECT_EQ(testbed::wire::ReadU32(packets[0], 15), 0u) << "data length 0";
  EXPECT_EQ(packets[1][0], 10);
  // The trace prints the status as a signed number: 0x80004005 read as 32-bit signed is
  // -2147467259.
  if (testsupport::kCanObserveTraces) {
    EXPECT_TRUE(Contains(TakeLog(), 2,
                         "DEVICES-TORVE-WIA: Scanning app called Norlek WIA method("
                         "QorWiaDataCallback_BandedDataCallback) in client side failed with @WINERR(-2147467259)"));
  }
}

TEST_F(SessionTest, ReplyLargerThanAnnouncedIsAppendedWhole) {
  const Bytes big = Pattern(300, 0x11);
  // The last member is the announced length, 10 here, while 300 bytes are really sent. The caller
  // must get the size that arrived.
  peer.SetDefaultDispatchHandler([&](const testbed::DriverRequest&) { return testbed::HostAnswer{0, 0, big, 10u}; });
  const auto result = Dispatch(api, 1, 2, {0});
  EXPECT_EQ(result.answer, 0u);
  EXPECT_EQ(result.replySize, 300u);
  EXPECT_EQ(result.reply, big);
}

TEST_F(SessionTest, CreateAndDestroyCarryTheHostsAnswers) {
  peer.SetCreateHandler([](const testbed::DriverRequest&) {
    return testbed::HostAnswer{0x8000FFFF, 0x00ABCDEF, {}, {}};
  });
  peer.SetDestroyHandler([](const testbed::DriverRequest& r) {
    // The status is computed from the id in the request, so 0x10 gives 0x11 only if the id reached
    // the host intact.
    return testbed::HostAnswer{r.objectId ^ 1, 0, {}, {}};
  });
  std::uint32_t status = 0, objectId = 0;
  EXPECT_EQ(api.COMCreate(&kClsid, &kIid, &status, &objectId, 0), 0u);
  EXPECT_EQ(status, 0x8000FFFFu);
  EXPECT_EQ(objectId, 0x00ABCDEFu);
  EXPECT_EQ(api.COMDestroy(0x10, &status, 0), 0u);
  EXPECT_EQ(status, 0x11u);

  const auto packets = peer.Packets();
  ASSERT_EQ(packets.size(), 2u);
  const std::uint32_t seq = SequenceOf(packets[0]);
  const Bytes create =
      PacketBytes(4, seq,
                  {{0xA4, 0xA3, 0xA2, 0xA1, 0xB2, 0xB1, 0xC2, 0xC1, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8},
                   {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}});
  EXPECT_EQ(packets[0], create);
  // Numbers on this side advance by two and so stay odd; the destroy takes the one right after the
  // create.
  const std::uint32_t next = seq + 2;
  EXPECT_EQ(packets[1], PacketBytes(6, next, {U32Bytes(0x10)}));
}

#if !defined(_WIN32)
// The developer trace records a timer line as its one text argument.
std::vector<std::string> TraceTexts() {
  // Trailing NUL bytes are stripped from each argument, as they would otherwise hide the " ms" at
  // the end of a timer line.
  std::vector<std::string> texts;
  for (const auto& r : testsupport::TakeTraceRecords())
    for (auto text : r.args) {
      while (!text.empty() && text.back() == '\0') text.pop_back();
      texts.push_back(text);
    }
  return texts;
}

// rfind with position 0 can match only at the start of the text, which makes it a prefix test.
std::vector<std::string> StartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& t : texts)
    if (t.rfind(prefix, 0) == 0) found.push_back(t);
  return found;
}

bool EndsWithMilliseconds(const std::string& line, const std::string& head) {
  if (line.rfind(head + ", executed in ", 0) != 0 || line.size() < 3 || line.substr(line.size() - 3) != " ms")
    return false;
  // ", executed in " is 14 characters and " ms" is 3, so 17 characters besides the head are cut
  // away. In "12.345" the dot is at index 2, which is 6 - 4.
  const std::string number = line.substr(head.size() + 14, line.size() - head.size() - 17);
  return !number.empty() && number.find_first_not_of("0123456789.") == std::string::npos &&
         number.find('.') == number.size() - 4;
}
#endif

TEST_F(SessionTest, TimerTextsOfThisSidesRequests) {
  SKIP_WITHOUT_TRACE_OBSERVATION();
#if !defined(_WIN32)
  testsupport::EnableDeveloperTrace(9, dromel::MZT_INFO);
  // Takes away what was recorded earlier, so that exactly one line per request can be expected
  // below.
  testsupport::TakeTraceRecords();
  const auto result = Dispatch(api, 5, 2, Pattern(200));
  std::uint32_t status = 0, objectId = 0;
  ASSERT_EQ(api.COMCreate(&kClsid, &kIid, &status, &objectId, 0), 0u);
  const auto texts = TraceTexts();
  testsupport::DisableDeveloperTrace();
  const auto dispatches = StartingWith(texts, "WIAProtocol::COMDispatch ");
  const auto creates = StartingWith(texts, "WIAProtocol::COMCreate ");
  ASSERT_EQ(result.answer, 0u);
  const auto requests = peer.DriverRequests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_EQ(dispatches.size(), 1u);
  EXPECT_TRUE(EndsWithMilliseconds(dispatches[0], "WIAProtocol::COMDispatch ID = 5, data length = 200, seq = " +
                                                      std::to_string(requests[0].sequence)))
      << dispatches[0];
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_TRUE(EndsWithMilliseconds(creates[0],
                                   "WIAProtocol::COMCreate CLSID = {A1A2A3A4-B1B2-C1C2-D1D2-D3D4D5D6D7D8}, IID = "
                                   "{01020304-0506-0708-1112-131415161718}, seq = " +
                                       std::to_string(requests[1].sequence)))
      << creates[0];
#endif
}

TEST_F(SessionTest, HostNumbersEqualToThisSidesNeverMeet) {
  // Carries the request from the handler to the test thread. A promise can be set once, so this
  // handler serves a single dispatch.
  std::promise<testbed::DriverRequest> held;
  peer.SetDefaultDispatchHandler([&](const testbed::DriverRequest& r) -> std::optional<testbed::HostAnswer> {
    held.set_value(r);
    // No value means no answer yet: the caller stays blocked until peer.Answer is called below.
    return std::nullopt;
  });
  BackgroundCall<DispatchResult> caller(
      [&] {
        return Dispatch(api, 0x61, 0x62, {'o', 'u', 't'});
      },
      [&] { engine.SetPeerGone(); });
  auto pending = held.get_future();
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  const testbed::DriverRequest request = pending.get();

  // The host's own dispatch under the very number this side is waiting on;
  // the executor answers it (no object has the id) without touching the
  // waiting request.
  const Bytes hostData = testbed::params::Call(0x72, 0x71).Bytes();
  peer.SendDispatch(0x71, 0x72, hostData, request.sequence);
  const auto reply = peer.WaitForDispatchReply(request.sequence);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 0x80004005u);
  EXPECT_TRUE(reply->data.empty());
  ASSERT_EQ(host.Calls().size(), 1u);
  EXPECT_EQ(host.Calls()[0].objectId, 0x71u);
  EXPECT_EQ(host.Calls()[0].data, hostData);

  // Only now is the held request answered. Status 0x44 and "in" differ from the executor's
  // 0x80004005 and empty reply, so mixed-up exchanges would show.
  peer.Answer(request, testbed::HostAnswer{0x44, 0, {'i', 'n'}, {}});
  const auto result = caller.WaitFor(10s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->answer, 0u);
  EXPECT_EQ(result->status, 0x44u);
  EXPECT_EQ(result->reply, (Bytes{'i', 'n'}));
}

}  // namespace
}  // namespace protocolengine
