// The in-process server form: our COM runtime, pointed at the registry file
// the build generates, loads the server library and asks its
// DllGetClassObject for either manager; the library reads the settings
// file QOR_WIA_SETTINGS names, the transfer folder and faults among them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
  const std::filesystem::path folder = testing::TempDir() + "wia-inproc-files-" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  FILE* file = std::fopen(settings.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("# two scanners\ndevices=feeder:3, flatbed\n", file);
  std::fprintf(file, "transfer-folder=%s\ntransfer-faults=unopenable-file\n", folder.string().c_str());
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

  // A file transfer of the second device's flatbed, with the fault the file names.
  IWiaDevMgr* manager = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_WiaDevMgr, nullptr, CLSCTX_INPROC_SERVER, IID_IWiaDevMgr,
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  Bstr id(DeviceId(1));
  IWiaItem* root = nullptr;
  ASSERT_EQ(manager->CreateDevice(id.get(), &root), S_OK);
  Bstr name(Ole("0001\\Root\\Flatbed"));
  IWiaItem* flatbed = nullptr;
  ASSERT_EQ(root->FindItemByName(0, name.get(), &flatbed), S_OK);
  IWiaDataTransfer* transfer = nullptr;
  ASSERT_EQ(flatbed->QueryInterface(IID_IWiaDataTransfer, reinterpret_cast<void**>(&transfer)), S_OK);
  STGMEDIUM medium{};
  medium.tymed = TYMED_FILE;
  EXPECT_EQ(transfer->idtGetData(&medium, nullptr), S_OK);
  ASSERT_NE(medium.lpszFileName, nullptr);
  const std::filesystem::path named{std::basic_string<OLECHAR>(medium.lpszFileName)};
  EXPECT_EQ(named.parent_path().parent_path(), folder) << "in the settings' folder";
  EXPECT_FALSE(std::filesystem::exists(named)) << "the settings' fault: a file that cannot be opened";
  ReleaseStgMedium(&medium);
  for (IUnknown* object : {static_cast<IUnknown*>(transfer), static_cast<IUnknown*>(flatbed),
                           static_cast<IUnknown*>(root), static_cast<IUnknown*>(manager)})
    object->Release();
  std::filesystem::remove_all(folder);
  std::remove(settings.c_str());
#endif
}

}  // namespace
}  // namespace wiatest
