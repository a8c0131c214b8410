// The objects are called from several threads at once, as the driver's
// request workers do: property reads and writes on one item, enumerations
// sharing one enumerator, dialogs and device creation, all at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "WiaTestSupport.h"

namespace wiatest {
namespace {

using WiaConcurrency = ServiceTest;
constexpr int kRounds = 200;

TEST_F(WiaConcurrency, OneItemAndOneEnumeratorFromFourThreads) {
  ASSERT_TRUE(Service::SetDevices("flatbed,feeder:2,camera"));
  Ref<IWiaItem2> root;
  ASSERT_EQ(CreateRoot2(1, root.put()), S_OK);
  Bstr name(Ole("0001\\Root\\Feeder"));
  Ref<IWiaItem2> feeder;
  ASSERT_EQ(root->FindItemByName(0, name.get(), feeder.put()), S_OK);
  Ref<IWiaPropertyStorage> storage;
  ASSERT_EQ(feeder->QueryInterface(IID_IWiaPropertyStorage, storage.put_void()), S_OK);
  Ref<IEnumWiaItem2> children;
  ASSERT_EQ(root->EnumChildItems(nullptr, children.put()), S_OK);

  std::atomic<int> failures{0};
  std::atomic<int> fetched{0};
  auto writer = [&] {
    const LONG resolutions[] = {100, 300};
    for (int round = 0; round < kRounds; ++round) {
      PROPSPEC spec = ById(WIA_IPS_XRES);
      PROPVARIANT value;
      PropVariantInit(&value);
      value.vt = VT_I4;
      value.lVal = resolutions[round % 2];
      if (storage->WriteMultiple(1, &spec, &value, 2) != S_OK) ++failures;
    }
  };
  auto reader = [&] {
    for (int round = 0; round < kRounds; ++round) {
      PROPSPEC specs[] = {ById(WIA_IPS_XRES), ById(WIA_IPS_XEXTENT)};
      PROPVARIANT values[2];
      if (storage->ReadMultiple(2, specs, values) != S_OK) ++failures;
      // A write is whole: the extent always fits its resolution's bed.
      if (values[1].lVal != 85 * values[0].lVal / 10) ++failures;
      for (PROPVARIANT& v : values) PropVariantClear(&v);
    }
  };
  auto enumerator = [&] {
    for (int round = 0; round < kRounds; ++round) {
      Ref<IWiaItem2> child;
      if (children->Next(1, child.put(), nullptr) == S_OK) ++fetched;
      if (round % 10 == 0) children->Reset();
    }
  };
  auto creator = [&] {
    Apartment apartment;  // to reach the manager through activation
    for (int round = 0; round < kRounds / 4; ++round) {
      Ref<IWiaItem> other;
      if (CreateRoot(round % 3, other.put()) != S_OK) {
        ++failures;
        continue;
      }
      Ref<IEnumWiaItem> items;
      if (other->EnumChildItems(items.put()) != S_OK) ++failures;
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(writer);
  threads.emplace_back(reader);
  threads.emplace_back(enumerator);
  threads.emplace_back(enumerator);
  threads.emplace_back(creator);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(fetched.load(), 0);
  EXPECT_EQ(Service::LiveObjects(ObjectKind::Device), 0);
  EXPECT_EQ(Service::LiveObjects(ObjectKind::Item2), 1);
}

}  // namespace
}  // namespace wiatest
