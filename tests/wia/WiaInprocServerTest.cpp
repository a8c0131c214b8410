// The in-process server form: our COM runtime, pointed at the registry file
// the build generates, loads the server library and asks its
// DllGetClassObject for either manager; the library reads the settings
// file QOR_WIA_SETTINGS names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "WiaTestSupport.h"

namespace wiatest {
namespace {

TEST(WiaInprocServer, RegistryFileLeadsToTheServer) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows COM finds in-process servers through its registry; the tests register at run time";
#else
  ASSERT_EQ(setenv("QOR_COM_REGISTRY", QOR_WIA_COM_REGISTRY, 1), 0);
  const std::string settings = testing::TempDir() + "wia-inproc-settings.txt";
  FILE* file = std::fopen(settings.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("# two scanners\ndevices=feeder:3, flatbed\n", file);
  std::fclose(file);
  ASSERT_EQ(setenv("QOR_WIA_SETTINGS", settings.c_str(), 1), 0);
  Apartment apartment;
  ASSERT_EQ(apartment.Result(), S_OK);
  ASSERT_FALSE(Service::Running());
  for (int i = 0; i < kManagers; ++i) {
    const Manager& m = Managers()[i];
    SCOPED_TRACE(m.name);
    IUnknown* manager = nullptr;
    ASSERT_EQ(CoCreateInstance(m.clsid, nullptr, CLSCTX_INPROC_SERVER, m.iid, reinterpret_cast<void**>(&manager)),
              S_OK);
    IEnumWIA_DEV_INFO* devices = nullptr;
    ASSERT_EQ(m.enumerate(manager, WIA_DEVINFO_ENUM_LOCAL, &devices), S_OK);
    ULONG count = 99;
    EXPECT_EQ(devices->GetCount(&count), S_OK);
    EXPECT_EQ(count, 2u) << "the device set of the settings file";
    devices->Release();
    EXPECT_EQ(Service::LiveObjects(), 0) << "the server library carries its own copy of the service";
    manager->Release();
  }
  std::remove(settings.c_str());
#endif
}

}  // namespace
}  // namespace wiatest
