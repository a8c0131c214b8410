// The scripted dialogs: each outcome of both managers' selection dialogs
// and of the item dialog, what each dialog was shown with, and the
// documented cases where no dialog is shown at all.
#include <gtest/gtest.h>

#include <thread>

#include "WiaTestSupport.h"

namespace wiatest {
namespace {

using WiaDialogs = ServiceTest;
using Action = DialogAnswer::Action;

// The selection dialogs take `first` as the index of the device; the item dialog takes `first` to
// `last`, both included. `hr` is what a Fail answer makes the dialog return.
DialogAnswer Answer(Action action, int first = 0, int last = 0, HRESULT hr = E_FAIL) {
  DialogAnswer answer;
  answer.action = action;
  answer.first = first;
  answer.last = last;
  answer.hr = hr;
  return answer;
}

// An invented handle, not a window. The tests only compare it with the owner in the dialog's
// record.
HWND Owner() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234)); }

// One of the four selection calls; `root` only for those that create it.
struct Selection {
  // Must match the name in the record of shown dialogs, as the tests compare the two.
  const char* method;
  // The two ID calls leave `root` untouched, so it may be null for them.
  HRESULT (*select)(LONG deviceType, LONG flags, BSTR* id, IUnknown** root);
  bool createsRoot;
};

// Makes a new manager for each call and releases it on return, so a root handed out has to live
// without it. A failure to create the manager is returned as the result of the selection. `root`
// picks SelectDeviceDlg over SelectDeviceDlgID, and `item` is used only then.
HRESULT SelectWith(int manager, bool root, LONG type, LONG flags, BSTR* id, IUnknown** item) {
  Ref<IUnknown> m;
  if (HRESULT hr = CreateManager(Managers()[manager], m.put()); FAILED(hr)) return hr;
  if (manager == 0) {
    // Correct only while entry 0 of Managers() is created as IWiaDevMgr and entry 1 as
    // IWiaDevMgr2, since a static_cast checks nothing.
    auto* v1 = static_cast<IWiaDevMgr*>(m.get());
    return root ? v1->SelectDeviceDlg(Owner(), type, flags, id, reinterpret_cast<IWiaItem**>(item))
                : v1->SelectDeviceDlgID(Owner(), type, flags, id);
  }
  auto* v2 = static_cast<IWiaDevMgr2*>(m.get());
  return root ? v2->SelectDeviceDlg(Owner(), type, flags, id, reinterpret_cast<IWiaItem2**>(item))
              : v2->SelectDeviceDlgID(Owner(), type, flags, id);
}

// Other tests pick entries by index: 1 and 3 are the ID calls of the WIA 1 and the WIA 2 manager.
// Keep the order, or change those indices too.
const Selection kSelections[] = {
    {"IWiaDevMgr::SelectDeviceDlg", [](LONG t, LONG f, BSTR* id, IUnknown** r) { return SelectWith(0, true, t, f, id, r); },
     true},
    {"IWiaDevMgr::SelectDeviceDlgID", [](LONG t, LONG f, BSTR* id, IUnknown** r) { return SelectWith(0, false, t, f, id, r); },
     false},
    {"IWiaDevMgr2::SelectDeviceDlg", [](LONG t, LONG f, BSTR* id, IUnknown** r) { return SelectWith(1, true, t, f, id, r); },
     true},
    {"IWiaDevMgr2::SelectDeviceDlgID",
     [](LONG t, LONG f, BSTR* id, IUnknown** r) { return SelectWith(1, false, t, f, id, r); }, false},
};

TEST_F(WiaDialogs, SelectionDialogsActAsScripted) {
  ASSERT_TRUE(Service::SetDevices("flatbed,camera,feeder:2"));
  // A Choose index counts within the list for the asked type, not within the whole set. With type
  // scanner the list is flatbed and feeder, so index 1 is the feeder, which is device 2 of the
  // set. Index 3 with all three devices listed is one past the last and gives E_INVALIDARG.
  const struct {
    const char* name;
    DialogAnswer answer;
    LONG type;
    HRESULT expected;
    int device;  // the id chosen, -1 for none
  } cases[] = {
      {"choose the first", Answer(Action::Choose, 0), StiDeviceTypeDefault, S_OK, 0},
      {"choose the third", Answer(Action::Choose, 2), StiDeviceTypeDefault, S_OK, 2},
      {"second scanner", Answer(Action::Choose, 1), StiDeviceTypeScanner, S_OK, 2},
      {"cancel", Answer(Action::Cancel), StiDeviceTypeDefault, S_FALSE, -1},
      {"no device", Answer(Action::NoDevice), StiDeviceTypeDefault, WIA_S_NO_DEVICE_AVAILABLE, -1},
      {"failure", Answer(Action::Fail, 0, 0, E_ACCESSDENIED), StiDeviceTypeDefault, E_ACCESSDENIED, -1},
      {"beyond the list", Answer(Action::Choose, 3), StiDeviceTypeDefault, E_INVALIDARG, -1},
  };
  for (const Selection& selection : kSelections) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << selection.method << ": " << c.name);
      // The record grows over the whole test, so each case looks for exactly one more entry than
      // before.
      const std::size_t before = Service::DialogsShown().size();
      Service::ScriptDialog(c.answer);
      Bstr id;
      Ref<IUnknown> root;
      // NODEFAULT makes the dialog appear even where a single device fits; without it the scripted
      // answer could stay unused and reach the next case.
      EXPECT_EQ(selection.select(c.type, WIA_SELECT_DEVICE_NODEFAULT, id.put(), root.put()), c.expected);
      EXPECT_EQ(id.text(), c.device < 0 ? Text() : DeviceId(c.device));
      EXPECT_EQ(static_cast<bool>(root), selection.createsRoot && c.device >= 0);
      const auto shown = Service::DialogsShown();
      // Checked for every outcome: a cancelled, failed or out-of-range dialog is recorded like a
      // successful one.
      ASSERT_EQ(shown.size(), before + 1);
      EXPECT_EQ(shown.back().method, selection.method);
      EXPECT_EQ(shown.back().owner, Owner());
      EXPECT_EQ(shown.back().deviceType, c.type);
      EXPECT_EQ(shown.back().flags, WIA_SELECT_DEVICE_NODEFAULT);
      EXPECT_EQ(shown.back().thread, std::this_thread::get_id()) << "on the caller's thread";
    }
  }
}

TEST_F(WiaDialogs, NoDialogWhenTheChoiceIsMadeAlready) {
  ASSERT_TRUE(Service::SetDevices("flatbed,camera"));
  for (const Selection& selection : kSelections) {
    SCOPED_TRACE(selection.method);
    // Scripted as a cancel so that a dialog shown by mistake would turn the expected S_OK into
    // S_FALSE.
    Service::ScriptDialog(Answer(Action::Cancel));
    Bstr id;
    Ref<IUnknown> root;
    EXPECT_EQ(selection.select(StiDeviceTypeDigitalCamera, 0, id.put(), root.put()), S_OK)
        << "the only camera, without NODEFAULT";
    EXPECT_EQ(id.text(), DeviceId(1));
    EXPECT_EQ(selection.select(StiDeviceTypeStreamingVideo, WIA_SELECT_DEVICE_NODEFAULT, id.put(), root.put()),
              WIA_S_NO_DEVICE_AVAILABLE)
        << "no device of that type";
    EXPECT_TRUE(Service::DialogsShown().empty());
    // The scripted answer is still there for the next dialog.
    EXPECT_EQ(selection.select(StiDeviceTypeDigitalCamera, WIA_SELECT_DEVICE_NODEFAULT, id.put(), root.put()), S_FALSE);
    // The last call did show a dialog. The restart gives the next pass an empty record again, but
    // the device set then has to be given anew.
    Service::Stop();
    ASSERT_EQ(Service::Start(), S_OK);
    ASSERT_TRUE(Service::SetDevices("flatbed,camera"));
  }
}

// The script holds one answer, so the first dialog is cancelled and later ones take the default,
// which is not used up: it serves two more dialogs, one of them from the other manager.
TEST_F(WiaDialogs, DefaultAnswerOnceTheScriptIsUsedUp) {
  ASSERT_TRUE(Service::Configure("devices=flatbed,camera\ndialogs=cancel\ndialog-default=choose:1\n"));
  Bstr id;
  Ref<IUnknown> root;
  EXPECT_EQ(kSelections[1].select(0, WIA_SELECT_DEVICE_NODEFAULT, id.put(), root.put()), S_FALSE);
  EXPECT_EQ(kSelections[1].select(0, WIA_SELECT_DEVICE_NODEFAULT, id.put(), root.put()), S_OK);
  EXPECT_EQ(id.text(), DeviceId(1));
  EXPECT_EQ(kSelections[3].select(0, WIA_SELECT_DEVICE_NODEFAULT, id.put(), root.put()), S_OK);
  EXPECT_EQ(id.text(), DeviceId(1));
}

TEST_F(WiaDialogs, ItemDialogHandsOutTheChosenItems) {
  ASSERT_TRUE(Service::SetDevices("camera"));
  Ref<IWiaItem> root;
  ASSERT_EQ(CreateRoot(0, root.put()), S_OK);
  // The camera has three images, indices 0 to 2. Choose 1 to 1 gives the second, 0 to 2 all three.
  // With SINGLE_IMAGE the range 1 to 2 yields just its first item, and 2 to 3 runs past the end,
  // so nothing is handed out.
  const struct {
    const char* name;
    DialogAnswer answer;
    LONG flags;
    HRESULT expected;
    std::vector<const char*> items;
  } cases[] = {
      {"one", Answer(Action::Choose, 1, 1), 0, S_OK, {"0000\\Root\\DCIM\\IMG_0002"}},
      {"all three",
       Answer(Action::Choose, 0, 2),
       0,
       S_OK,
       {"0000\\Root\\DCIM\\IMG_0001", "0000\\Root\\DCIM\\IMG_0002", "0000\\Root\\DCIM\\IMG_0003"}},
      {"single image", Answer(Action::Choose, 1, 2), WIA_DEVICE_DIALOG_SINGLE_IMAGE, S_OK, {"0000\\Root\\DCIM\\IMG_0002"}},
      {"cancel", Answer(Action::Cancel), 0, S_FALSE, {}},
      {"no device", Answer(Action::NoDevice), 0, WIA_S_NO_DEVICE_AVAILABLE, {}},
      {"failure", Answer(Action::Fail, 0, 0, WIA_ERROR_BUSY), 0, WIA_ERROR_BUSY, {}},
      {"beyond the items", Answer(Action::Choose, 2, 3), 0, E_INVALIDARG, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Service::ScriptDialog(c.answer);
    LONG count = -1;
    // Any non-null value would do; it is not dereferenced. Together with the count of -1 it shows
    // that the call resets both outputs when it hands out nothing.
    IWiaItem** items = reinterpret_cast<IWiaItem**>(&count);
    EXPECT_EQ(root->DeviceDlg(Owner(), c.flags, WIA_INTENT_IMAGE_TYPE_GRAYSCALE, &count, &items), c.expected);
    // An ASSERT because the loop below indexes the expected names by this count.
    ASSERT_EQ(count, static_cast<LONG>(c.items.size()));
    EXPECT_EQ(Service::LiveObjects(ObjectKind::Item), count);
    for (LONG i = 0; i < count; ++i) {
      Ref<IWiaPropertyStorage> storage;
      ASSERT_EQ(items[i]->QueryInterface(IID_IWiaPropertyStorage, storage.put_void()), S_OK);
      PROPSPEC spec = ById(WIA_IPA_FULL_ITEM_NAME);
      Variant name;
      ASSERT_EQ(storage->ReadMultiple(1, &spec, &name.v), S_OK);
      EXPECT_EQ(Narrow(name.v.bstrVal), c.items[static_cast<std::size_t>(i)]);
      // Freeing the array does not release its items. A reference left here would also upset the
      // count of live items in the next case.
      items[i]->Release();
    }
    if (count) CoTaskMemFree(items);  // the caller's, from CoTaskMemAlloc
    else EXPECT_EQ(items, nullptr);
    const auto record = Service::DialogsShown().back();
    EXPECT_EQ(record.method, "IWiaItem::DeviceDlg");
    EXPECT_EQ(record.owner, Owner());
    EXPECT_EQ(record.deviceType, StiDeviceTypeDigitalCamera);
    EXPECT_EQ(record.flags, c.flags);
    EXPECT_EQ(record.intent, WIA_INTENT_IMAGE_TYPE_GRAYSCALE);
    EXPECT_EQ(Service::LastCall("IWiaItem::DeviceDlg")->intent, WIA_INTENT_IMAGE_TYPE_GRAYSCALE);
  }
  LONG count = 0;
  EXPECT_EQ(root->DeviceDlg(Owner(), 0, 0, &count, nullptr), E_POINTER);
}

TEST_F(WiaDialogs, DialogsRunOnTheCallingThread) {
  ASSERT_TRUE(Service::SetDevices("flatbed,feeder"));
  std::thread::id other;
  HRESULT hr = E_FAIL;
  std::thread worker([&] {
    // COM is set up per thread, so the worker needs an apartment of its own before it creates a
    // manager.
    Apartment apartment;
    other = std::this_thread::get_id();
    Bstr id;
    // The null root is fine because entry 3 is an ID call. No answer is scripted, so the dialog
    // falls back on its default, which chooses a device.
    hr = kSelections[3].select(0, WIA_SELECT_DEVICE_NODEFAULT, id.put(), nullptr);
  });
  // `hr` and `other` are written by the worker without a lock; the join is what makes reading them
  // below correct.
  worker.join();
  EXPECT_EQ(hr, S_OK);
  ASSERT_EQ(Service::DialogsShown().size(), 1u);
  EXPECT_EQ(Service::DialogsShown()[0].thread, other);
}

}  // namespace
}  // namespace wiatest
