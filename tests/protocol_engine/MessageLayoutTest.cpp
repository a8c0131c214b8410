// What the protocol engine puts on the wire, byte for byte: every message
// this side sends, the chunking of dispatch data with the packet size read
// for every chunk, and both directions of the bind handshake.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "support/ExpectedBytes.h"
#include "support/ProtocolFixture.h"

namespace protocolengine {
namespace {

using dromel::WIACapabilities;
using host::Bytes;

// The field values make the bytes of this GUID run from 1 to 16 in little-endian memory order, and
// those of kIid from 17 to 32. The create case below can therefore expect both as the single run
// ByteRun(1, 32), and a swapped field or wrong offset shows.
constexpr GUID kClsid = {0x04030201, 0x0605, 0x0807, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
constexpr GUID kIid = {0x14131211, 0x1615, 0x1817, {0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20}};

std::vector<Bytes> BytesOf(const std::vector<SentByProtocol>& sent) {
  std::vector<Bytes> out;
  for (const auto& s : sent) out.push_back(s.bytes);
  return out;
}

// Codes 9 and 12 are the data packets of a dispatch and of a dispatch reply. Nine bytes precede
// the data in both: the code (1), the sequence number (4), the total length (2) and the chunk
// length (2). The 12-byte packet carrying "ABC" thus counts as 3.
std::vector<std::size_t> ChunkSizes(const std::vector<SentByProtocol>& sent) {
  std::vector<std::size_t> sizes;
  for (const auto& s : sent)
    if (s.bytes[0] == 9 || s.bytes[0] == 12) sizes.push_back(s.bytes.size() - 9);
  return sizes;
}

// The position of a flag is its capability id on the wire: a stands for id 0, b for id 1 and c for
// id 2.
WIACapabilities Flags(BYTE a, BYTE b, BYTE c) {
  WIACapabilities caps;
  caps.flags = {a, b, c};
  return caps;
}

TEST(SequenceNumbers, AdvanceByTwoAndWrapStayingOdd) {
  // The counter is shared by the whole process, so its value is put back at the end. The checks in
  // between are EXPECTs, which let a failing run still reach the restore.
  const ULONG saved = dromel::SequenceCounter.load();
  // NextSequence returns the value from before its step of two. From 0xFFFFFFFD the second step
  // overflows 32 bits, 0xFFFFFFFF + 2 = 1, so the numbers stay odd and skip 0.
  dromel::SequenceCounter = 0xFFFFFFFDu;
  EXPECT_EQ(dromel::NextSequence(), 0xFFFFFFFDu);
  EXPECT_EQ(dromel::NextSequence(), 0xFFFFFFFFu);
  EXPECT_EQ(dromel::NextSequence(), 1u);
  EXPECT_EQ(dromel::NextSequence(), 3u);
  dromel::SequenceCounter = saved;
}

TEST_F(ProtocolTest, EveryMessageThisSideSendsByteForByte) {
  const BYTE abc[] = {'A', 'B', 'C'};
  struct Case {
    const char* what;
    std::function<void()> send;
    std::vector<Bytes> packets;
  } cases[] = {
      {"create",
       [&] { protocol.COMCreateAsync(&channel, 0x01020305, &kClsid, &kIid, 0x77); },
       {PacketBytes(4, 0x01020305, {ByteRun(1, 32)})}},
      {"create reply",
       [&] { protocol.COMCreateReply(&channel, 6, 0x80004005, 0x0A0B0C0D, 0x77); },
       {{5, 6, 0, 0, 0, 15, 0, 0x05, 0x40, 0x00, 0x80, 0x0D, 0x0C, 0x0B, 0x0A}}},
      {"destroy",
       [&] { protocol.COMDestroyAsync(&channel, 7, 0x11223344, 0x77); },
       {{6, 7, 0, 0, 0, 11, 0, 0x44, 0x33, 0x22, 0x11}}},
      {"destroy reply", [&] { protocol.COMDestroyReply(&channel, 8, 1, 0x77); }, {{7, 8, 0, 0, 0, 11, 0, 1, 0, 0, 0}}},
      {"dispatch",
       [&] { protocol.COMDispatchAsync(&channel, 11, 1, 0x0102, abc, 3, 0x77); },
       {{8, 11, 0, 0, 0, 19, 0, 1, 0, 0, 0, 0x02, 0x01, 0, 0, 3, 0, 0, 0},
        {9, 11, 0, 0, 0, 12, 0, 3, 0, 'A', 'B', 'C'},
        {10, 11, 0, 0, 0, 7, 0}}},
      {"empty dispatch",
       [&] { protocol.COMDispatchAsync(&channel, 13, 2, 3, nullptr, 0, 0x77); },
       {{8, 13, 0, 0, 0, 19, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, {10, 13, 0, 0, 0, 7, 0}}},
      {"dispatch reply",
       [&] { protocol.COMDispatchReply(&channel, 10, 0x80004005, abc, 3, 0x77); },
       {{11, 10, 0, 0, 0, 15, 0, 0x05, 0x40, 0x00, 0x80, 3, 0, 0, 0},
        {12, 10, 0, 0, 0, 12, 0, 3, 0, 'A', 'B', 'C'},
        {13, 10, 0, 0, 0, 7, 0}}},
      {"empty dispatch reply",
       [&] { protocol.COMDispatchReply(&channel, 12, 0, nullptr, 0, 0x77); },
       {{11, 12, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {13, 12, 0, 0, 0, 7, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.send();
    // Taking the packets also empties the channel, so each case is compared with its own packets
    // alone.
    const auto sent = channel.TakeSent();
    EXPECT_EQ(BytesOf(sent), c.packets);
    for (const auto& s : sent) {
      EXPECT_EQ(s.tag, 0x77u) << "the caller's tag travels with every packet";
      EXPECT_FALSE(s.withRetry) << "COM commands go through the channel's Write";
    }
  }
}

TEST_F(ProtocolTest, DispatchDataIsCutIntoChunksOfThePacketSizeLessNine) {
  struct Case {
    std::size_t size;
    // With a packet size of 100, 91 bytes of data fit beside the 9 bytes of framing. Sizes at and
    // just past the limit show that 91 and 273 = 3 * 91 end without an empty extra chunk.
    std::vector<std::size_t> chunks;
  } cases[] = {{0, {}}, {1, {1}}, {91, {91}}, {92, {91, 1}}, {200, {91, 91, 18}}, {273, {91, 91, 91}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes data(c.size, 0xA5);
    protocol.COMDispatchAsync(&channel, 21, 1, 2, data.data(), static_cast<ULONG>(c.size), 0);
    protocol.COMDispatchReply(&channel, 22, 0, data.data(), static_cast<ULONG>(c.size), 0);
    const auto sent = channel.TakeSent();
    // The dispatch and its reply each send their chunks plus a begin and an end packet: 200 bytes
    // make 2 * (3 + 2) = 10 packets.
    ASSERT_EQ(sent.size(), 2 * (c.chunks.size() + 2));
    auto both = c.chunks;
    both.insert(both.end(), c.chunks.begin(), c.chunks.end());
    EXPECT_EQ(ChunkSizes(sent), both);
  }
}

TEST_F(ProtocolTest, PacketSizeIsReadAgainForEveryChunk) {
  // Each size gives one chunk nine bytes smaller: 91, 41, 11 and 91, together 234 of the 300
  // bytes, which leaves 66 for the fifth.
  channel.SetMaxDataSizes({100, 50, 20, 100});
  const Bytes data = [] {
    Bytes d(300);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<BYTE>(i);
    return d;
  }();
  protocol.COMDispatchAsync(&channel, 23, 1, 2, data.data(), static_cast<ULONG>(data.size()), 0);
  const auto sent = channel.TakeSent();
  EXPECT_EQ(ChunkSizes(sent), (std::vector<std::size_t>{91, 41, 11, 91, 66}));
  Bytes joined;
  for (const auto& s : sent) {
    if (s.bytes[0] != 9) continue;
    EXPECT_EQ(testbed::wire::ReadU16(s.bytes, 5), s.bytes.size()) << "total length";
    EXPECT_EQ(testbed::wire::ReadU16(s.bytes, 7), s.bytes.size() - 9) << "chunk length";
    joined.insert(joined.end(), s.bytes.begin() + 9, s.bytes.end());
  }
  EXPECT_EQ(joined, data);
}

TEST_F(ProtocolTest, PacketSizeWithoutRoomForDataRaisesInsteadOfLooping) {
  // A size of 9 leaves 9 - 9 = 0 bytes for data, so no chunk could ever bring the single byte
  // closer to being sent.
  channel.SetMaxDataSizes({9});
  const BYTE byte = 1;
  EXPECT_THROW(protocol.COMDispatchReply(&channel, 25, 0, &byte, 1, 0), std::length_error);
}

// A handshake the host starts: the response intersects the local set with
// the request's, under a fresh number, and leaves the negotiated set alone;
// the commit alone sets it.
TEST_F(ProtocolTest, HostsHandshakeAnswersTheIntersectionAndTheCommitSetsTheNegotiatedSet) {
  protocol.SetLocalCapabilities(Flags(1, 0, 1));
  // This commit sets id 1 alone, which differs from the coming intersection of ids 0 and 2, so a
  // request that wrongly changed the negotiated set would show.
  Feed(host::Bind(3, 100, {1, 1, 3, 0}));
  ASSERT_EQ(protocol.GetNegotiatedCapabilities(), Flags(0, 1, 0));

  Feed(host::Bind(1, 102, {3, 0, 3, 0, 1, 3, 0, 2, 3, 0}));
  const auto sent = channel.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].withRetry) << "bind messages go out with the channel's retry";
  EXPECT_EQ(testbed::wire::ReadU32(sent[0].bytes, 1).value() % 2, 1u);
  Bytes body(sent[0].bytes.begin() + 5, sent[0].bytes.end());
  // Total length 14 is the 7-byte header, the count byte and two entries of 3 bytes, each an id
  // and its 16-bit length.
  EXPECT_EQ(body, (Bytes{14, 0, 2, 0, 3, 0, 2, 3, 0}));
  EXPECT_EQ(protocol.GetNegotiatedCapabilities(), Flags(0, 1, 0)) << "a request does not change the negotiated set";

  // Each commit replaces the set left by the one before. Unknown ids are ignored, and reading
  // stops at the count or at the end of the body, whichever comes first. An entry of length 0 does
  // not move the position, so {3, 2, 0, 0} reads id 2 three times and the count ends it.
  struct Case {
    const char* what;
    Bytes commitBody;
    WIACapabilities negotiated;
  } cases[] = {
      {"ids 1 and 5", {2, 1, 3, 0, 5, 3, 0}, Flags(0, 1, 0)},
      {"count 4 over two entries", {4, 0, 3, 0, 2, 3, 0}, Flags(1, 0, 1)},
      {"count 0", {0, 1, 3, 0}, Flags(0, 0, 0)},
      {"an entry of length 0 read again", {3, 2, 0, 0}, Flags(0, 0, 1)},
      {"every id", {3, 0, 3, 0, 1, 3, 0, 2, 3, 0}, Flags(1, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Feed(host::Bind(3, 104, c.commitBody));
    EXPECT_EQ(protocol.GetNegotiatedCapabilities(), c.negotiated);
  }
  EXPECT_TRUE(channel.Sent().empty()) << "a commit has no answer";
}

// A handshake this side starts: the request lists the local set; the host's
// response sets the negotiated set and is committed with its body unchanged.
TEST_F(ProtocolTest, OwnHandshakeListsTheLocalSetAndCommitsTheResponsesBodyUnchanged) {
  protocol.BindRequest(&channel);
  auto sent = channel.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  const ULONG requestSeq = testbed::wire::ReadU32(sent[0].bytes, 1).value();
  EXPECT_EQ(requestSeq % 2, 1u);
  Bytes request(sent[0].bytes);
  // The number comes from the process-wide counter and depends on what ran earlier, so it is
  // checked above and blanked before the comparison.
  request[1] = request[2] = request[3] = request[4] = 0;
  EXPECT_EQ(request, (Bytes{1, 0, 0, 0, 0, 17, 0, 3, 0, 3, 0, 1, 3, 0, 2, 3, 0}));

  // Count 4 over two entries, one of an unknown id: the commit repeats it as it came.
  const Bytes responseBody = {4, 2, 3, 0, 7, 3, 0};
  Feed(host::Bind(2, 200, responseBody));
  // Only id 2 is known on this side; id 7 adds nothing to the negotiated set, though the commit
  // still carries it.
  EXPECT_EQ(protocol.GetNegotiatedCapabilities(), Flags(0, 0, 1));
  sent = channel.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  const ULONG commitSeq = testbed::wire::ReadU32(sent[0].bytes, 1).value();
  EXPECT_EQ(commitSeq % 2, 1u);
  EXPECT_NE(commitSeq, requestSeq);
  Bytes commit(sent[0].bytes);
  commit[1] = commit[2] = commit[3] = commit[4] = 0;
  EXPECT_EQ(commit, (Bytes{3, 0, 0, 0, 0, 14, 0, 4, 2, 3, 0, 7, 3, 0}));
}

TEST_F(ProtocolTest, BindResponseWithoutLocalCapabilitiesIsCountZero) {
  protocol.SetLocalCapabilities(Flags(0, 0, 0));
  Feed(host::Bind(1, 106, {3, 0, 3, 0, 1, 3, 0, 2, 3, 0}));
  const auto sent = channel.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  // An empty intersection is still answered: length 8 is the header plus a count byte of 0, with
  // no entries.
  EXPECT_EQ(Bytes(sent[0].bytes.begin() + 5, sent[0].bytes.end()), (Bytes{8, 0, 0}));
}

}  // namespace
}  // namespace protocolengine
