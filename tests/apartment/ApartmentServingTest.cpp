// A request worker serves its single-threaded apartment while it blocks: an
// object that a handler made on the worker (as the callback proxies and the
// streams handed to WIA are) can be called from another apartment while the
// worker is idle on its queue, and while it waits for the host's answer to a
// request of its own inside WIA_COMDispatch.
//
// The object is the test's own class factory, marshalled with standard
// marshalling (whose proxy for IClassFactory the platform ships) on the
// worker and called from a thread of the multithreaded apartment. Natively
// the layer hands out the object itself, so there is nothing to prove.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "api/WiaApi.h"
#include "channel/WIAVirtualChannel.h"
#include "protocol/WIACommandDispatcher.h"
#include "protocol/WIAProtocol.h"
#include "support/HostPackets.h"

namespace {

#if defined(_WIN32)

using namespace std::chrono_literals;
using protocolengine::host::Bytes;
namespace host = protocolengine::host;

// Generous for Wine; every wait of the test is bounded by it.
constexpr auto kWait = 20s;

// What the test's dispatch callback is asked to do, by method number.
constexpr std::uint32_t kMakeObject = 1;            // make and marshal the object, then return
constexpr std::uint32_t kMakeObjectAndAskHost = 2;  // the same, then wait for the host inside WIA_COMDispatch
constexpr std::uint32_t kServeMessages = 3;         // serve messages until the caller is done (the test's unblocking)

// A class factory of the test's own; CreateInstance notes the thread it runs on.
class TestFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // Creates nothing; the answer tells this call from a proxy's own refusal.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** object) override {
    calledOn = GetCurrentThreadId();
    if (object) *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  static inline std::atomic<DWORD> calledOn{0};

 private:
  std::atomic<ULONG> references_{1};
};

// Shared between the test, the callback on the worker and the caller.
struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  IStream* marshalled = nullptr;  // taken by the caller
  DWORD worker = 0;
  bool askedHost = false;  // WIA_COMDispatch has returned on the worker
  std::vector<Bytes> written;
  std::atomic<bool> callerDone{false};

  template <class Pred>
  bool WaitUntil(Pred pred) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, kWait, pred);
  }
  void Update(const std::function<void()>& change) {
    {
      std::lock_guard guard(lock);
      change();
    }
    changed.notify_all();
  }
  static Shared& Instance() {
    static Shared shared;
    return shared;
  }
};

ULONG CaptureWrite(ULONG, USHORT, const void* data, USHORT length, void*, ULONG) {
  const auto* bytes = static_cast<const BYTE*>(data);
  Shared::Instance().Update([&] { Shared::Instance().written.emplace_back(bytes, bytes + length); });
  return 0;
}

void MakeObject() {
  IStream* stream = nullptr;
  auto* factory = new TestFactory;
  const HRESULT hr = CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, factory, &stream);
  factory->Release();  // the marshalled data keeps it
  Shared::Instance().Update([&] {
    Shared::Instance().marshalled = SUCCEEDED(hr) ? stream : nullptr;
    Shared::Instance().worker = GetCurrentThreadId();
  });
}

void ServeMessagesUntilTheCallerIsDone() {
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (!Shared::Instance().callerDone && std::chrono::steady_clock::now() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
}

void OnDispatch(void*, std::uint32_t sequence, std::uint32_t, std::uint32_t method, const std::uint8_t*,
                std::uint32_t, std::uint32_t tag) {
  if (method == kMakeObject || method == kMakeObjectAndAskHost) MakeObject();
  if (method == kMakeObjectAndAskHost) {
    const std::uint8_t byte = 0x5A;
    std::uint32_t status = 0, size = 0;
    std::uint8_t* reply = nullptr;
    WIA_COMDispatch(1, 93, &byte, 1, &status, &reply, &size, 0);
    if (reply) WIA_FreeMemory(reply);
    Shared::Instance().Update([] { Shared::Instance().askedHost = true; });
  }
  if (method == kServeMessages) ServeMessagesUntilTheCallerIsDone();
  WIA_COMDispatchReply(sequence, 0, nullptr, 0, tag);
}

// A dispatcher with workers of its own for this test, joined at its end.
class LocalDispatcher final : public dromel::WIACommandDispatcher {
 public:
  LocalDispatcher() = default;
  ~LocalDispatcher() = default;
};

class ApartmentServing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(WIA_AddCOMDispatchCallback(nullptr, &OnDispatch, 0), 0u); }
  void SetUp() override {
    dromel::MaxDataSize = 100;
    dromel::EngineWriteFunction = &CaptureWrite;
    dispatcher_.AddListener(&protocol_);
    protocol_.OnConnected();
  }
  void TearDown() override {
    protocol_.OnDisconnected();  // wakes the worker if it still waits for the host
    dromel::EngineWriteFunction = &dromel::DefaultEngineWrite;
  }

  void Feed(const Bytes& packet) {
    dispatcher_.OnDataReceived(channel_, packet.data(), static_cast<USHORT>(packet.size()), 0);
  }
  // A host dispatch of no data, by the method that tells the callback what to do.
  std::uint32_t SendDispatch(std::uint32_t method) {
    const std::uint32_t sequence = nextSequence_;
    nextSequence_ += 2;
    Feed(host::Begin(sequence, 7, method, 0));
    Feed(host::End(sequence));
    return sequence;
  }
  // The first packet the driver wrote with this code, and its sequence number.
  std::optional<std::uint32_t> Written(std::uint8_t code, std::optional<std::uint32_t> sequence = std::nullopt) {
    std::optional<std::uint32_t> found;
    Shared::Instance().WaitUntil([&] {
      for (const auto& p : Shared::Instance().written) {
        if (p.size() < 5 || p[0] != code) continue;
        const std::uint32_t seq = p[1] | p[2] << 8 | p[3] << 16 | static_cast<std::uint32_t>(p[4]) << 24;
        if (!sequence || seq == *sequence) found = seq;
      }
      return found.has_value();
    });
    return found;
  }

  // Calls the object from the multithreaded apartment; true when the call
  // and the release of the proxy completed in time, on the object's worker.
  bool CallFromAnotherApartment() {
    Shared& shared = Shared::Instance();
    EXPECT_TRUE(shared.WaitUntil([&] { return shared.marshalled != nullptr; })) << "the object was not made";
    IStream* stream = std::exchange(shared.marshalled, nullptr);
    if (!stream) return false;
    TestFactory::calledOn = 0;
    shared.callerDone = false;
    // Shared with the caller, which may outlive this function when it hangs.
    auto called = std::make_shared<std::promise<HRESULT>>();
    auto result = called->get_future();
    caller_ = std::thread([stream, called, &shared] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      IClassFactory* proxy = nullptr;
      HRESULT hr = CoGetInterfaceAndReleaseStream(stream, IID_IClassFactory, reinterpret_cast<void**>(&proxy));
      if (SUCCEEDED(hr)) {
        IUnknown* created = nullptr;
        hr = proxy->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&created));
        if (created) created->Release();
        proxy->Release();
      }
      CoUninitialize();
      shared.callerDone = true;
      called->set_value(hr);
    });
    const bool completed = result.wait_for(kWait) == std::future_status::ready;
    EXPECT_TRUE(completed) << "the call waited for the worker";
    if (!completed) return false;
    EXPECT_EQ(result.get(), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(TestFactory::calledOn.load(), shared.worker) << "the object ran on its worker, through a proxy";
    return true;
  }
  // Whatever happened, the caller must finish before the test does: a
  // worker that does not serve its apartment while it blocks is made to.
  void JoinCaller() {
    if (!caller_.joinable()) return;
    if (!Shared::Instance().callerDone) {
      const std::uint32_t sequence = SendDispatch(kServeMessages);
      Written(kReplyBeginCode, sequence);
    }
    if (Shared::Instance().callerDone)
      caller_.join();
    else
      caller_.detach();  // reported already; the process ends soon
  }

  static constexpr std::uint8_t kReplyBeginCode = 11;
  static constexpr std::uint8_t kDispatchBeginCode = 8;

  LocalDispatcher dispatcher_;
  dromel::WIAProtocol& protocol_ = *dromel::WIAProtocol::GetInstance();
  dromel::ITORVEVirtualChannel* channel_ = dromel::WIAVirtualChannel::GetInstance();
  std::thread caller_;
  std::uint32_t nextSequence_ = 0x100;
};

TEST_F(ApartmentServing, WorkerIdleOnItsQueueServesCallsIntoItsObjects) {
  const std::uint32_t sequence = SendDispatch(kMakeObject);
  ASSERT_TRUE(Written(kReplyBeginCode, sequence)) << "the worker went back to its queue";
  EXPECT_TRUE(CallFromAnotherApartment());
  JoinCaller();
}

TEST_F(ApartmentServing, WorkerWaitingForTheHostServesCallsIntoItsObjects) {
  const std::uint32_t sequence = SendDispatch(kMakeObjectAndAskHost);
  const auto request = Written(kDispatchBeginCode);
  ASSERT_TRUE(request) << "the worker asks the host";
  EXPECT_TRUE(CallFromAnotherApartment());
  {
    std::lock_guard guard(Shared::Instance().lock);
    EXPECT_FALSE(Shared::Instance().askedHost) << "the worker still waits for the host";
  }
  // The host answers; the worker leaves its wait and replies.
  Feed(host::ReplyBegin(*request, 0, 0));
  Feed(host::ReplyEnd(*request));
  EXPECT_TRUE(Written(kReplyBeginCode, sequence));
  JoinCaller();
}

#else

TEST(ApartmentServing, NeedsCallsAcrossApartments) {
  GTEST_SKIP() << "this platform layer hands every apartment the object itself: no call waits for a worker";
}

#endif

}  // namespace
