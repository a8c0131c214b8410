// The host's create, destroy and dispatch requests as the protocol engine
// hands them to callbacks registered through the exported C API, with no
// executor registered: what each callback receives, in which order and on
// which thread, and the replies the callbacks send back through the C API's
// reply functions, byte for byte and chunk by chunk, through the real channel
// to the engine's write function.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channel/WIAVirtualChannel.h"
#include "protocol/WIAProtocol.h"
#include "support/CallbackHost.h"
#include "support/ExpectedBytes.h"
#include "support/HostPackets.h"
#include "support/TraceCapture.h"

namespace protocolengine {
namespace {

using host::Bytes;

// The channel's packets carry at most 100 bytes, a data chunk at most 91.
constexpr USHORT kPacketSize = 100;

// Every byte of both GUIDs differs, so that a swapped field or a byte read
// from the wrong offset shows.
constexpr GUID kClsid = {0x04030201, 0x0605, 0x0807, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
constexpr GUID kIid = {0x14131211, 0x1615, 0x1817, {0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20}};

// What the engine's write function received, in order.
struct Written {
  std::mutex lock;
  std::vector<Bytes> packets;

  static Written& Instance() {
    static Written written;
    return written;
  }
  static ULONG Write(ULONG, USHORT, const void* data, USHORT length, void*, ULONG) {
    const auto* bytes = static_cast<const BYTE*>(data);
    Written& w = Instance();
    std::lock_guard guard(w.lock);
    w.packets.emplace_back(bytes, bytes + length);
    return 0;
  }
  std::vector<Bytes> Take() {
    std::lock_guard guard(lock);
    return std::exchange(packets, {});
  }
};

Bytes Pattern(std::size_t size, std::uint8_t first = 0) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

class CApiCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(host.Attach(DriverApi::Linked(), CallbackRole::Answer));
    host.Reset();
    dromel::MaxDataSize = kPacketSize;
    dromel::EngineWriteFunction = &Written::Write;
    protocol.OnConnected();
    written.Take();
#if !defined(_WIN32)
    testsupport::EnableAlwaysOnLog();
    testsupport::TakeLogLines();
#endif
  }
  void TearDown() override {
    dromel::EngineWriteFunction = &dromel::DefaultEngineWrite;
    protocol.OnDisconnected();
    host.Reset();
  }

  // On a thread of its own, as a dispatcher worker hands it over.
  std::thread::id FeedOnAThread(const std::vector<Bytes>& packets, ULONG tag) {
    std::thread::id id;
    std::thread feeder([&] {
      id = std::this_thread::get_id();
      for (const auto& p : packets) host::Feed(protocol, nullptr, p, tag);
    });
    feeder.join();
    return id;
  }

  static bool Logged(int logClass, const std::string& text) {
#if !defined(_WIN32)
    for (const auto& l : testsupport::TakeLogLines())
      if (l.logClass == logClass && l.message == text) return true;
    return false;
#else
    (void)logClass;
    (void)text;
    return true;
#endif
  }

  dromel::WIAProtocol& protocol = *dromel::WIAProtocol::GetInstance();
  CallbackHost& host = CallbackHost::Instance();
  Written& written = Written::Instance();
};

TEST_F(CApiCallbacks, CreateCallbacksRunOnceEachInOrderWithTheGuidBytesAsReceived) {
  host.SetAnswer([](const CallbackCall&) { return LocalAnswer{0x80070005, 0x1234, {}}; });
  constexpr std::uint32_t seq = 0x24;
  const std::thread::id worker = FeedOnAThread({host::Create(seq, kClsid, kIid)}, 0x5A17);

  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].callback, 'A');
  EXPECT_EQ(calls[1].callback, 'B');
  for (const auto& c : calls) {
    EXPECT_EQ(c.sequence, seq);
    EXPECT_TRUE(IsEqualGUID(c.clsid, kClsid));
    EXPECT_TRUE(IsEqualGUID(c.iid, kIid));
    EXPECT_EQ(c.tag, 0x5A17u) << "the command's tag reaches the callback unchanged";
    EXPECT_EQ(c.thread, worker) << "both on the thread that handles the command";
  }

  EXPECT_EQ(written.Take(),
            (std::vector<Bytes>{PacketBytes(5, seq, {{0x05, 0x00, 0x07, 0x80}, {0x34, 0x12, 0x00, 0x00}})}));
  if (testsupport::kCanObserveTraces) {
    EXPECT_TRUE(Logged(4, "DEVICES-TORVE-WIA: Command for create WIA device manager has been received, begin to "
                          "process it."));
  }
}

TEST_F(CApiCallbacks, DestroyReachesTheCallbackAndItsReplyRepeatsTheNumber) {
  host.SetAnswer([](const CallbackCall& c) { return LocalAnswer{c.objectId + 1, 0, {}}; });
  constexpr std::uint32_t seq = 0x26;
  FeedOnAThread({host::Destroy(seq, 0xCAFE0001)}, 0);
  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].callback, 'D');
  EXPECT_EQ(calls[0].sequence, seq);
  EXPECT_EQ(calls[0].objectId, 0xCAFE0001u);
  EXPECT_EQ(written.Take(), (std::vector<Bytes>{PacketBytes(7, seq, {{0x02, 0x00, 0xFE, 0xCA}})}));
}

// The host's request arrives in the host's chunks; the reply goes out in
// chunks of at most 91 bytes, all under the request's number.
TEST_F(CApiCallbacks, DispatchDataIsJoinedAndTheReplyIsCutIntoChunks) {
  struct Case {
    std::size_t requestSize;
    std::size_t replySize;
    std::vector<std::size_t> replyChunks;
  } cases[] = {
      {0, 0, {}}, {1, 91, {91}}, {91, 92, {91, 1}}, {200, 200, {91, 91, 18}}, {1000, 3, {3}},
  };
  // The first request byte tells the callback how much to answer.
  host.SetAnswer([](const CallbackCall& c) {
    return LocalAnswer{0x00000001, 0, Pattern(c.data.empty() ? 0 : c.data[0], 0x40)};
  });
  std::uint32_t seq = 0x30;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requestSize << " bytes answered with " << c.replySize);
    seq += 2;
    const Bytes request = Pattern(c.requestSize, static_cast<std::uint8_t>(c.replySize));
    Bytes fields;
    testbed::wire::Writer(fields).U32(0x77).U32(0x1234560A).U32(static_cast<std::uint32_t>(request.size()));
    FeedOnAThread(testbed::wire::ChunkedExchange(testbed::wire::kDispatchBegin, seq, fields, request, 91), 0);

    const auto calls = host.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().callback, 'X');
    EXPECT_EQ(calls.back().sequence, seq);
    EXPECT_EQ(calls.back().objectId, 0x77u);
    EXPECT_EQ(calls.back().method, 0x1234560Au) << "the whole 32-bit method reaches the callback";
    EXPECT_EQ(calls.back().data, request);

    const auto packets = written.Take();
    ASSERT_EQ(packets.size(), c.replyChunks.size() + 2) << "REPLYBEGIN, the chunks, REPLYEND";
    EXPECT_EQ(packets.front(),
              PacketBytes(11, seq, {U32Bytes(1), U32Bytes(static_cast<std::uint32_t>(c.replySize))}));
    Bytes joined;
    for (std::size_t i = 0; i < c.replyChunks.size(); ++i) {
      const Bytes& p = packets[1 + i];
      ASSERT_EQ(p.size(), testbed::wire::kChunkHeaderLength + c.replyChunks[i]);
      const Bytes chunk(p.begin() + testbed::wire::kChunkHeaderLength, p.end());
      EXPECT_EQ(p, PacketBytes(12, seq, {{static_cast<std::uint8_t>(chunk.size()), 0}, chunk}));
      joined.insert(joined.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(joined, Pattern(c.replySize, 0x40));
    EXPECT_EQ(packets.back(), PacketBytes(13, seq, {}));
  }
}

}  // namespace
}  // namespace protocolengine
