// The bytes of the three host-bound requests of the callback proxies, as
// they reach the host.
#include "ProxyFixture.h"
#include "handlers/QorWiaDataCallback.h"
#include "handlers/QorWiaTransferCallback.h"

using namespace dromel;
using namespace callbacktest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Callers let their proxy go out of scope first, since its last release sends what is queued. If
// nothing arrived, an empty Request is returned, so the caller's comparisons fail instead of
// reading from an empty vector.
Request OnlyRequest(FakeHost& host) {
  EXPECT_TRUE(host.WaitForRequests(1));
  const auto requests = host.Requests();
  EXPECT_EQ(requests.size(), 1u);
  return requests.empty() ? Request{} : requests.front();
}

TEST_F(ProxyTest, BandedDataTermination) {
  {
    Held<QorWiaDataCallback> proxy(QorWiaDataCallback::Create(3));
    // The request must carry this id, not the 3 passed to Create.
    proxy->SetRemoteId(7);
    EXPECT_EQ(proxy->BandedDataCallback(IT_MSG_TERMINATION, 0, 100, 0, 0, 0, 0, nullptr), S_OK);
  }
  const Request request = OnlyRequest(host_);
  EXPECT_EQ(request.objectId, 7u);
  EXPECT_EQ(request.method, 81u);
  // Comparing the complete sequence also catches a changed order, width or number of parameters,
  // which decoding with the driver's own reader could hide.
  EXPECT_EQ(request.bytes, (Bytes{0x08, 0x51, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00,
                                  0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x64, 0x00, 0x00, 0x00, 0x02, 0x00,
                                  0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                  0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00}));
}

// The data array takes lLength bytes of WIA's buffer, and none for a length
// that is not positive or a missing buffer.
TEST_F(ProxyTest, BandedDataCarriesLengthBytesOfTheBuffer) {
  BYTE buffer[] = {1, 2, 3, 4, 5};
  // With the five-byte buffer, a length of 3 must give 1, 2, 3. The last row has a positive length
  // but no buffer, so it must give no data.
  const struct Case {
    LONG length;
    BYTE* buffer;
    Bytes data;
  } cases[] = {{3, buffer, {1, 2, 3}}, {0, buffer, {}}, {-4, buffer, {}}, {4, nullptr, {}}};
  {
    Held<QorWiaDataCallback> proxy(QorWiaDataCallback::Create(0));
    for (const Case& c : cases) EXPECT_EQ(proxy->BandedDataCallback(IT_MSG_DATA, 0, 50, 0, c.length, 0, 0, c.buffer), S_OK);
  }
  const auto requests = host_.Requests();
  // Stops here on a wrong count, because the loop uses the same index for requests and cases.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(DataOf(requests[i]), cases[i].data) << i;
    // The callback's own arguments start at index 2, which puts lLength, the fifth, at 6. A length
    // of -4 still arrives as -4 although its data is empty.
    EXPECT_EQ(GetParamValue<in_param<long>>(Decode(requests[i]), 6), cases[i].length) << "lLength as WIA passed it";
  }
}

TEST_F(ProxyTest, TransferCallbackEndOfStream) {
  {
    Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(3));
    proxy->SetRemoteId(7);
    // Message zeroes the fields it is not given, so the expected bytes do not depend on leftover
    // stack contents.
    WiaTransferParams params = Message(WIA_TRANSFER_MSG_END_OF_STREAM, 100);
    EXPECT_EQ(proxy->TransferCallback(0, &params), S_OK);
  }
  const Request request = OnlyRequest(host_);
  EXPECT_EQ(request.objectId, 7u);
  EXPECT_EQ(request.method, 93u);
  EXPECT_EQ(request.bytes, (Bytes{0x08, 0x5D, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x02,
                                  0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(ProxyTest, GetNextStreamNamesTheItem) {
  BSTR name = SysAllocString(OLESTR("AB"));
  {
    Held<QorWiaTransferCallback> proxy(QorWiaTransferCallback::Create(3));
    proxy->SetRemoteId(7);
    IStream* stream = nullptr;
    // The fake host's answer carries no data, so the stream returned here is made on the driver's
    // side.
    EXPECT_EQ(proxy->GetNextStream(0, name, nullptr, &stream), S_OK);
    ASSERT_NE(stream, nullptr);
    // The caller owns this reference and drops it before the proxy goes out of scope.
    stream->Release();
  }
  // Freed only after the proxy's last release, by which time the request naming the item has been
  // sent.
  SysFreeString(name);
  const Request request = OnlyRequest(host_);
  EXPECT_EQ(request.objectId, 7u);
  EXPECT_EQ(request.method, 92u);
  EXPECT_EQ(request.bytes, (Bytes{0x08, 0x5C, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01,
                                  0x02, 0x00, 0x00, 0x00, 0x41, 0x00, 0x42, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
}

}  // namespace
