// A manager marshalled table-strong, as the driver keeps every object it
// hands the host: two threads, each in its own apartment, unmarshal and
// call it again and again, every one of them reaching the object itself
// (no proxy to pump for), and only CoReleaseMarshalData lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WiaTestSupport.h"

namespace wiatest {
namespace {

constexpr int kRounds = 50;

void Rewind(IStream* stream) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

using WiaMarshal = ServiceTest;

TEST_F(WiaMarshal, TableStrongDataServesTwoApartmentsUntilReleased) {
  for (int i = 0; i < kManagers; ++i) {
    const Manager& m = Managers()[i];
    SCOPED_TRACE(m.name);
    IUnknown* manager = nullptr;
    ASSERT_EQ(CreateManager(m, &manager), S_OK);
    const IUnknown* const itself = manager;
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(CoMarshalInterface(stream, m.iid, manager, MSHCTX_LOCAL, nullptr, MSHLFLAGS_TABLESTRONG), S_OK);
    Rewind(stream);
    manager->Release();
    EXPECT_EQ(Service::LiveObjects(m.kind), 1) << "the marshal data holds the manager";

    std::atomic<int> calls{0};
    std::atomic<int> direct{0};
    std::atomic<HRESULT> failure{S_OK};
    auto worker = [&] {
      Apartment apartment;
      if (FAILED(apartment.Result())) return failure.store(apartment.Result());
      for (int round = 0; round < kRounds; ++round) {
        IStream* mine = nullptr;  // one seek pointer per reader
        if (HRESULT hr = stream->Clone(&mine); FAILED(hr)) return failure.store(hr);
        IUnknown* target = nullptr;
        HRESULT hr = CoUnmarshalInterface(mine, m.iid, reinterpret_cast<void**>(&target));
        mine->Release();
        if (FAILED(hr)) return failure.store(hr);
        if (target == itself) ++direct;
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
    EXPECT_EQ(calls.load(), 2 * kRounds);
    EXPECT_EQ(direct.load(), 2 * kRounds) << "every apartment gets the object itself";
    EXPECT_EQ(Service::LiveObjects(m.kind), 1) << "unmarshalling leaves table-strong data in place";
    EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoEnumerator), 0);

    Rewind(stream);
    EXPECT_EQ(CoReleaseMarshalData(stream), S_OK);
    EXPECT_EQ(Service::LiveObjects(m.kind), 0) << "releasing the data gives back the last reference";
    stream->Release();
  }
}

}  // namespace
}  // namespace wiatest
