// The two device managers as the tests use them: one table row each, so
// that every behaviour is checked for both.
#pragma once

#include <gtest/gtest.h>

#include "WiaService.h"
#include "win32.h"

namespace wiatest {

using testbed::wia::ObjectKind;
using testbed::wia::Service;

struct Manager {
  const char* name;
  const CLSID& clsid;
  const IID& iid;
  ObjectKind kind;
  const char* enumMethod;
  // EnumDeviceInfo of the manager that `object` (obtained for iid) is.
  HRESULT (*enumerate)(IUnknown* object, LONG flags, IEnumWIA_DEV_INFO** devices);
};

inline const Manager* Managers() {
  static const Manager managers[] = {
      {"IWiaDevMgr", CLSID_WiaDevMgr, IID_IWiaDevMgr, ObjectKind::DeviceManager, "IWiaDevMgr::EnumDeviceInfo",
       [](IUnknown* object, LONG flags, IEnumWIA_DEV_INFO** devices) {
         return static_cast<IWiaDevMgr*>(object)->EnumDeviceInfo(flags, devices);
       }},
      {"IWiaDevMgr2", CLSID_WiaDevMgr2, IID_IWiaDevMgr2, ObjectKind::DeviceManager2, "IWiaDevMgr2::EnumDeviceInfo",
       [](IUnknown* object, LONG flags, IEnumWIA_DEV_INFO** devices) {
         return static_cast<IWiaDevMgr2*>(object)->EnumDeviceInfo(flags, devices);
       }},
  };
  return managers;
}
inline constexpr int kManagers = 2;

// A manager through local-server activation, as the driver creates it.
inline HRESULT CreateManager(const Manager& m, IUnknown** object) {
  return CoCreateInstance(m.clsid, nullptr, CLSCTX_LOCAL_SERVER, m.iid, reinterpret_cast<void**>(object));
}

// The calling thread in a single-threaded apartment for a scope.
class Apartment {
 public:
  Apartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~Apartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

// Each test in its own apartment with the service running.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(apartment_.Result(), S_OK);
    ASSERT_EQ(Service::Start(), S_OK);
  }
  void TearDown() override {
    Service::Stop();
    EXPECT_EQ(Service::LiveObjects(), 0) << "a test leaked service objects";
  }

 private:
  Apartment apartment_;
};

}  // namespace wiatest
