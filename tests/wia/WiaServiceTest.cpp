// The service as COM activation reaches it: both managers as local servers,
// an empty device set, the live counters, and injected faults.
#include <gtest/gtest.h>

#include "WiaTestSupport.h"

namespace wiatest {
namespace {

using WiaService = ServiceTest;

// Runs the same life cycle for both rows of Managers(): create, enumerate, release. The manager
// goes before its enumerator, so the last checks show that the enumerator can outlive the object
// that made it.
TEST_F(WiaService, ActivatesBothManagersAsLocalServers) {
  ASSERT_TRUE(Service::SetDevices("none"));
  for (int i = 0; i < kManagers; ++i) {
    const Manager& m = Managers()[i];
    SCOPED_TRACE(m.name);
    IUnknown* manager = nullptr;
    ASSERT_EQ(CreateManager(m, &manager), S_OK);
    // Live objects are counted by kind and creations by class. The second pass therefore expects 1
    // again, although the first pass has already created a manager of the other class.
    EXPECT_EQ(Service::LiveObjects(m.kind), 1);
    EXPECT_EQ(Service::Creations(m.clsid), 1);

    IEnumWIA_DEV_INFO* devices = nullptr;
    ASSERT_EQ(m.enumerate(manager, WIA_DEVINFO_ENUM_LOCAL, &devices), S_OK);
    ASSERT_NE(devices, nullptr);
    // The 99 here and in `fetched` below are markers. They differ from the expected zero, so a
    // call that leaves its out parameter unwritten fails the check.
    ULONG count = 99;
    EXPECT_EQ(devices->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    IWiaPropertyStorage* device = nullptr;
    ULONG fetched = 99;
    EXPECT_EQ(devices->Next(1, &device, &fetched), S_FALSE) << "no device is attached";
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(devices->Reset(), S_OK);
    EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoEnumerator), 1);

    manager->Release();
    EXPECT_EQ(Service::LiveObjects(m.kind), 0);
    EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoEnumerator), 1) << "the enumerator holds no manager";
    devices->Release();
    EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoEnumerator), 0);
  }
}

// Tries both ways of not being served: the wrong activation context while the service runs, then
// the right context after it has stopped.
TEST_F(WiaService, ServesOnlyLocalServerRequestsWhileRunning) {
  for (int i = 0; i < kManagers; ++i) {
    const Manager& m = Managers()[i];
    SCOPED_TRACE(m.name);
    IUnknown* manager = nullptr;
    // The test asks for a failure without naming the code, and checks separately that the out
    // pointer stays null.
    EXPECT_TRUE(FAILED(CoCreateInstance(m.clsid, nullptr, CLSCTX_INPROC_SERVER, m.iid,
                                        reinterpret_cast<void**>(&manager))));
    EXPECT_EQ(manager, nullptr);
  }
  Service::Stop();
  EXPECT_FALSE(Service::Running());
#if !defined(_WIN32)
  // Under Windows a request made without the service running may reach
  // another process's service, or start Wine's own (SessionHost.h).
  for (int i = 0; i < kManagers; ++i) {
    const Manager& m = Managers()[i];
    SCOPED_TRACE(m.name);
    IUnknown* manager = nullptr;
    EXPECT_EQ(CreateManager(m, &manager), REGDB_E_CLASSNOTREG) << "stopped";
    EXPECT_EQ(manager, nullptr);
  }
#endif
  // Refused requests must not count as creations. Adding the two counts covers both classes in one
  // check.
  EXPECT_EQ(Service::Creations(CLSID_WiaDevMgr) + Service::Creations(CLSID_WiaDevMgr2), 0);
  // S_FALSE is a success code, so SUCCEEDED could not tell a second start from a first one. The
  // exact values are compared instead.
  EXPECT_EQ(Service::Start(), S_OK);
  EXPECT_EQ(Service::Start(), S_FALSE) << "already running";
}

// Each case injects a fault into one class, uses it up, then creates a manager of both classes to
// show that service is normal again.
TEST_F(WiaService, CreationFailsWithTheChosenResult) {
  const struct {
    // Index into Managers(). It has to be 0 or 1, because the other class is found as 1 - manager.
    int manager;
    HRESULT hr;
    int times;
  } cases[] = {
      {0, E_ACCESSDENIED, 1},
      {1, E_OUTOFMEMORY, 1},
      {0, WIA_S_NO_DEVICE_AVAILABLE, 2},
      {1, static_cast<HRESULT>(0x80070020), 3},
  };
  for (const auto& c : cases) {
    const Manager& m = Managers()[c.manager];
    const Manager& other = Managers()[1 - c.manager];
    SCOPED_TRACE(testing::Message() << m.name << " hr " << std::hex << c.hr << " times " << c.times);
    Service::FailCreation(m.clsid, c.hr, c.times);
    // Counts add up over the cases, so each case needs its own starting value. The first two cases
    // leave IWiaDevMgr at 3: one failure and two successes. The third starts from 3 and must end
    // at 3 + 2 + 1 = 6.
    const long before = Service::Creations(m.clsid);
    for (int t = 0; t < c.times; ++t) {
      IUnknown* manager = nullptr;
      EXPECT_EQ(CreateManager(m, &manager), c.hr);
      EXPECT_EQ(manager, nullptr);
    }
    EXPECT_EQ(Service::LiveObjects(m.kind), 0) << "a failed creation makes nothing";

    IUnknown* manager = nullptr;
    ASSERT_EQ(CreateManager(other, &manager), S_OK) << "the other class is not affected";
    manager->Release();
    ASSERT_EQ(CreateManager(m, &manager), S_OK) << "the fault is used up";
    manager->Release();
    // Failed attempts count as creations, and so does the one success after them. The manager of
    // the other class is counted under its own CLSID and does not appear here.
    EXPECT_EQ(Service::Creations(m.clsid), before + c.times + 1);
  }
}

TEST_F(WiaService, CreationFaultForEveryCallLastsUntilCleared) {
  Service::FailCreation(CLSID_WiaDevMgr2, E_ACCESSDENIED, testbed::wia::kEveryCall);
  IUnknown* manager = nullptr;
  // Three failures in a row tell a lasting fault from one that is used up after one or two calls.
  for (int t = 0; t < 3; ++t) EXPECT_EQ(CreateManager(Managers()[1], &manager), E_ACCESSDENIED);
  Service::ClearFaults();
  ASSERT_EQ(CreateManager(Managers()[1], &manager), S_OK);
  manager->Release();
}

TEST_F(WiaService, MethodFailsWithTheChosenResult) {
  ASSERT_TRUE(Service::SetDevices("none"));
  for (int i = 0; i < kManagers; ++i) {
    const Manager& m = Managers()[i];
    SCOPED_TRACE(m.name);
    IUnknown* manager = nullptr;
    ASSERT_EQ(CreateManager(m, &manager), S_OK);
    // Read as starting values because the Next counter is shared by both managers: the second pass
    // begins with the two calls of the first already counted.
    const long enumCalls = Service::Calls(m.enumMethod);
    const long nextCalls = Service::Calls("IEnumWIA_DEV_INFO::Next");

    Service::FailMethod(m.enumMethod, WIA_ERROR_OFFLINE, 1);
    IEnumWIA_DEV_INFO* devices = nullptr;
    EXPECT_EQ(m.enumerate(manager, WIA_DEVINFO_ENUM_LOCAL, &devices), WIA_ERROR_OFFLINE);
    EXPECT_EQ(devices, nullptr);
    EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoEnumerator), 0);
    ASSERT_EQ(m.enumerate(manager, WIA_DEVINFO_ENUM_LOCAL, &devices), S_OK) << "the fault is used up";

    // With no devices the genuine answer is S_FALSE, so S_OK here can come from the injection
    // alone. The second call shows the genuine answer returning.
    Service::FailMethod("IEnumWIA_DEV_INFO::Next", S_OK, 1);
    IWiaPropertyStorage* device = nullptr;
    ULONG fetched = 7;
    EXPECT_EQ(devices->Next(1, &device, &fetched), S_OK) << "a success code can be injected too";
    EXPECT_EQ(devices->Next(1, &device, &fetched), S_FALSE);
    devices->Release();
    manager->Release();
    // Two calls each: one that took the injected result and one that was carried out.
    EXPECT_EQ(Service::Calls(m.enumMethod) - enumCalls, 2) << "failed calls count too";
    EXPECT_EQ(Service::Calls("IEnumWIA_DEV_INFO::Next") - nextCalls, 2);
  }
}

// A long run clears the records while it keeps its objects and faults.
TEST_F(WiaService, ClearingRecordsKeepsTheServiceItsObjectsAndItsFaults) {
  ASSERT_TRUE(Service::SetDevices("none"));
  const Manager& m = Managers()[0];
  IUnknown* manager = nullptr;
  ASSERT_EQ(CreateManager(m, &manager), S_OK);
  IEnumWIA_DEV_INFO* devices = nullptr;
  ASSERT_EQ(m.enumerate(manager, WIA_DEVINFO_ENUM_LOCAL, &devices), S_OK);
  ASSERT_GT(Service::Calls(m.enumMethod), 0);
  ASSERT_TRUE(Service::LastCall(m.enumMethod));
  // Set after the enumerator was obtained, since from here on each EnumDeviceInfo call fails until
  // ClearFaults.
  Service::FailMethod(m.enumMethod, WIA_ERROR_OFFLINE, testbed::wia::kEveryCall);
  const long live = Service::LiveObjects();

  Service::ClearRecords();
  EXPECT_EQ(Service::Calls(m.enumMethod), 0);
  EXPECT_FALSE(Service::LastCall(m.enumMethod));
  EXPECT_TRUE(Service::DialogsShown().empty());
  EXPECT_TRUE(Service::TransferLog().empty());
  EXPECT_TRUE(Service::Running());
  // Compared with the total taken before clearing, so the check does not depend on how many
  // objects the calls above made.
  EXPECT_EQ(Service::LiveObjects(), live) << "the objects the caller holds are still counted";
  IEnumWIA_DEV_INFO* again = nullptr;
  EXPECT_EQ(m.enumerate(manager, WIA_DEVINFO_ENUM_LOCAL, &again), WIA_ERROR_OFFLINE) << "the fault stays";
  Service::ClearFaults();
  devices->Release();
  manager->Release();
  EXPECT_EQ(Service::LiveObjects(), 0);
}

TEST_F(WiaService, EventRegistrationsAreNotCarriedOut) {
  IWiaDevMgr* v1 = nullptr;
  ASSERT_EQ(CreateManager(Managers()[0], reinterpret_cast<IUnknown**>(&v1)), S_OK);
  IWiaDevMgr2* v2 = nullptr;
  ASSERT_EQ(CreateManager(Managers()[1], reinterpret_cast<IUnknown**>(&v2)), S_OK);
  // A marker that is not null and carries no reference of its own. The call must overwrite it with
  // null, and losing the value leaks nothing because v1 still holds the manager.
  IUnknown* event = reinterpret_cast<IUnknown*>(v1);
  EXPECT_EQ(v1->RegisterEventCallbackInterface(0, nullptr, nullptr, nullptr, &event), E_NOTIMPL);
  EXPECT_EQ(event, nullptr);
  Service::FailMethod("IWiaDevMgr::AddDeviceDlg", S_FALSE, 1);
  EXPECT_EQ(v1->AddDeviceDlg(nullptr, 0), S_FALSE) << "an answer can be injected where nothing is carried out";
  EXPECT_EQ(v1->AddDeviceDlg(nullptr, 0), E_NOTIMPL);
  event = reinterpret_cast<IUnknown*>(v2);
  EXPECT_EQ(v2->RegisterEventCallbackInterface(0, nullptr, nullptr, nullptr, &event), E_NOTIMPL);
  EXPECT_EQ(event, nullptr);
  v2->Release();
  v1->Release();
}

TEST_F(WiaService, ClassObjectOfTheInprocessServer) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(Service::GetClassObject(CLSID_WiaDevMgr2, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IWiaDevMgr2* manager = nullptr;
  // In COM a non-null outer object asks for aggregation. The factory's own pointer serves as one,
  // since the request is refused.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IWiaDevMgr2,
                                    reinterpret_cast<void**>(&manager)),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWiaDevMgr2, reinterpret_cast<void**>(&manager)), S_OK);
  IWiaDevMgr* wrong = nullptr;
  // The two manager versions are separate objects: one created as IWiaDevMgr2 does not also answer
  // for IWiaDevMgr.
  EXPECT_EQ(manager->QueryInterface(IID_IWiaDevMgr, reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  manager->Release();
  factory->Release();

  const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(Service::GetClassObject(other, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  // `factory` still held the address of the released class object before this call, so null here
  // proves that the failing call cleared it.
  EXPECT_EQ(factory, nullptr);
}

}  // namespace
}  // namespace wiatest
