// The driver's object table with the testbed's device managers, as the
// executor and the handlers use it, in one process: both managers
// marshalled into a registered stream, unmarshalled and called again and
// again from two threads in apartments of their own at once, and released
// only when the id is. Runs on the real COM under Wine as on our own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "remoting/COMObjectTable.h"
#include "wia/WiaTestSupport.h"

namespace executortest {
namespace {

using namespace wiatest;
using dromel::StreamRef;

constexpr int kRounds = 50;

using ObjectTableWithWia = ServiceTest;

TEST_F(ObjectTableWithWia, TwoApartmentsCallOneIdUntilItIsReleased) {
  for (int i = 0; i < kManagers; ++i) {
    const Manager& m = Managers()[i];
    SCOPED_TRACE(m.name);
    IUnknown* manager = nullptr;
    ASSERT_EQ(CreateManager(m, &manager), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(dromel::MarshalInterfaceToStream(m.iid, &stream, manager), S_OK);
    manager->Release();
    const LONG id = dromel::RegisterCOMObject(stream);
    EXPECT_EQ(Service::LiveObjects(m.kind), 1) << "the marshal data holds the manager";

    std::atomic<int> calls{0};
    std::atomic<HRESULT> failure{S_OK};
    auto worker = [&] {
      Apartment apartment;
      if (FAILED(apartment.Result())) return failure.store(apartment.Result());
      for (int round = 0; round < kRounds; ++round) {
        StreamRef found;
        if (!dromel::FindCOMObject(id, found)) return failure.store(E_HANDLE);
        IUnknown* target = nullptr;
        HRESULT hr = dromel::UnmarshalInterfaceFromStream(m.iid, found.get(), &target);
        if (FAILED(hr)) return failure.store(hr);
        IEnumWIA_DEV_INFO* devices = nullptr;
        hr = m.enumerate(target, WIA_DEVINFO_ENUM_LOCAL, &devices);
        target->Release();
        if (FAILED(hr)) return failure.store(hr);
        devices->Release();
        ++calls;
      }
    };
    std::thread first(worker);
    std::thread second(worker);
    first.join();
    second.join();
    EXPECT_EQ(failure.load(), S_OK);
    EXPECT_EQ(calls.load(), 2 * kRounds) << "every call on the id unmarshals, from either apartment";
    EXPECT_EQ(Service::LiveObjects(m.kind), 1) << "no call released what the id holds";

    {
      StreamRef found;
      ASSERT_TRUE(dromel::FindCOMObject(id, found));
      ULARGE_INTEGER position{};
      LARGE_INTEGER zero{};
      ASSERT_EQ(found.get()->Seek(zero, STREAM_SEEK_CUR, &position), S_OK);
      EXPECT_EQ(position.QuadPart, 0u) << "the table's stream is never moved";
    }

    dromel::ReleaseCOMObject(id);
    EXPECT_EQ(Service::LiveObjects(m.kind), 0) << "releasing the id gives back what marshalling took";
    StreamRef gone;
    EXPECT_FALSE(dromel::FindCOMObject(id, gone));
  }
}

}  // namespace
}  // namespace executortest
