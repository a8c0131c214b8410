// The banded-data callback proxy: order, one request at a time, the queue's
// bound, the end Event, its lifetime and a channel that closes.
#include <atomic>

#include "ProxyFixture.h"
#include "handlers/QorWiaDataCallback.h"
#include "handlers/QorWiaTransferCallback.h"

using namespace dromel;
using namespace callbacktest;

namespace {

LONG MessageOf(const Request& request) { return GetParamValue<in_param<long>>(Decode(request), 2); }
LONG PercentOf(const Request& request) { return GetParamValue<in_param<long>>(Decode(request), 4); }

// Each request goes out only after the host answered the one before, and
// the end Event is set when the termination request is taken from the
// queue, before the host has it.
TEST_F(ProxyTest, BandedRequestsGoOutInOrderOneAtATime) {
  Held<QorWiaDataCallback> proxy(QorWiaDataCallback::Create(0));
  UnholdOnExit unhold{host_};
  proxy->SetRemoteId(5);
  host_.Hold();
  const LONG messages[] = {IT_MSG_DATA_HEADER, IT_MSG_DATA, IT_MSG_DATA, IT_MSG_TERMINATION};
  for (LONG message : messages) {
    EXPECT_FALSE(proxy->EndQueued());
    EXPECT_EQ(proxy->BandedDataCallback(message, 0, 0, 0, 0, 0, 0, nullptr), S_OK) << "answered before it is sent";
  }
  EXPECT_TRUE(proxy->EndQueued());
  for (std::size_t sent = 1; sent <= 3; ++sent) {
    ASSERT_TRUE(host_.WaitForRequests(sent));
    EXPECT_EQ(host_.Requests().size(), sent) << "the next one waits for the answer";
    EXPECT_FALSE(proxy->EndEvent().Wait(0));
    host_.LetGo();
  }
  EXPECT_TRUE(proxy->EndEvent().Wait(5000)) << "set once the termination request is taken";
  ASSERT_TRUE(host_.WaitForRequests(4));
  host_.LetGo();
  const auto requests = host_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(MessageOf(requests[i]), messages[i]);
    EXPECT_EQ(requests[i].objectId, 5u);
  }
}

// One request in flight and 64 waiting: the next callback waits until the
// sending thread has taken one.
TEST_F(ProxyTest, SixtyFourQueuedRequestsHoldBackTheNextCallback) {
  Held<QorWiaDataCallback> proxy(QorWiaDataCallback::Create(0));
  UnholdOnExit unhold{host_};
  host_.Hold();
  EXPECT_EQ(proxy->BandedDataCallback(IT_MSG_DATA, 0, 0, 0, 0, 0, 0, nullptr), S_OK);
  ASSERT_TRUE(host_.WaitForRequests(1));
  for (LONG i = 1; i <= 64; ++i)
    EXPECT_EQ(Bounded([&] { return proxy->BandedDataCallback(IT_MSG_DATA, 0, i, 0, 0, 0, 0, nullptr); }), S_OK);

  std::atomic<bool> returned{false};
  std::thread blocked([&] {
    proxy->BandedDataCallback(IT_MSG_DATA, 0, 65, 0, 0, 0, 0, nullptr);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned) << "a 65th waiting request";
  host_.LetGo();
  ASSERT_TRUE(host_.WaitForRequests(2));
  const auto end = std::chrono::steady_clock::now() + kBound;
  while (!returned && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(returned) << "a slot came free when the sending thread took one";
  host_.Unhold();
  blocked.join();
  ASSERT_TRUE(host_.WaitForRequests(66));
  const auto requests = host_.Requests();
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(PercentOf(requests[i]), static_cast<LONG>(i));
}

// The last release sends everything still queued before the proxy is gone.
TEST_F(ProxyTest, LastReleaseSendsEverythingQueued) {
  QorWiaDataCallback* proxy = QorWiaDataCallback::Create(0);
  host_.Hold();
  for (LONG i = 0; i < 5; ++i) proxy->BandedDataCallback(IT_MSG_DATA, 0, i, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(host_.WaitForRequests(1));
  std::thread releasing([proxy] { proxy->Release(); });
  host_.Unhold();
  releasing.join();
  EXPECT_EQ(host_.Requests().size(), 5u) << "all sent before the release returned";
}

// A host that fails a banded-data request does not stop the transfer.
TEST_F(ProxyTest, HostFailureDoesNotStopTheTransfer) {
  host_.SetStatus([](const Request&, std::size_t index) { return index == 1 ? 0x80004005u : 0u; });
  {
    Held<QorWiaDataCallback> proxy(QorWiaDataCallback::Create(0));
    for (LONG i = 0; i < 4; ++i) EXPECT_EQ(proxy->BandedDataCallback(IT_MSG_DATA, 0, i, 0, 0, 0, 0, nullptr), S_OK);
    ASSERT_TRUE(host_.WaitForAnswered(4));
    EXPECT_EQ(proxy->BandedDataCallback(IT_MSG_TERMINATION, 0, 100, 0, 0, 0, 0, nullptr), S_OK);
    Bounded([&] { proxy->WaitForEnd(); });
  }
  EXPECT_EQ(host_.Requests().size(), 5u);
}

// Without a termination message nothing will set the end Event: the wait
// ends at once.
TEST_F(ProxyTest, WaitForEndWithoutTerminationReturnsAtOnce) {
  Held<QorWiaDataCallback> proxy(QorWiaDataCallback::Create(0));
  proxy->BandedDataCallback(IT_MSG_DATA, 0, 10, 0, 0, 0, 0, nullptr);
  EXPECT_FALSE(proxy->EndQueued());
  Bounded([&] { proxy->WaitForEnd(); });
}

// A request the channel could not carry fails every later callback; what
// was queued behind it is dropped, and the end Event is set all the same.
TEST_F(ProxyTest, UndeliveredRequestStopsTheBandedTransfer) {
  Held<QorWiaDataCallback> proxy(QorWiaDataCallback::Create(0));
  UnholdOnExit unhold{host_};
  host_.Hold();
  proxy->BandedDataCallback(IT_MSG_DATA, 0, 1, 0, 0, 0, 0, nullptr);
  proxy->BandedDataCallback(IT_MSG_DATA, 0, 2, 0, 0, 0, 0, nullptr);
  proxy->BandedDataCallback(IT_MSG_TERMINATION, 0, 100, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(host_.WaitForRequests(1));
  WIAProtocol::GetInstance()->OnDisconnected();
  Bounded([&] { proxy->WaitForEnd(); });
  // The termination was taken after the first request had failed.
  EXPECT_EQ(proxy->BandedDataCallback(IT_MSG_DATA, 0, 3, 0, 0, 0, 0, nullptr), RPC_E_DISCONNECTED);
  EXPECT_EQ(proxy->BandedDataCallback(IT_MSG_TERMINATION, 0, 100, 0, 0, 0, 0, nullptr), RPC_E_DISCONNECTED);
  EXPECT_EQ(host_.Requests().size(), 1u) << "nothing sent after the failure";
  WIAProtocol::GetInstance()->OnConnected();
}

// QueryInterface, AddRef and Release of both proxies.
template <class Proxy>
void CheckReferenceRules(const IID& own, const IID& other) {
  Proxy* proxy = Proxy::Create(0);
  EXPECT_EQ(proxy->AddRef(), 2u);
  EXPECT_EQ(proxy->Release(), 1u);
  const struct Case {
    const IID* iid;
    HRESULT hr;
  } cases[] = {{&IID_IUnknown, S_OK}, {&own, S_OK}, {&other, E_NOINTERFACE}, {&IID_IStream, E_NOINTERFACE}};
  for (const Case& c : cases) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(proxy->QueryInterface(*c.iid, &object), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(object, static_cast<void*>(static_cast<IUnknown*>(proxy)));
      EXPECT_EQ(proxy->Release(), 1u) << "the query added one reference";
    } else {
      EXPECT_EQ(object, nullptr);
      EXPECT_EQ(proxy->AddRef(), 2u) << "a refused query adds none";
      proxy->Release();
    }
  }
  EXPECT_EQ(proxy->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(proxy->Release(), 0u);
}

TEST_F(ProxyTest, ReferenceRulesOfBothProxies) {
  CheckReferenceRules<QorWiaDataCallback>(IID_IWiaDataCallback, IID_IWiaTransferCallback);
  CheckReferenceRules<QorWiaTransferCallback>(IID_IWiaTransferCallback, IID_IWiaDataCallback);
  // A proxy built with the count at 0 and never taken by anyone goes with
  // the release of the one reference its handler took.
  auto* untaken = new QorWiaDataCallback(0);
  EXPECT_EQ(untaken->AddRef(), 1u);
  EXPECT_EQ(untaken->Release(), 0u);
  EXPECT_TRUE(host_.Requests().empty());
}

}  // namespace
