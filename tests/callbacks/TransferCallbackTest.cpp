// The transfer callback proxy: the data of status requests, the streams and
// their order, the messages it answers, and a channel that closes.
#include <algorithm>
#include <atomic>

#include "ProxyFixture.h"
#include "handlers/QorWiaTransferCallback.h"

using namespace dromel;
using namespace callbacktest;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t count, std::uint8_t first) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 7);
  return bytes;
}

void WriteTo(IStream* stream, const Bytes& bytes) {
  ULONG written = 0;
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  ASSERT_EQ(written, bytes.size());
}

ULONGLONG PositionOf(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER position{};
  EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &position), S_OK);
  return position.QuadPart;
}

void SeekTo(IStream* stream, LONGLONG offset, DWORD origin) {
  LARGE_INTEGER move{};
  move.QuadPart = offset;
  ASSERT_EQ(stream->Seek(move, origin, nullptr), S_OK);
}

HRESULT Send(QorWiaTransferCallback& proxy, LONG message, LONG percent = 0) {
  WiaTransferParams params = Message(message, percent);
  return proxy.TransferCallback(0, &params);
}

IStream* NextStream(QorWiaTransferCallback& proxy) {
  IStream* stream = nullptr;
  EXPECT_EQ(proxy.GetNextStream(0, nullptr, nullptr, &stream), S_OK);
  EXPECT_NE(stream, nullptr);
  return stream;
}

std::vector<Request> TransferRequests(const FakeHost& host) {
  std::vector<Request> requests;
  for (const Request& r : host.Requests())
    if (r.method == 93) requests.push_back(r);
  return requests;
}

// Each status request carries the bytes written since the one before; an end
// of stream carries none and the next stream starts from its first byte.
TEST_F(ProxyTest, StatusRequestsCarryOnlyTheNewBytes) {
  const Bytes first = Pattern(1000, 1), more = Pattern(500, 2), page2 = Pattern(300, 3);
  {
    Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(0));
    Held<IStream> stream(NextStream(*proxy));
    WriteTo(stream.get(), first);
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 60), S_OK);
    WriteTo(stream.get(), more);
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 90), S_OK);
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 95), S_OK);
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_END_OF_STREAM, 100), S_OK);
    EXPECT_EQ(PositionOf(stream.get()), 1500u) << "the writer's position as it left it";
    Held<IStream> second(Bounded([&] { return NextStream(*proxy); }));
    WriteTo(second.get(), page2);
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 50), S_OK);
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_END_OF_TRANSFER, 100), S_OK);
    Bounded([&] { proxy->WaitForEnd(); });
  }
  const auto requests = TransferRequests(host_);
  ASSERT_EQ(requests.size(), 6u);
  const Bytes expected[] = {first, more, {}, {}, page2, {}};
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(DataOf(requests[i]), expected[i]) << i;
}

// A writer that seeks back to put its header in front: the new bytes are
// read by their offsets, the writer's position is left where it was, and
// what it rewrote after it was sent does not go again.
TEST_F(ProxyTest, WriterThatSeeksBackForItsHeader) {
  const Bytes body = Pattern(1000, 9), header = Pattern(54, 100), tail = Pattern(200, 50);
  Bytes whole = body;
  std::copy(header.begin(), header.end(), whole.begin());
  {
    Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(0));
    Held<IStream> stream(NextStream(*proxy));
    WriteTo(stream.get(), body);
    SeekTo(stream.get(), 0, STREAM_SEEK_SET);
    WriteTo(stream.get(), header);
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 80), S_OK);
    EXPECT_EQ(PositionOf(stream.get()), 54u);
    WriteTo(stream.get(), Pattern(10, 200));  // rewrites bytes already sent
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 85), S_OK);
    EXPECT_EQ(PositionOf(stream.get()), 64u);
    SeekTo(stream.get(), 0, STREAM_SEEK_END);
    WriteTo(stream.get(), tail);
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 100), S_OK);
    EXPECT_EQ(PositionOf(stream.get()), 1200u);
  }
  const auto requests = TransferRequests(host_);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(DataOf(requests[0]), whole);
  EXPECT_EQ(DataOf(requests[1]), Bytes{});
  EXPECT_EQ(DataOf(requests[2]), tail);
}

// The messages that are no data: a feeder's device status and new page go
// on without a request; anything unknown, and a missing record, answer
// S_FALSE.
TEST_F(ProxyTest, MessagesWithoutARequest) {
  const struct Case {
    LONG message;
    HRESULT hr;
  } cases[] = {{WIA_TRANSFER_MSG_DEVICE_STATUS, S_OK}, {WIA_TRANSFER_MSG_NEW_PAGE, S_OK}, {0, S_FALSE},
               {4, S_FALSE},  {7, S_FALSE}, {-1, S_FALSE}};
  {
    Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(0));
    for (const Case& c : cases) EXPECT_EQ(Send(*proxy, c.message), c.hr) << c.message;
    EXPECT_EQ(proxy->TransferCallback(0, nullptr), S_FALSE);
    EXPECT_FALSE(proxy->EndQueued());
  }
  EXPECT_TRUE(host_.Requests().empty());
}

// A status message with no stream to read (none asked for, or the host
// refused the last one) still reports its progress, without data.
TEST_F(ProxyTest, StatusWithoutAStreamCarriesNoData) {
  host_.SetStatus([](const Request& r, std::size_t) { return r.method == 92 ? 0x80004005u : 0u; });
  {
    Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(0));
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 10), S_OK);
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(proxy->GetNextStream(0, nullptr, nullptr, &stream), static_cast<HRESULT>(0x80004005u));
    EXPECT_EQ(stream, nullptr) << "a refused stream is not handed out";
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 20), S_OK);
  }
  const auto requests = TransferRequests(host_);
  ASSERT_EQ(requests.size(), 2u);
  for (const Request& r : requests) EXPECT_EQ(DataOf(r), Bytes{});
}

// A stream after the first is handed out only once the host has answered
// the previous one's end of stream; the first, and one after a stream WIA
// never ended, do not wait.
TEST_F(ProxyTest, NextStreamWaitsForThePreviousEndOfStream) {
  Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(0));
  UnholdOnExit unhold{host_};
  host_.Hold();
  std::future<IStream*> first = std::async(std::launch::async, [&] { return NextStream(*proxy); });
  ASSERT_TRUE(host_.WaitForRequests(1)) << "the first one sends at once";
  host_.LetGo();
  Held<IStream> stream(first.get());
  WriteTo(stream.get(), Pattern(10, 1));
  Send(*proxy, WIA_TRANSFER_MSG_STATUS, 50);
  Send(*proxy, WIA_TRANSFER_MSG_END_OF_STREAM, 100);

  std::atomic<bool> handedOut{false};
  std::future<IStream*> second = std::async(std::launch::async, [&] {
    IStream* s = NextStream(*proxy);
    handedOut = true;
    return s;
  });
  ASSERT_TRUE(host_.WaitForRequests(2));
  host_.LetGo();  // the status request
  ASSERT_TRUE(host_.WaitForRequests(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(host_.Requests().size(), 3u) << "no 92 before the end of stream is answered";
  EXPECT_FALSE(handedOut);
  host_.LetGo();  // the end of stream
  ASSERT_TRUE(host_.WaitForRequests(4));
  host_.LetGo();  // the second 92
  ASSERT_EQ(second.wait_for(kBound), std::future_status::ready);
  Held<IStream> secondStream(second.get());
  const auto requests = host_.Requests();
  const std::uint32_t order[] = {92, 93, 93, 92};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(requests[i].method, order[i]) << i;

  // This stream is never ended: the next one is asked for all the same,
  // and its data starts from its own first byte.
  host_.Unhold();
  WriteTo(secondStream.get(), Pattern(30, 2));
  Send(*proxy, WIA_TRANSFER_MSG_STATUS, 50);
  Held<IStream> third(Bounded([&] { return NextStream(*proxy); }));
  // The status goes from the sending thread, the 92 from this one: either
  // may reach the host first.
  ASSERT_TRUE(host_.WaitForRequests(6));
  const auto sent = host_.Requests();
  EXPECT_EQ(std::count_if(sent.begin() + 4, sent.end(), [](const auto& r) { return r.method == 92u; }), 1);
  WriteTo(third.get(), Pattern(5, 3));
  Send(*proxy, WIA_TRANSFER_MSG_STATUS, 50);
  ASSERT_TRUE(host_.WaitForRequests(7));
  EXPECT_EQ(DataOf(host_.Requests().back()), Pattern(5, 3));
}

TEST_F(ProxyTest, GetNextStreamWithoutOutPointer) {
  Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(0));
  EXPECT_EQ(proxy->GetNextStream(0, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_TRUE(host_.Requests().empty());
}

// A closed channel: GetNextStream answers the failure and hands out no
// stream, later callbacks answer it too, requests queued behind an
// undelivered one are dropped and the waits still end.
TEST_F(ProxyTest, UndeliveredRequestsStopTheDownload) {
  {
    Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(0));
    UnholdOnExit unhold{host_};
    Held<IStream> stream(NextStream(*proxy));
    host_.Hold();
    WriteTo(stream.get(), Pattern(100, 1));
    Send(*proxy, WIA_TRANSFER_MSG_STATUS, 50);
    Send(*proxy, WIA_TRANSFER_MSG_END_OF_STREAM, 100);
    Send(*proxy, WIA_TRANSFER_MSG_END_OF_TRANSFER, 100);
    ASSERT_TRUE(host_.WaitForRequests(2));
    WIAProtocol::GetInstance()->OnDisconnected();
    Bounded([&] { proxy->WaitForEnd(); });
    EXPECT_TRUE(proxy->EndOfStreamEvent().Wait(0)) << "set for the dropped end of stream";
    EXPECT_EQ(host_.Requests().size(), 2u) << "nothing after the undelivered request";
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 60), RPC_E_DISCONNECTED);
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_NEW_PAGE), RPC_E_DISCONNECTED);
    IStream* next = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(proxy->GetNextStream(0, nullptr, nullptr, &next), RPC_E_DISCONNECTED);
    EXPECT_EQ(next, nullptr);
    WIAProtocol::GetInstance()->OnConnected();
  }
  // GetNextStream itself meeting the closed channel.
  WIAProtocol::GetInstance()->OnDisconnected();
  {
    Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(0));
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(proxy->GetNextStream(0, nullptr, nullptr, &stream), RPC_E_DISCONNECTED);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 10), RPC_E_DISCONNECTED);
    EXPECT_FALSE(proxy->EndQueued());
  }
  WIAProtocol::GetInstance()->OnConnected();
  EXPECT_EQ(host_.Requests().size(), 2u);
}

// The proxy keeps the current stream alive by a reference of its own until
// it is replaced or the proxy goes, whenever WIA lets go of it.
TEST_F(ProxyTest, CurrentStreamIsHeldUntilReplacedOrTheProxyGoes) {
  IStream* first = nullptr;
  IStream* second = nullptr;
  {
    Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(0));
    first = NextStream(*proxy);
    WriteTo(first, Pattern(20, 4));
    EXPECT_EQ(first->AddRef(), 3u) << "WIA's, the proxy's and the test's";
    EXPECT_EQ(first->Release(), 2u) << "WIA is done with it, the proxy is not";
    EXPECT_EQ(Send(*proxy, WIA_TRANSFER_MSG_STATUS, 50), S_OK);
    second = NextStream(*proxy);
    EXPECT_EQ(first->Release(), 0u) << "replaced, the proxy let it go";
    EXPECT_EQ(second->AddRef(), 3u);
    EXPECT_EQ(second->Release(), 2u);
  }
  EXPECT_EQ(second->Release(), 0u) << "the proxy let it go when it went";
  const auto requests = TransferRequests(host_);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(DataOf(requests[0]), Pattern(20, 4));
}

}  // namespace
