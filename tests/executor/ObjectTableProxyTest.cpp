// The object table holding a proxy, as it holds the device manager of the
// out-of-process WIA service on Windows: once the create path has released
// its pointer, only the table's marshal data keeps the remote object alive,
// and every call on the id unmarshals a proxy of its own in a worker's
// apartment. The object here lives in a multithreaded apartment and has no
// marshalling of its own, so what reaches the table is a standard proxy.
#include <gtest/gtest.h>

#if defined(_WIN32)

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "remoting/COMObjectTable.h"

using namespace dromel;

namespace {

constexpr int kRounds = 50;
constexpr auto kBound = std::chrono::seconds(30);

bool InMultithreadedApartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MTA;
}

// A class factory (its proxy ships with COM) that counts the calls it gets
// from its own apartment and notes its end.
class RemoteFactory final : public IClassFactory {
 public:
  explicit RemoteFactory(std::atomic<bool>& destroyed) : destroyed_(destroyed) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  // Answers a failure of its own, which the proxy carries back unchanged.
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** out) override {
    if (out) *out = nullptr;
    if (InMultithreadedApartment()) ++callsAtHome;
    else ++callsElsewhere;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

  std::atomic<int> callsAtHome{0};
  std::atomic<int> callsElsewhere{0};

 private:
  ~RemoteFactory() { destroyed_ = true; }
  std::atomic<ULONG> refs_{1};
  std::atomic<bool>& destroyed_;
};

class SingleThreadedApartment {
 public:
  SingleThreadedApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~SingleThreadedApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  SingleThreadedApartment(const SingleThreadedApartment&) = delete;
  SingleThreadedApartment& operator=(const SingleThreadedApartment&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

// Keeps the object's apartment open on a thread of its own until the test
// is done with it; calls into a multithreaded apartment need no message loop.
class RemoteObjectHome {
 public:
  RemoteObjectHome() {
    thread_ = std::thread([this] {
      const HRESULT entered = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      IStream* handoff = nullptr;
      HRESULT hr = entered;
      if (SUCCEEDED(hr)) {
        object_ = new RemoteFactory(destroyed);
        hr = CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, object_, &handoff);
        object_->Release();  // from here on the apartment's stub holds it
      }
      handoff_.set_value({hr, handoff});
      leave_.get_future().wait_for(kBound);
      if (SUCCEEDED(entered)) CoUninitialize();
    });
  }
  ~RemoteObjectHome() {
    leave_.set_value();
    thread_.join();
  }
  RemoteObjectHome(const RemoteObjectHome&) = delete;
  RemoteObjectHome& operator=(const RemoteObjectHome&) = delete;

  // The object marshalled for another apartment of this process.
  std::pair<HRESULT, IStream*> Handoff() {
    auto future = handoff_.get_future();
    if (future.wait_for(kBound) != std::future_status::ready) return {E_FAIL, nullptr};
    return future.get();
  }
  // Read only after Handoff: the object itself, for its counters and to
  // tell it from a proxy. Valid while `destroyed` is false.
  RemoteFactory* Object() const { return object_; }

  std::atomic<bool> destroyed{false};

 private:
  RemoteFactory* object_ = nullptr;
  std::promise<std::pair<HRESULT, IStream*>> handoff_;
  std::promise<void> leave_;
  std::thread thread_;
};

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool WaitUntil(const std::atomic<bool>& flag) {
  const auto end = std::chrono::steady_clock::now() + kBound;
  while (!flag && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return flag;
}

TEST(COMObjectTableProxy, TableDataOfAProxyKeepsTheRemoteObjectUntilItsIdIsReleased) {
  RemoteObjectHome home;
  SingleThreadedApartment creator;  // the create path's request worker
  ASSERT_EQ(creator.Result(), S_OK);
  const auto [handed, handoff] = home.Handoff();
  ASSERT_EQ(handed, S_OK);
  IClassFactory* proxy = nullptr;
  ASSERT_EQ(CoGetInterfaceAndReleaseStream(handoff, IID_IClassFactory, reinterpret_cast<void**>(&proxy)), S_OK);
  RemoteFactory* const object = home.Object();
  ASSERT_NE(static_cast<void*>(proxy), static_cast<void*>(object)) << "the creator must hold a proxy";

  IStream* stream = nullptr;
  ASSERT_EQ(MarshalInterfaceToStream(IID_IClassFactory, &stream, proxy), S_OK);
  const LONG id = RegisterCOMObject(stream);
  proxy->Release();  // the create path lets go; only the table's data is left
  EXPECT_FALSE(home.destroyed);

  // The two request workers, each in its own apartment, call through a
  // proxy of their own on every round.
  std::atomic<int> proxiesCalled{0};
  std::atomic<HRESULT> failure{S_OK};
  auto worker = [&] {
    SingleThreadedApartment apartment;
    if (FAILED(apartment.Result())) return failure.store(apartment.Result());
    for (int round = 0; round < kRounds; ++round) {
      StreamRef found;
      if (!FindCOMObject(id, found)) return failure.store(E_FAIL);
      IClassFactory* target = nullptr;
      HRESULT hr = UnmarshalInterfaceFromStream(IID_IClassFactory, found.get(), &target);
      if (FAILED(hr)) return failure.store(hr);
      if (static_cast<void*>(target) != static_cast<void*>(object)) ++proxiesCalled;
      IUnknown* made = nullptr;
      hr = target->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&made));
      target->Release();
      if (made) made->Release();
      if (hr != CLASS_E_CLASSNOTAVAILABLE) return failure.store(FAILED(hr) ? hr : E_UNEXPECTED);
    }
  };
  std::thread first(worker);
  std::thread second(worker);
  first.join();
  second.join();

  EXPECT_EQ(failure.load(), S_OK);
  EXPECT_EQ(proxiesCalled.load(), 2 * kRounds) << "every call goes through a proxy";
  ASSERT_FALSE(home.destroyed) << "the marshal data alone keeps the object";
  EXPECT_EQ(object->callsAtHome.load(), 2 * kRounds);
  EXPECT_EQ(object->callsElsewhere.load(), 0);

  ReleaseCOMObject(id);
  // Wine asks the server for one reference when it marshals a proxy
  // table-strong but writes none into the data, so releasing the data gives
  // nothing back there (its Global Interface Table marshals the same way):
  // the object then goes only with its apartment.
  if (RunningUnderWine()) return;
  EXPECT_TRUE(WaitUntil(home.destroyed)) << "releasing the id gives back the object";
}

}  // namespace

#else

TEST(COMObjectTableProxy, TableDataOfAProxyKeepsTheRemoteObjectUntilItsIdIsReleased) {
  GTEST_SKIP() << "this platform's COM hands every apartment the object itself; only Windows COM makes proxies";
}

#endif
