// The transfer interfaces of items up to the point where an engine takes
// over: the formats each offers, idtQueryGetData, the checks of each
// transfer's arguments and of the item's state, Cancel, and the callback
// the service holds only while a call runs.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "WiaTestSupport.h"

namespace wiatest {
namespace {

// A callback that only counts its references.
class Callback final : public IWiaDataCallback, public IWiaTransferCallback {
 public:
  // Both bases derive from IUnknown, so the object contains two of them. IUnknown is answered
  // through the IWiaDataCallback base each time, because COM compares IUnknown pointers to decide
  // whether two interfaces belong to one object.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IWiaDataCallback)) {
      *object = static_cast<IWiaDataCallback*>(this);
    } else if (IsEqualIID(riid, IID_IWiaTransferCallback)) {
      *object = static_cast<IWiaTransferCallback*>(this);
    } else {
      *object = nullptr;
      // Returns before AddRef: a refused request hands out no pointer and must not raise the count
      // that TearDown checks.
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Does not delete at zero, because the callback is a member of the fixture and is destroyed with
  // it. The count is there to be read by the test.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP BandedDataCallback(LONG, LONG, LONG, LONG, LONG, LONG, LONG, BYTE*) override { return S_OK; }
  STDMETHODIMP TransferCallback(LONG, WiaTransferParams*) override { return S_OK; }
  STDMETHODIMP GetNextStream(LONG, BSTR, BSTR, IStream**) override { return E_NOTIMPL; }
  virtual ~Callback() = default;
  // Starts at 1 for the fixture's own reference. TearDown expects the same 1, so a higher value
  // means a reference was kept and a lower one means too many releases.
  std::atomic<ULONG> refs{1};
};

// Holds one device item through both interface generations, together with one callback that the
// transfers share. Tests call Open first, which fills the five references, then use the old and
// new transfer interfaces side by side.
class WiaTransferObjects : public ServiceTest {
 protected:
  // The item of that full name of the device at `index`, as WIA 1 and 2.
  void Open(const char* set, int index, const char* fullName) {
    // The device set has to be in place before the roots are created, since `index` picks a device
    // from it.
    ASSERT_TRUE(Service::SetDevices(set));
    // Both roots are released when Open returns, while the items found through them stay held by
    // the fixture and remain usable.
    Ref<IWiaItem> root;
    ASSERT_EQ(CreateRoot(index, root.put()), S_OK);
    Bstr name(Ole(fullName));
    ASSERT_EQ(root->FindItemByName(0, name.get(), item_.put()), S_OK);
    ASSERT_EQ(item_->QueryInterface(IID_IWiaDataTransfer, transfer_.put_void()), S_OK);
    // Transfer and property interfaces come from the same item, so what SetTymed writes through
    // storage_ decides what transfer_ accepts.
    ASSERT_EQ(item_->QueryInterface(IID_IWiaPropertyStorage, storage_.put_void()), S_OK);
    Ref<IWiaItem2> root2;
    ASSERT_EQ(CreateRoot2(index, root2.put()), S_OK);
    ASSERT_EQ(root2->FindItemByName(0, name.get(), item2_.put()), S_OK);
    ASSERT_EQ(item2_->QueryInterface(IID_IWiaTransfer, transfer2_.put_void()), S_OK);
  }
  // Releases the interfaces by hand, because members are destroyed only after TearDown has run.
  // Left to their destructors, they would still be alive when ServiceTest::TearDown expects no
  // service objects. The callback count is read once they are gone, so a reference held by one of
  // them has been given back by then.
  void TearDown() override {
    transfer2_.reset();
    item2_.reset();
    storage_.reset();
    transfer_.reset();
    item_.reset();
    EXPECT_EQ(callback_.refs.load(), 1u) << "every reference to the callback given back";
    ServiceTest::TearDown();
  }
  // Sets the item's transfer medium, TYMED_FILE or TYMED_CALLBACK in these tests. The property is
  // addressed by id, so the last argument, the first id for newly named properties, does not
  // matter here. A VT_I4 value owns no memory and needs no clearing.
  HRESULT SetTymed(LONG tymed) {
    PROPSPEC spec = ById(WIA_IPA_TYMED);
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_I4;
    value.lVal = tymed;
    return storage_->WriteMultiple(1, &spec, &value, 2);
  }
  // A record that passes the checks of idtGetBandedData. Zero initialisation matters, since a
  // nonzero reserved field is refused. The buffer of 65536 is exactly the minimum that
  // idtGetExtendedTransferInfo reports, so one byte less fails.
  static WIA_DATA_TRANSFER_INFO Record() {
    WIA_DATA_TRANSFER_INFO info{};
    info.ulSize = sizeof info;
    info.ulBufferSize = 65536;
    return info;
  }

  Ref<IWiaItem> item_;
  Ref<IWiaDataTransfer> transfer_;
  Ref<IWiaPropertyStorage> storage_;
  Ref<IWiaItem2> item2_;
  Ref<IWiaTransfer> transfer2_;
  Callback callback_;
};

TEST_F(WiaTransferObjects, FormatsOfferedByEitherInterface) {
  Open("flatbed", 0, "0000\\Root\\Flatbed");
  // The order counts: the enumerated entries are compared with this list position by position.
  const std::vector<std::pair<const GUID*, LONG>> expected = {
      {&WiaImgFmt_BMP, TYMED_FILE}, {&WiaImgFmt_MEMORYBMP, TYMED_CALLBACK}, {&WiaImgFmt_BMP, TYMED_CALLBACK}};
  Ref<IEnumWIA_FORMAT_INFO> formats[2];
  ASSERT_EQ(transfer_->idtEnumWIA_FORMAT_INFO(formats[0].put()), S_OK);
  ASSERT_EQ(transfer2_->EnumWIA_FORMAT_INFO(formats[1].put()), S_OK);
  EXPECT_EQ(Service::LiveObjects(ObjectKind::FormatEnumerator), 2);
  for (auto& f : formats) {
    ULONG count = 0;
    ASSERT_EQ(f->GetCount(&count), S_OK);
    ASSERT_EQ(count, expected.size());
    // One place more than the three formats expected. Asking for 4 and getting 3 makes Next return
    // S_FALSE, which also shows that the list ends there.
    WIA_FORMAT_INFO got[4];
    ULONG fetched = 0;
    ASSERT_EQ(f->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(IsEqualGUID(got[i].guidFormatID, *expected[i].first)) << i;
      EXPECT_EQ(got[i].lTymed, expected[i].second) << i;
    }
  }
  for (const auto& [format, tymed] : expected) {
    WIA_FORMAT_INFO info{*format, tymed};
    EXPECT_EQ(transfer_->idtQueryGetData(&info), S_OK);
  }
  WIA_FORMAT_INFO tiff{WiaImgFmt_TIFF, TYMED_FILE};
  EXPECT_EQ(transfer_->idtQueryGetData(&tiff), E_INVALIDARG);
  // Format and medium each occur in the list, but not together. The query has to match the pair,
  // not the two values separately.
  WIA_FORMAT_INFO memoryToFile{WiaImgFmt_MEMORYBMP, TYMED_FILE};
  EXPECT_EQ(transfer_->idtQueryGetData(&memoryToFile), E_INVALIDARG);
  EXPECT_EQ(transfer_->idtQueryGetData(nullptr), E_INVALIDARG);

  WIA_EXTENDED_TRANSFER_INFO extended{};
  ASSERT_EQ(transfer_->idtGetExtendedTransferInfo(&extended), S_OK);
  EXPECT_EQ(extended.ulSize, sizeof extended);
  EXPECT_EQ(extended.ulMinBufferSize, 65536u);
  EXPECT_LE(extended.ulMinBufferSize, extended.ulOptimalBufferSize);
  EXPECT_LE(extended.ulOptimalBufferSize, extended.ulMaxBufferSize);
}

// Changes one condition at a time. E_INVALIDARG means a check stopped the call, while E_NOTIMPL
// means the arguments and the item's state were all accepted.
TEST_F(WiaTransferObjects, FileTransferChecks) {
  Open("flatbed", 0, "0000\\Root\\Flatbed");
  STGMEDIUM medium{};
  medium.tymed = TYMED_FILE;
  EXPECT_EQ(transfer_->idtGetData(nullptr, &callback_), E_INVALIDARG);
  medium.tymed = TYMED_HGLOBAL;
  EXPECT_EQ(transfer_->idtGetData(&medium, &callback_), E_INVALIDARG) << "not a file";
  medium.tymed = TYMED_FILE;
  // The medium asks for a file while the item is set to callbacks. Both must agree, so a correct
  // STGMEDIUM alone is not enough.
  ASSERT_EQ(SetTymed(TYMED_CALLBACK), S_OK);
  EXPECT_EQ(transfer_->idtGetData(&medium, &callback_), E_INVALIDARG) << "the item is set to callbacks";
  ASSERT_EQ(SetTymed(TYMED_FILE), S_OK);
  EXPECT_EQ(transfer_->idtGetData(&medium, &callback_), E_NOTIMPL) << "handed to the engine";
  // For this method the recorded `flags` hold the tymed of the medium passed in.
  EXPECT_EQ(Service::LastCall("IWiaDataTransfer::idtGetData")->flags, TYMED_FILE);
  EXPECT_EQ(Service::LiveObjects(ObjectKind::HeldCallback), 0) << "held only during the call";
  EXPECT_EQ(transfer_->idtGetData(&medium, nullptr), E_NOTIMPL) << "the callback is optional";
}

TEST_F(WiaTransferObjects, BandedTransferRecordChecks) {
  Open("flatbed", 0, "0000\\Root\\Flatbed");
  ASSERT_EQ(SetTymed(TYMED_CALLBACK), S_OK);
  const struct {
    const char* name;
    // Alters one field of a valid record, so a refusal can be traced to that field. The sizes 24
    // and 32 lie on either side of the real 28 bytes, seven fields of four bytes each, which shows
    // that the size must match exactly.
    void (*change)(WIA_DATA_TRANSFER_INFO&);
    HRESULT expected;
  } cases[] = {
      {"valid", [](WIA_DATA_TRANSFER_INFO&) {}, E_NOTIMPL},
      {"double buffered", [](WIA_DATA_TRANSFER_INFO& i) { i.bDoubleBuffer = TRUE; }, E_NOTIMPL},
      {"a larger buffer", [](WIA_DATA_TRANSFER_INFO& i) { i.ulBufferSize = 1 << 20; }, E_NOTIMPL},
      {"size too small", [](WIA_DATA_TRANSFER_INFO& i) { i.ulSize = 24; }, E_INVALIDARG},
      {"size too large", [](WIA_DATA_TRANSFER_INFO& i) { i.ulSize = 32; }, E_INVALIDARG},
      {"reserved 1", [](WIA_DATA_TRANSFER_INFO& i) { i.ulReserved1 = 1; }, E_INVALIDARG},
      {"reserved 2", [](WIA_DATA_TRANSFER_INFO& i) { i.ulReserved2 = 1; }, E_INVALIDARG},
      {"reserved 3", [](WIA_DATA_TRANSFER_INFO& i) { i.ulReserved3 = 1; }, E_INVALIDARG},
      {"buffer below the minimum", [](WIA_DATA_TRANSFER_INFO& i) { i.ulBufferSize = 65535; }, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so that no change carries over into the next one.
    WIA_DATA_TRANSFER_INFO info = Record();
    c.change(info);
    EXPECT_EQ(transfer_->idtGetBandedData(&info, &callback_), c.expected) << c.name;
  }
  WIA_DATA_TRANSFER_INFO info = Record();
  EXPECT_EQ(transfer_->idtGetBandedData(&info, nullptr), E_INVALIDARG) << "banded data needs a callback";
  EXPECT_EQ(transfer_->idtGetBandedData(nullptr, &callback_), E_INVALIDARG);
  // The record is still valid here, and with a callback it would be accepted. The item's medium is
  // the one thing that makes this call fail.
  ASSERT_EQ(SetTymed(TYMED_FILE), S_OK);
  EXPECT_EQ(transfer_->idtGetBandedData(&info, &callback_), E_INVALIDARG) << "the item is set to a file";
  // The refused call is recorded too, with the buffer size from its record as `count`.
  EXPECT_EQ(Service::LastCall("IWiaDataTransfer::idtGetBandedData")->count, 65536u);
}

// Both interfaces report the missing paper instead of E_NOTIMPL, so the feeder is looked at before
// the transfer is handed over.
TEST_F(WiaTransferObjects, AnEmptyFeederHasNoPaper) {
  Open("feeder:0", 0, "0000\\Root\\Feeder");
  STGMEDIUM medium{};
  medium.tymed = TYMED_FILE;
  EXPECT_EQ(transfer_->idtGetData(&medium, &callback_), WIA_ERROR_PAPER_EMPTY);
  EXPECT_EQ(transfer2_->Download(0, &callback_), WIA_ERROR_PAPER_EMPTY);
}

TEST_F(WiaTransferObjects, DownloadChecksAndCancel) {
  Open("feeder:2", 0, "0000\\Root\\Feeder");
  EXPECT_EQ(transfer2_->Download(0, nullptr), E_INVALIDARG);
  // Cancelling while idle must leave nothing behind: the Download that follows is accepted as if
  // Cancel had not been called. The idle call is still counted, as the last check shows.
  EXPECT_EQ(transfer2_->Cancel(), S_OK) << "nothing to cancel is no error";
  EXPECT_EQ(transfer2_->Download(0, &callback_), E_NOTIMPL) << "handed to the engine";
  EXPECT_EQ(Service::LiveObjects(ObjectKind::HeldCallback), 0);
  EXPECT_EQ(transfer2_->Upload(0, nullptr, &callback_), E_NOTIMPL);
  EXPECT_EQ(Service::Calls("IWiaTransfer::Cancel"), 1);
}

// Every method a handler calls, failing with the injected result and
// counting the failed call.
TEST_F(WiaTransferObjects, EveryMethodTakesAnInjectedFault) {
  Open("flatbed", 0, "0000\\Root\\Flatbed");
  // The second call of each row must not return this value, so it has to differ from the genuine
  // answer of each method listed.
  constexpr HRESULT kFault = static_cast<HRESULT>(0x8021000A);
  STGMEDIUM medium{};
  medium.tymed = TYMED_FILE;
  WIA_DATA_TRANSFER_INFO info = Record();
  WIA_FORMAT_INFO format{WiaImgFmt_BMP, TYMED_FILE};
  WIA_EXTENDED_TRANSFER_INFO extended{};
  PROPSPEC spec = ById(WIA_IPA_DEPTH);
  // Filled by the second, unfaulted ReadMultiple call and then passed back by the WriteMultiple
  // row. Those two rows must keep their order.
  PROPVARIANT value;
  ULONG flags = 0;
  LONG number = 0;
  GUID guid{};
  PROPID id = WIA_IPA_DEPTH;
  // Receives a string allocated by ReadPropertyNames, which the test frees at the end.
  // CoTaskMemFree accepts null, so a call that returned no name does no harm.
  LPOLESTR name = nullptr;
  const struct {
    const char* method;
    // A std::function because the calls capture the locals above, which a plain function pointer
    // cannot do.
    std::function<HRESULT()> call;
  } cases[] = {
      {"IWiaDataTransfer::idtGetData", [&] { return transfer_->idtGetData(&medium, &callback_); }},
      {"IWiaDataTransfer::idtGetBandedData", [&] { return transfer_->idtGetBandedData(&info, &callback_); }},
      {"IWiaDataTransfer::idtQueryGetData", [&] { return transfer_->idtQueryGetData(&format); }},
      {"IWiaDataTransfer::idtEnumWIA_FORMAT_INFO",
       [&] {
         // The unfaulted call creates a real enumerator. The local Ref releases it when the lambda
         // returns, before TearDown counts the live objects. The other rows that obtain an object
         // do the same.
         Ref<IEnumWIA_FORMAT_INFO> e;
         return transfer_->idtEnumWIA_FORMAT_INFO(e.put());
       }},
      {"IWiaDataTransfer::idtGetExtendedTransferInfo", [&] { return transfer_->idtGetExtendedTransferInfo(&extended); }},
      {"IWiaTransfer::Download", [&] { return transfer2_->Download(0, &callback_); }},
      {"IWiaTransfer::Cancel", [&] { return transfer2_->Cancel(); }},
      {"IWiaTransfer::EnumWIA_FORMAT_INFO",
       [&] {
         Ref<IEnumWIA_FORMAT_INFO> e;
         return transfer2_->EnumWIA_FORMAT_INFO(e.put());
       }},
      {"IWiaPropertyStorage::ReadMultiple", [&] { return storage_->ReadMultiple(1, &spec, &value); }},
      {"IWiaPropertyStorage::WriteMultiple", [&] { return storage_->WriteMultiple(1, &spec, &value, 2); }},
      {"IWiaPropertyStorage::GetPropertyAttributes",
       [&] { return storage_->GetPropertyAttributes(1, &spec, &flags, &value); }},
      {"IWiaPropertyStorage::ReadPropertyNames", [&] { return storage_->ReadPropertyNames(1, &id, &name); }},
      {"IWiaPropertyStorage::GetCount", [&] { return storage_->GetCount(&flags); }},
      {"IWiaPropertyStorage::Enum",
       [&] {
         Ref<IEnumSTATPROPSTG> e;
         return storage_->Enum(e.put());
       }},
      {"IWiaItem::GetItemType", [&] { return item_->GetItemType(&number); }},
      {"IWiaItem::GetRootItem",
       [&] {
         Ref<IWiaItem> r;
         return item_->GetRootItem(r.put());
       }},
      {"IWiaItem::EnumChildItems",
       [&] {
         Ref<IEnumWiaItem> e;
         return item_->EnumChildItems(e.put());
       }},
      {"IWiaItem::DeviceDlg",
       [&] {
         IWiaItem** items = nullptr;
         LONG count = 0;
         const HRESULT hr = item_->DeviceDlg(nullptr, 0, 0, &count, &items);
         // The caller owns both the items and the array that holds them, so each item is released
         // before the array is freed. With the starting values of 0 and null, both steps do
         // nothing.
         for (LONG i = 0; i < count; ++i) items[i]->Release();
         CoTaskMemFree(items);
         return hr;
       }},
      {"IWiaItem2::GetItemType", [&] { return item2_->GetItemType(&number); }},
      {"IWiaItem2::GetItemCategory", [&] { return item2_->GetItemCategory(&guid); }},
      {"IWiaItem2::GetParentItem",
       [&] {
         Ref<IWiaItem2> r;
         return item2_->GetParentItem(r.put());
       }},
      {"IWiaItem2::EnumChildItems",
       [&] {
         Ref<IEnumWiaItem2> e;
         return item2_->EnumChildItems(nullptr, e.put());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Taken before the first call and compared before the second, so the difference of 1 belongs
    // to the failed call alone.
    const long before = Service::Calls(c.method);
    Service::FailMethod(c.method, kFault, 1);
    EXPECT_EQ(c.call(), kFault);
    EXPECT_EQ(Service::Calls(c.method), before + 1);
    // Asks only for a different result, because the genuine answers vary: an idle Cancel gives
    // S_OK, while a transfer that passes its checks gives E_NOTIMPL.
    EXPECT_NE(c.call(), kFault) << "used up";
  }
  PropVariantClear(&value);
  CoTaskMemFree(name);
}

}  // namespace
}  // namespace wiatest
