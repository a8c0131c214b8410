// The device set as the managers show it: the enumeration of either
// manager (its flags, its ends, Skip, Clone), the device-information
// properties with their documented ids and types, CreateDevice by id.
#include <gtest/gtest.h>

#include <vector>

#include "WiaTestSupport.h"

namespace wiatest {
namespace {

using WiaDevices = ServiceTest;

// A failed read or a value that is not a BSTR gives an empty Text, so a comparison with an
// expected id fails as an ordinary mismatch. The length comes from SysStringLen, not from a search
// for the terminator.
Text ReadText(IWiaPropertyStorage* storage, PROPID id) {
  PROPSPEC spec = ById(id);
  Variant value;
  if (storage->ReadMultiple(1, &spec, &value.v) != S_OK || value.v.vt != VT_BSTR) return Text();
  return Text(value.v.bstrVal, SysStringLen(value.v.bstrVal));
}

TEST_F(WiaDevices, EnumerationListsTheSetInOrder) {
  ASSERT_TRUE(Service::SetDevices("camera,flatbed,feeder:2"));
  // In the order of the device string above; got[d] is compared with types[d], so a change to one
  // needs the same change to the other.
  const LONG types[] = {StiDeviceTypeDigitalCamera, StiDeviceTypeScanner, StiDeviceTypeScanner};
  for (int i = 0; i < kManagers; ++i) {
    const Manager& m = Managers()[i];
    SCOPED_TRACE(m.name);
    Ref<IUnknown> manager;
    ASSERT_EQ(CreateManager(m, manager.put()), S_OK);
    for (LONG flags : {0, WIA_DEVINFO_ENUM_LOCAL, WIA_DEVINFO_ENUM_ALL}) {
      Ref<IEnumWIA_DEV_INFO> devices;
      ASSERT_EQ(m.enumerate(manager.get(), flags, devices.put()), S_OK) << flags;
      ULONG count = 0;
      ASSERT_EQ(devices->GetCount(&count), S_OK);
      EXPECT_EQ(count, 3u);
      // Room for four while the set has three, so Next has to hand over what is left and still
      // answer S_FALSE.
      IWiaPropertyStorage* got[4] = {};
      ULONG fetched = 0;
      ASSERT_EQ(devices->Next(4, got, &fetched), S_FALSE) << "fewer left than asked";
      ASSERT_EQ(fetched, 3u);
      // Counted while the three storages are held, and again after the loop has released them; a
      // storage that the enumerator or the service kept would show in the second count.
      EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoStorage), 3);
      for (ULONG d = 0; d < fetched; ++d) {
        EXPECT_EQ(ReadText(got[d], WIA_DIP_DEV_ID), DeviceId(static_cast<int>(d)));
        PROPSPEC spec = ById(WIA_DIP_DEV_TYPE);
        Variant type;
        ASSERT_EQ(got[d]->ReadMultiple(1, &spec, &type.v), S_OK);
        ASSERT_EQ(type.v.vt, VT_I4);
        // The shift drops the low word, so a change of subtype there does not fail the test.
        EXPECT_EQ(type.v.lVal >> 16, types[d]) << "the STI type in the high word";
        got[d]->Release();
      }
      EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoStorage), 0);
    }
    // A fresh pointer, so that the check for null after the refused call cannot pass or fail
    // because of an earlier enumerator.
    Ref<IEnumWIA_DEV_INFO> devices;
    EXPECT_EQ(m.enumerate(manager.get(), 0x100, devices.put()), E_INVALIDARG) << "an unknown flag";
    EXPECT_FALSE(devices);
    // The refused call is logged too, with the flags as the caller passed them.
    EXPECT_EQ(Service::LastCall(m.enumMethod)->flags, 0x100);
  }
}

// One enumerator is walked through a fixed series of positions, so the order of the calls matters.
// It stands at 0 until Skip(1), where the clone is taken; Skip(5) takes it to the end and Reset
// back to 0.
TEST_F(WiaDevices, EnumeratorAtItsEnds) {
  ASSERT_TRUE(Service::SetDevices("flatbed,feeder,camera"));
  Ref<IUnknown> manager;
  ASSERT_EQ(CreateManager(Managers()[0], manager.put()), S_OK);
  Ref<IEnumWIA_DEV_INFO> devices;
  ASSERT_EQ(Managers()[0].enumerate(manager.get(), 0, devices.put()), S_OK);
  IWiaPropertyStorage* got[3] = {};
  // Starts at 9, so the 0 expected below must have been written by Next.
  ULONG fetched = 9;
  EXPECT_EQ(devices->Next(0, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  // Neither refused call may move the position: after the Skip(1) below the clone still reads
  // device 1, which holds only if the enumerator was at 0 until then.
  EXPECT_EQ(devices->Next(2, got, nullptr), E_INVALIDARG) << "more than one needs the count";
  EXPECT_EQ(devices->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(devices->Skip(1), S_OK);

  Ref<IEnumWIA_DEV_INFO> clone;
  ASSERT_EQ(devices->Clone(clone.put()), S_OK);
  EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoEnumerator), 2);
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK) << "the clone starts where the original was";
  EXPECT_EQ(ReadText(got[0], WIA_DIP_DEV_ID), DeviceId(1));
  got[0]->Release();

  // Two devices are left here, so Skip(5) cannot skip all it was asked to. It still moves to the
  // end, as the empty Next after it shows.
  EXPECT_EQ(devices->Skip(5), S_FALSE) << "past the end";
  EXPECT_EQ(devices->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(devices->Reset(), S_OK);
  ASSERT_EQ(devices->Next(3, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  for (IWiaPropertyStorage* device : got) device->Release();
  // The clone keeps its own position through the original's Skip and Reset. It read device 1 and
  // stands at 2 of 3, so one more step reaches the end and is still S_OK.
  EXPECT_EQ(clone->Skip(1), S_OK) << "exactly to the end";
  EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE);
}

TEST_F(WiaDevices, DeviceInformationHasTheDocumentedTypes) {
  ASSERT_TRUE(Service::SetDevices("feeder:4"));
  Ref<IUnknown> manager;
  ASSERT_EQ(CreateManager(Managers()[1], manager.put()), S_OK);
  Ref<IEnumWIA_DEV_INFO> devices;
  ASSERT_EQ(Managers()[1].enumerate(manager.get(), 0, devices.put()), S_OK);
  Ref<IWiaPropertyStorage> device;
  // The count may be null here because exactly one element is asked for.
  ASSERT_EQ(devices->Next(1, device.put(), nullptr), S_OK);
  // The one list behind three checks: the type of each value, the number of properties and the
  // name of each id. A property added to the service needs a row here.
  const struct {
    PROPID id;
    VARTYPE vt;
    const char* name;
  } cases[] = {
      {WIA_DIP_DEV_ID, VT_BSTR, "Unique Device ID"},  {WIA_DIP_VEND_DESC, VT_BSTR, "Manufacturer"},
      {WIA_DIP_DEV_DESC, VT_BSTR, "Description"},     {WIA_DIP_DEV_TYPE, VT_I4, "Type"},
      {WIA_DIP_PORT_NAME, VT_BSTR, "Port"},           {WIA_DIP_DEV_NAME, VT_BSTR, "Name"},
      {WIA_DIP_SERVER_NAME, VT_BSTR, "Server"},       {WIA_DIP_REMOTE_DEV_ID, VT_BSTR, "Remote Device ID"},
      {WIA_DIP_UI_CLSID, VT_BSTR, "UI Class ID"},     {WIA_DIP_HW_CONFIG, VT_I4, "Hardware Configuration"},
      {WIA_DIP_BAUDRATE, VT_BSTR, "BaudRate"},        {WIA_DIP_STI_GEN_CAPABILITIES, VT_I4, "STI Generic Capabilities"},
      {WIA_DIP_WIA_VERSION, VT_BSTR, "WIA Version"},  {WIA_DIP_DRIVER_VERSION, VT_BSTR, "Driver Version"},
  };
  std::vector<PROPSPEC> specs;
  for (const auto& c : cases) specs.push_back(ById(c.id));
  std::vector<PROPVARIANT> values(specs.size());
  // One call reads all the properties. The values come back in the order of the specs, so index i
  // means the same property in specs, values and cases.
  ASSERT_EQ(device->ReadMultiple(static_cast<ULONG>(specs.size()), specs.data(), values.data()), S_OK);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(values[i].vt, cases[i].vt) << cases[i].name;
    // The strings read belong to the caller, and clearing the variant frees them.
    PropVariantClear(&values[i]);
  }
  ULONG count = 0;
  ASSERT_EQ(device->GetCount(&count), S_OK);
  // Equal to the number of rows, so a property that the storage has and the table lacks fails
  // here.
  EXPECT_EQ(count, std::size(cases));
  EXPECT_EQ(Narrow(ReadText(device.get(), WIA_DIP_SERVER_NAME)), "local");

  // The names are those the SDK documents, and read back by name.
  for (const auto& c : cases) {
    PROPID id = c.id;
    LPOLESTR name = nullptr;
    ASSERT_EQ(device->ReadPropertyNames(1, &id, &name), S_OK);
    EXPECT_EQ(Narrow(name), c.name);
    // ReadPropertyNames allocates the name for the caller, so it is freed on each pass.
    CoTaskMemFree(name);
  }
  Text byName = Ole("unique device id");
  PROPSPEC spec{};
  spec.ulKind = PRSPEC_LPWSTR;
  // The spec only points into byName, which therefore has to outlive the ReadMultiple call.
  spec.lpwstr = byName.data();
  Variant id;
  ASSERT_EQ(device->ReadMultiple(1, &spec, &id.v), S_OK) << "names match ignoring case";
  EXPECT_EQ(Text(id.v.bstrVal), DeviceId(0));

  PROPSPEC type = ById(WIA_DIP_DEV_TYPE);
  PROPVARIANT write;
  PropVariantInit(&write);
  write.vt = VT_I4;
  write.lVal = 0;
  EXPECT_EQ(device->WriteMultiple(1, &type, &write, 2), E_ACCESSDENIED) << "device information is read-only";
}

TEST_F(WiaDevices, CreateDeviceByIdForEitherManager) {
  ASSERT_TRUE(Service::SetDevices("flatbed,camera"));
  for (int index : {0, 1}) {
    Ref<IWiaItem> root;
    ASSERT_EQ(CreateRoot(index, root.put()), S_OK);
    Ref<IWiaItem2> root2;
    ASSERT_EQ(CreateRoot2(index, root2.put()), S_OK);
    // Both roots are released at the end of each pass, so the second pass finds one of each again
    // and not two.
    EXPECT_EQ(Service::LiveObjects(ObjectKind::Device), 1);
    EXPECT_EQ(Service::LiveObjects(ObjectKind::Device2), 1);
    Ref<IWiaPropertyStorage> storage;
    ASSERT_EQ(root->QueryInterface(IID_IWiaPropertyStorage, storage.put_void()), S_OK);
    EXPECT_EQ(ReadText(storage.get(), WIA_DIP_DEV_ID), DeviceId(index)) << "the root carries the device's information";
  }
  EXPECT_EQ(Service::LiveObjects(ObjectKind::Device) + Service::LiveObjects(ObjectKind::Device2), 0);

  Ref<IWiaItem> root;
  EXPECT_EQ(CreateRoot(2, root.put()), WIA_S_NO_DEVICE_AVAILABLE) << "no third device";
  EXPECT_FALSE(root);
  Ref<IWiaItem2> root2;
  EXPECT_EQ(CreateRoot2(7, root2.put()), WIA_S_NO_DEVICE_AVAILABLE);
  // The log keeps the id that was asked for even though no device has it.
  EXPECT_EQ(Narrow(Service::LastCall("IWiaDevMgr2::CreateDevice")->text), Narrow(DeviceId(7)));
  // CreateManager hands out an IUnknown pointer. The cast relies on entry 0 being the WIA 1
  // manager, as entry 1 is the WIA 2 one.
  Ref<IWiaDevMgr> manager;
  ASSERT_EQ(CreateManager(Managers()[0], reinterpret_cast<IUnknown**>(manager.put())), S_OK);
  EXPECT_EQ(manager->CreateDevice(nullptr, root.put()), E_INVALIDARG);
  Bstr id(DeviceId(0));
  EXPECT_EQ(manager->CreateDevice(id.get(), nullptr), E_POINTER);
  // Without a kind the count covers all objects, so it also shows that none of the failed calls
  // above left anything behind.
  EXPECT_EQ(Service::LiveObjects(), 1) << "only the manager";
}

}  // namespace
}  // namespace wiatest
