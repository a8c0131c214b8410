// The item dialog's items reach the host as a count and the last id, so the
// host counts back from that id: the items must sit under consecutive ids
// even when the other request worker registers an object while they are
// handed out. Doubles of the item stand in for WIA, and the other worker's
// registration is made to fall exactly between two items' marshalling.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "handlers/HandlerGroups.h"
#include "remoting/COMObjectTable.h"
#include "support/TestUnknown.h"

using namespace dromel;

namespace {

// An item whose QueryInterface can run a hook: the object table's
// marshalling asks for the interface it stores.
class DoubleItem final : public IWiaItem {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (onQuery && IsEqualIID(riid, IID_IWiaItem)) std::exchange(onQuery, nullptr)();
    return testsupport::AnswerQuery(this, riid, out, {{&IID_IWiaItem, static_cast<IWiaItem*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }  // lives on the test's stack

  STDMETHODIMP DeviceDlg(HWND, LONG, LONG, LONG* count, IWiaItem*** items) override {
    auto** array = static_cast<IWiaItem**>(CoTaskMemAlloc(chosen.size() * sizeof(IWiaItem*)));
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      chosen[i]->AddRef();
      array[i] = chosen[i];
    }
    *count = static_cast<LONG>(chosen.size());
    *items = array;
    return S_OK;
  }

  STDMETHODIMP GetItemType(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP AnalyzeItem(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP EnumChildItems(IEnumWiaItem**) override { return E_NOTIMPL; }
  STDMETHODIMP DeleteItem(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP CreateChildItem(LONG, BSTR, BSTR, IWiaItem**) override { return E_NOTIMPL; }
  STDMETHODIMP EnumRegisterEventInfo(LONG, const GUID*, IEnumWIA_DEV_CAPS**) override { return E_NOTIMPL; }
  STDMETHODIMP FindItemByName(LONG, BSTR, IWiaItem**) override { return E_NOTIMPL; }
  STDMETHODIMP DeviceCommand(LONG, const GUID*, IWiaItem**) override { return E_NOTIMPL; }
  STDMETHODIMP GetRootItem(IWiaItem**) override { return E_NOTIMPL; }
  STDMETHODIMP EnumDeviceCapabilities(LONG, IEnumWIA_DEV_CAPS**) override { return E_NOTIMPL; }
  STDMETHODIMP DumpItemData(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP DumpDrvItemData(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP DumpTreeItemData(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP Diagnostic(ULONG, BYTE*) override { return E_NOTIMPL; }

  std::atomic<ULONG> refs{1};
  std::function<void()> onQuery;
  std::vector<DoubleItem*> chosen;
};

class ItemDialogIds : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

ParamList DialogCall(LONG flags, LONG intent) {
  ParamList list;
  AppendParam(in_param<rCOMMethods>(rCOMMethods::QorWiaItem_DeviceDlg), list);
  AppendParam(in_param<int>(0), list);
  AppendParam(in_param<long>(flags), list);
  AppendParam(in_param<long>(intent), list);
  return list;
}

TEST_F(ItemDialogIds, ItemsKeepConsecutiveIdsWhenTheOtherWorkerRegistersBetweenThem) {
  DoubleItem root;
  DoubleItem items[3];
  for (auto& item : items) root.chosen.push_back(&item);
  IStream* target = nullptr;
  ASSERT_EQ(MarshalInterfaceToStream(IID_IWiaItem, &target, static_cast<IWiaItem*>(&root)), S_OK);
  const LONG targetId = RegisterCOMObject(target);

  // While the second item is being handed out, the other worker registers.
  LONG othersId = -1;
  items[1].onQuery = [&] { std::thread([&] { othersId = RegisterCOMObject(nullptr); }).join(); };
  const COMMethodResult result = QorWiaItem::DeviceDlg(target, DialogCall(0, 0), 0);
  ASSERT_EQ(result.hr, S_OK);
  ASSERT_EQ(result.reply.size(), 12u);
  LONG last = 0;
  std::memcpy(&last, result.reply.data() + 8, 4);
  ASSERT_NE(othersId, -1) << "the other worker's registration ran";

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const LONG id = last - 2 + i;  // as the host counts back
    EXPECT_NE(id, othersId);
    StreamRef stream;
    ASSERT_TRUE(FindCOMObject(id, stream));
    IWiaItem* found = nullptr;
    ASSERT_EQ(UnmarshalInterfaceFromStream(IID_IWiaItem, stream.get(), &found), S_OK);
    EXPECT_EQ(found, static_cast<IWiaItem*>(&items[i])) << "the id counted back names the dialog's item";
    found->Release();
    stream = StreamRef();  // the call is done
    ReleaseCOMObject(id);
    EXPECT_EQ(items[i].refs.load(), 1u) << "no reference kept once the id is gone";
  }
  ReleaseCOMObject(othersId);
  ReleaseCOMObject(targetId);
  EXPECT_EQ(root.refs.load(), 1u);
}

}  // namespace
