// Item property storages: the properties a scanning application uses with
// their documented ids and types, reads of unknown properties, writes
// refused as documented (all or nothing), the dependent values that follow
// a write, the attribute forms, Enum's names, and injected value types.
#include <gtest/gtest.h>

#include <vector>

#include "WiaTestSupport.h"

namespace wiatest {
namespace {

// The first id of the private range; the three other private properties in the tests are reached
// by adding 1 to 3 to that base.
constexpr PROPID kLampIntensity = WIA_PRIVATE_ITEMPROP;

// Every test starts on a feeder item with default values, since SetUp opens a new tree. Tests read
// and write through storage_, and call Open again when they need another device set or item.
class WiaProperties : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    Open("feeder:3", "0000\\Root\\Feeder");
  }
  // The root and that item of the set's first device (root_, storage_).
  void Open(const char* set, const char* fullName) {
    // The old objects are dropped before the device set changes, so that a second call in the same
    // test does not carry items of the earlier set along.
    storage_.reset();
    root_.reset();
    // A fatal failure here leaves only Open. After SetUp the framework then skips the test body,
    // but a test that calls Open itself goes on with storage_ empty.
    ASSERT_TRUE(Service::SetDevices(set));
    ASSERT_EQ(CreateRoot2(0, root_.put()), S_OK);
    Bstr name(Ole(fullName));
    Ref<IWiaItem2> item;
    ASSERT_EQ(root_->FindItemByName(0, name.get(), item.put()), S_OK);
    // The local item reference ends with this function; from then on storage_ is what keeps the
    // item in use.
    ASSERT_EQ(item->QueryInterface(IID_IWiaPropertyStorage, storage_.put_void()), S_OK);
  }
  void TearDown() override {
    // Released before the base class tears down, so the fixture holds no service objects at that
    // point.
    storage_.reset();
    root_.reset();
    ServiceTest::TearDown();
  }

  // Since it returns a value it cannot use a fatal assertion. A value of another type comes back
  // as -12345, which none of the tests expects, so a wrong type fails the caller's comparison as
  // well.
  LONG Number(PROPID id) {
    PROPSPEC spec = ById(id);
    Variant value;
    EXPECT_EQ(storage_->ReadMultiple(1, &spec, &value.v), S_OK) << id;
    return value.v.vt == VT_I4 ? value.v.lVal : -12345;
  }
  HRESULT WriteNumber(PROPID id, LONG number) {
    PROPSPEC spec = ById(id);
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    // The last argument is the lowest id that may be given to properties specified by name; it has
    // no effect on those specified by id.
    return storage_->WriteMultiple(1, &spec, &value, 2);
  }

  Ref<IWiaItem2> root_;
  Ref<IWiaPropertyStorage> storage_;
};

TEST_F(WiaProperties, TheApplicationsPropertiesWithTheirTypes) {
  const struct {
    PROPID id;
    VARTYPE vt;
    const char* name;
  } cases[] = {
      {WIA_IPA_ITEM_NAME, VT_BSTR, "Item Name"},
      {WIA_IPA_FULL_ITEM_NAME, VT_BSTR, "Full Item Name"},
      {WIA_IPA_ITEM_TIME, VT_VECTOR | VT_UI2, "Item Time Stamp"},
      {WIA_IPA_ITEM_FLAGS, VT_I4, "Item Flags"},
      {WIA_IPA_FORMAT, VT_CLSID, "Format"},
      {WIA_IPA_PREFERRED_FORMAT, VT_CLSID, "Preferred Format"},
      {WIA_IPA_TYMED, VT_I4, "Media Type"},
      {WIA_IPA_DEPTH, VT_I4, "Bits Per Pixel"},
      {WIA_IPA_DATATYPE, VT_I4, "Data Type"},
      {WIA_IPS_XRES, VT_I4, "Horizontal Resolution"},
      {WIA_IPS_YRES, VT_I4, "Vertical Resolution"},
      {WIA_IPS_XEXTENT, VT_I4, "Horizontal Extent"},
      {WIA_IPS_YEXTENT, VT_I4, "Vertical Extent"},
      {WIA_IPS_PAGES, VT_I4, "Pages"},
      {WIA_IPS_DOCUMENT_HANDLING_SELECT, VT_I4, "Document Handling Select"},
      {WIA_IPA_ITEM_CATEGORY, VT_CLSID, "Item Category"},
      {kLampIntensity, VT_R8, "Lamp Intensity"},
      {WIA_PRIVATE_ITEMPROP + 1, VT_UI1, "Lamp Mode"},
      {WIA_PRIVATE_ITEMPROP + 2, VT_VECTOR | VT_UI1, "Calibration Table"},
      {WIA_PRIVATE_ITEMPROP + 3, VT_UI4, "Scan Counter"},
  };
  std::vector<PROPSPEC> specs;
  // The specs keep the order of the table, so values[i] belongs to cases[i].
  for (const auto& c : cases) specs.push_back(ById(c.id));
  std::vector<PROPVARIANT> values(specs.size());
  // S_OK alone does not prove that every id exists, because one known property is enough for it.
  // The type check of each value does: an unknown one would be VT_EMPTY.
  ASSERT_EQ(storage_->ReadMultiple(static_cast<ULONG>(specs.size()), specs.data(), values.data()), S_OK);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(values[i].vt, cases[i].vt) << cases[i].name;
    PropVariantClear(&values[i]);
  }
  Ref<IEnumSTATPROPSTG> all;
  ASSERT_EQ(storage_->Enum(all.put()), S_OK);
  STATPROPSTG entry;
  std::size_t seen = 0;
  while (all->Next(1, &entry, nullptr) == S_OK) {
    // Entries are matched by id, so the order of the enumeration does not matter. The final count
    // of matches must equal the number of rows, so a property that is missing or listed twice
    // fails.
    for (const auto& c : cases)
      if (c.id == entry.propid) {
        EXPECT_EQ(Narrow(entry.lpwstrName), c.name);
        EXPECT_EQ(entry.vt, c.vt) << c.name;
        ++seen;
      }
    // Next allocates the name for the caller, so it is freed for every entry, whether or not the
    // table has a row for it.
    CoTaskMemFree(entry.lpwstrName);
  }
  EXPECT_EQ(seen, std::size(cases)) << "Enum lists every property";
  EXPECT_EQ(Service::LiveObjects(ObjectKind::PropertyEnumerator), 1);
}

TEST_F(WiaProperties, UnknownPropertiesReadAsEmpty) {
  PROPSPEC specs[] = {ById(WIA_IPA_DEPTH), ById(99999)};
  PROPVARIANT values[2];
  ASSERT_EQ(storage_->ReadMultiple(2, specs, values), S_OK);
  EXPECT_EQ(values[0].vt, VT_I4);
  EXPECT_EQ(values[1].vt, VT_EMPTY);
  PROPSPEC unknown[] = {ById(99999), ById(88888)};
  // The array can be reused without clearing, because the VT_I4 and VT_EMPTY left in it own no
  // memory.
  EXPECT_EQ(storage_->ReadMultiple(2, unknown, values), S_FALSE) << "none of them exists";
  EXPECT_EQ(values[0].vt, VT_EMPTY);
  const std::vector<PROPID> expected = {99999, 88888};
  // Checked before the call with null specs, which would otherwise be a later call of the same
  // method.
  EXPECT_EQ(Service::LastCall("IWiaPropertyStorage::ReadMultiple")->propids, expected);
  EXPECT_EQ(storage_->ReadMultiple(1, nullptr, values), E_INVALIDARG);
}

TEST_F(WiaProperties, WritesRefusedAsDocumented) {
  // The order of the rows matters. The extent case relies on the default 100 dpi, where the bed is
  // 850 pixels wide, so it must come before the row that sets 300 dpi. The accepted brightness of
  // -1000 is what the all-or-nothing check reads back.
  const struct {
    const char* name;
    PROPID id;
    LONG value;
    VARTYPE vt;
    HRESULT expected;
  } cases[] = {
      {"read-only", WIA_IPA_ITEM_FLAGS, 0, VT_I4, E_ACCESSDENIED},
      {"read-only size", WIA_IPA_PIXELS_PER_LINE, 10, VT_I4, E_ACCESSDENIED},
      {"not in the list", WIA_IPS_XRES, 123, VT_I4, E_INVALIDARG},
      {"depth not in the list", WIA_IPA_DEPTH, 16, VT_I4, E_INVALIDARG},
      {"above the range", WIA_IPS_BRIGHTNESS, 1001, VT_I4, E_INVALIDARG},
      {"below the range", WIA_IPS_CONTRAST, -1001, VT_I4, E_INVALIDARG},
      {"extent beyond the bed", WIA_IPS_XEXTENT, 851, VT_I4, E_INVALIDARG},
      {"extent zero", WIA_IPS_YEXTENT, 0, VT_I4, E_INVALIDARG},
      {"a flag not valid", WIA_IPS_DOCUMENT_HANDLING_SELECT, DUPLEX, VT_I4, E_INVALIDARG},
      {"another type", WIA_IPS_XRES, 300, VT_UI4, E_INVALIDARG},
      {"unknown property", 99999, 1, VT_I4, E_INVALIDARG},
      {"in the list", WIA_IPS_XRES, 300, VT_I4, S_OK},
      {"in the range", WIA_IPS_BRIGHTNESS, -1000, VT_I4, S_OK},
      {"a valid flag", WIA_IPS_DOCUMENT_HANDLING_SELECT, FEEDER, VT_I4, S_OK},
  };
  for (const auto& c : cases) {
    PROPSPEC spec = ById(c.id);
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = c.vt;
    // lVal shares its bytes with the unsigned member, so the VT_UI4 row really carries 300. That
    // number is in the list, which leaves the type as the only reason to refuse it.
    value.lVal = c.value;
    EXPECT_EQ(storage_->WriteMultiple(1, &spec, &value, 2), c.expected) << c.name;
  }

  // All or nothing: one refused value keeps the others from being written.
  PROPSPEC specs[] = {ById(WIA_IPS_BRIGHTNESS), ById(WIA_IPS_CONTRAST)};
  PROPVARIANT values[2];
  for (PROPVARIANT& v : values) {
    PropVariantInit(&v);
    v.vt = VT_I4;
  }
  // The acceptable value comes first and the one above the maximum of 1000 second. A storage that
  // wrote each value as soon as it had checked it would leave brightness at 500.
  values[0].lVal = 500;
  values[1].lVal = 5000;
  EXPECT_EQ(storage_->WriteMultiple(2, specs, values, 2), E_INVALIDARG);
  EXPECT_EQ(Number(WIA_IPS_BRIGHTNESS), -1000) << "left as it was";

  // A format outside the VT_CLSID list.
  PROPSPEC format = ById(WIA_IPA_FORMAT);
  GUID tiff = WiaImgFmt_TIFF;
  PROPVARIANT clsid;
  PropVariantInit(&clsid);
  clsid.vt = VT_CLSID;
  // The variant only borrows the address of a local GUID. It must not be passed to
  // PropVariantClear, which would try to free that address.
  clsid.puuid = &tiff;
  EXPECT_EQ(storage_->WriteMultiple(1, &format, &clsid, 2), E_INVALIDARG);
  GUID memory = WiaImgFmt_MEMORYBMP;
  clsid.puuid = &memory;
  EXPECT_EQ(storage_->WriteMultiple(1, &format, &clsid, 2), S_OK);
}

TEST_F(WiaProperties, DependentValuesFollowAWrite) {
  EXPECT_EQ(Number(WIA_IPS_XRES), 100);
  EXPECT_EQ(Number(WIA_IPS_XEXTENT), 850) << "the whole A4 bed at 100 dpi";
  EXPECT_EQ(Number(WIA_IPS_YEXTENT), 1170);
  // 850 pixels of 3 bytes make 2550 bytes, and the next multiple of four is 2552.
  EXPECT_EQ(Number(WIA_IPA_BYTES_PER_LINE), 2552) << "24-bit rows padded to four bytes";

  ASSERT_EQ(WriteNumber(WIA_IPS_XRES, 300), S_OK);
  // The extent is counted in pixels, so the same 8.5 inches become 8.5 * 300 = 2550.
  EXPECT_EQ(Number(WIA_IPS_XEXTENT), 2550) << "a new resolution selects the whole bed again";
  EXPECT_EQ(Number(WIA_IPA_PIXELS_PER_LINE), 2550);
  EXPECT_EQ(WriteNumber(WIA_IPS_XEXTENT, 2550), S_OK) << "the range grew with the resolution";

  // The dependency runs both ways: the data type sets depth and channels here, and below a depth
  // of 1 sets the data type to threshold.
  ASSERT_EQ(WriteNumber(WIA_IPA_DATATYPE, WIA_DATA_GRAYSCALE), S_OK);
  EXPECT_EQ(Number(WIA_IPA_DEPTH), 8);
  EXPECT_EQ(Number(WIA_IPA_CHANNELS_PER_PIXEL), 1);
  ASSERT_EQ(WriteNumber(WIA_IPA_DEPTH, 1), S_OK);
  EXPECT_EQ(Number(WIA_IPA_DATATYPE), WIA_DATA_THRESHOLD);
  // 2550 pixels of one bit need 319 bytes, padded to 320.
  EXPECT_EQ(Number(WIA_IPA_BYTES_PER_LINE), 320);

  // Start and extent together may not pass the bed width of 2550: 550 + 2000 just fits, 550 + 2001
  // does not.
  ASSERT_EQ(WriteNumber(WIA_IPS_XPOS, 550), S_OK);
  EXPECT_EQ(WriteNumber(WIA_IPS_XEXTENT, 2001), E_INVALIDARG) << "the start leaves 2000 pixels";
  EXPECT_EQ(WriteNumber(WIA_IPS_XEXTENT, 2000), S_OK);

  // Another tree of the same device keeps its own values.
  Ref<IWiaItem2> other;
  // The first tree now stands at 300 dpi. The second must still read the default of 100, which
  // shows that values belong to a tree and not to the device.
  ASSERT_EQ(CreateRoot2(0, other.put()), S_OK);
  Bstr name(Ole("0000\\Root\\Feeder"));
  Ref<IWiaItem2> feeder;
  ASSERT_EQ(other->FindItemByName(0, name.get(), feeder.put()), S_OK);
  Ref<IWiaPropertyStorage> storage;
  ASSERT_EQ(feeder->QueryInterface(IID_IWiaPropertyStorage, storage.put_void()), S_OK);
  PROPSPEC spec = ById(WIA_IPS_XRES);
  Variant xres;
  ASSERT_EQ(storage->ReadMultiple(1, &spec, &xres.v), S_OK);
  EXPECT_EQ(xres.v.lVal, 100);
}

TEST_F(WiaProperties, ALongerBedMakesALongerPage) {
  for (const char* fullName : {"0000\\Root\\Flatbed", "0000\\Root\\Feeder"}) {
    SCOPED_TRACE(fullName);
    // Opens a new tree on each pass, so the 600 dpi and the short extent written for the flatbed
    // do not reach the feeder's pass.
    Open("feeder:2:length=150", fullName);
    EXPECT_EQ(Number(WIA_IPS_YEXTENT), 15000) << "the whole 150-inch bed at 100 dpi";
    EXPECT_EQ(Number(WIA_IPS_XEXTENT), 850) << "as wide as A4";
    // Only the vertical resolution changes: 150 inches * 600 gives 90000 lines, while a row stays
    // at 850 pixels, or 2552 bytes.
    ASSERT_EQ(WriteNumber(WIA_IPS_YRES, 600), S_OK);
    EXPECT_EQ(Number(WIA_IPA_NUMBER_OF_LINES), 90000);
    // The two headers of a BMP, 14 and 40 bytes, plus the rows: 54 + 229680000 = 229680054, which
    // still fits a LONG.
    EXPECT_EQ(Number(WIA_IPA_ITEM_SIZE), 14 + 40 + 2552 * 90000);
    EXPECT_EQ(WriteNumber(WIA_IPS_YEXTENT, 90001), E_INVALIDARG);
    EXPECT_EQ(WriteNumber(WIA_IPS_YEXTENT, 1234), S_OK) << "any part of it";
    // The size follows the selected part and not the bed: 54 + 2552 * 1234 = 3149222.
    EXPECT_EQ(Number(WIA_IPA_ITEM_SIZE), 14 + 40 + 2552 * 1234);
  }
  Ref<IWiaPropertyStorage> root;
  ASSERT_EQ(root_->QueryInterface(IID_IWiaPropertyStorage, root.put_void()), S_OK);
  // The root gives bed sizes in thousandths of an inch, so 150 inches read as 150000 for both the
  // flatbed and the feeder.
  for (const PROPID id : {WIA_DPS_VERTICAL_BED_SIZE, WIA_DPS_VERTICAL_SHEET_FEED_SIZE}) {
    PROPSPEC spec = ById(id);
    Variant value;
    ASSERT_EQ(root->ReadMultiple(1, &spec, &value.v), S_OK) << id;
    EXPECT_EQ(value.v.lVal, 150000) << id;
  }
}

TEST_F(WiaProperties, AttributesInTheirDocumentedForms) {
  // One property for each form: range, list of numbers, flags, list of GUIDs, plain read-only, and
  // an unknown id. The same index is used in flags and valid below.
  PROPSPEC specs[] = {ById(WIA_IPS_BRIGHTNESS), ById(WIA_IPS_XRES), ById(WIA_IPS_DOCUMENT_HANDLING_SELECT),
                      ById(WIA_IPA_FORMAT), ById(WIA_IPA_ITEM_NAME), ById(99999)};
  ULONG flags[6];
  PROPVARIANT valid[6];
  ASSERT_EQ(storage_->GetPropertyAttributes(6, specs, flags, valid), S_OK);

  EXPECT_EQ(flags[0], static_cast<ULONG>(WIA_PROP_RW | WIA_PROP_RANGE));
  ASSERT_EQ(valid[0].vt, VT_VECTOR | VT_I4);
  ASSERT_EQ(valid[0].cal.cElems, static_cast<ULONG>(WIA_RANGE_NUM_ELEMS));
  EXPECT_EQ(valid[0].cal.pElems[WIA_RANGE_MIN], -1000);
  EXPECT_EQ(valid[0].cal.pElems[WIA_RANGE_NOM], 0);
  EXPECT_EQ(valid[0].cal.pElems[WIA_RANGE_MAX], 1000);
  EXPECT_EQ(valid[0].cal.pElems[WIA_RANGE_STEP], 1);

  EXPECT_EQ(flags[1], static_cast<ULONG>(WIA_PROP_RW | WIA_PROP_LIST));
  ASSERT_EQ(valid[1].vt, VT_VECTOR | VT_I4);
  // A list starts with its count and its nominal value, and the choices follow. Copying from
  // WIA_LIST_VALUES to the end leaves just the six resolutions, so the vector has eight elements.
  const std::vector<LONG> resolutions(valid[1].cal.pElems + WIA_LIST_VALUES, valid[1].cal.pElems + valid[1].cal.cElems);
  EXPECT_EQ(resolutions, (std::vector<LONG>{75, 100, 150, 200, 300, 600}));
  EXPECT_EQ(valid[1].cal.pElems[WIA_LIST_COUNT], 6);
  EXPECT_EQ(valid[1].cal.pElems[WIA_LIST_NOM], 100);

  EXPECT_EQ(flags[2], static_cast<ULONG>(WIA_PROP_RW | WIA_PROP_FLAG));
  ASSERT_EQ(valid[2].vt, VT_VECTOR | VT_I4);
  EXPECT_EQ(valid[2].cal.pElems[WIA_FLAG_NOM], FEEDER);
  // The mask of valid bits holds FEEDER alone, which is why writing DUPLEX is refused on this
  // device.
  EXPECT_EQ(valid[2].cal.pElems[WIA_FLAG_VALUES], FEEDER);

  EXPECT_EQ(flags[3], static_cast<ULONG>(WIA_PROP_RW | WIA_PROP_LIST));
  ASSERT_EQ(valid[3].vt, VT_VECTOR | VT_CLSID);
  // Four elements for two formats, because the count and the nominal value take the first two
  // places here as well.
  ASSERT_EQ(valid[3].cauuid.cElems, 4u);
  EXPECT_TRUE(IsEqualGUID(valid[3].cauuid.pElems[WIA_LIST_NOM], WiaImgFmt_BMP));
  EXPECT_TRUE(IsEqualGUID(valid[3].cauuid.pElems[WIA_LIST_VALUES], WiaImgFmt_BMP));
  EXPECT_TRUE(IsEqualGUID(valid[3].cauuid.pElems[WIA_LIST_VALUES + 1], WiaImgFmt_MEMORYBMP));

  EXPECT_EQ(flags[4], static_cast<ULONG>(WIA_PROP_READ | WIA_PROP_NONE));
  EXPECT_EQ(valid[4].vt, VT_EMPTY);
  // An unknown id does not fail the call; it shows only in its flags being 0.
  EXPECT_EQ(flags[5], 0u) << "unknown";
  for (PROPVARIANT& v : valid) PropVariantClear(&v);
}

TEST_F(WiaProperties, InjectedValueTypes) {
  const struct {
    VARTYPE vt;
  } cases[] = {{VT_R8}, {VT_UI1}, {VT_BSTR}, {VT_I2}, {VT_VECTOR | VT_I4}, {VT_CLSID}, {VT_EMPTY}};
  for (const auto& c : cases) {
    // Each pass replaces the override of the pass before, as the type check below shows, so no
    // clearing is needed between them.
    Service::OverrideValueType("IWiaPropertyStorage::ReadMultiple", WIA_IPA_DEPTH, c.vt);
    PROPSPEC specs[] = {ById(WIA_IPA_DEPTH), ById(WIA_IPS_XRES)};
    PROPVARIANT values[2];
    ASSERT_EQ(storage_->ReadMultiple(2, specs, values), S_OK);
    EXPECT_EQ(values[0].vt, c.vt);
    EXPECT_EQ(values[1].vt, VT_I4) << "only the property named";
    // The value is converted and not merely relabelled: the depth of 24 arrives as the double
    // 24.0, and for VT_BSTR as the text 24.
    if (c.vt == VT_R8) {
      EXPECT_EQ(values[0].dblVal, 24.0);
    }
    if (c.vt == VT_BSTR) {
      EXPECT_EQ(Narrow(values[0].bstrVal), "24");
    }
    // Clearing must succeed for the injected types too, including the string, vector and GUID,
    // whose memory PropVariantClear frees.
    for (PROPVARIANT& v : values) EXPECT_EQ(PropVariantClear(&v), S_OK);
  }
  // VT_ILLEGAL takes the override away. Number accepts only VT_I4, so getting 24 shows that the
  // real type is back.
  Service::OverrideValueType("IWiaPropertyStorage::ReadMultiple", WIA_IPA_DEPTH, VT_ILLEGAL);
  EXPECT_EQ(Number(WIA_IPA_DEPTH), 24) << "the override removed";

  // Overrides are set for a method and a property together, so this one changes the type that the
  // enumeration reports for the item name.
  Service::OverrideValueType("IEnumSTATPROPSTG::Next", WIA_IPA_ITEM_NAME, VT_R4);
  Ref<IEnumSTATPROPSTG> all;
  ASSERT_EQ(storage_->Enum(all.put()), S_OK);
  STATPROPSTG entries[64];
  ULONG fetched = 0;
  // S_FALSE means that the item has fewer than 64 properties, so this one call has fetched them
  // all and the loop below sees every entry.
  ASSERT_EQ(all->Next(64, entries, &fetched), S_FALSE);
  bool found = false;
  for (ULONG i = 0; i < fetched; ++i) {
    if (entries[i].propid == WIA_IPA_ITEM_NAME) found = entries[i].vt == VT_R4;
    if (entries[i].propid == WIA_IPA_FULL_ITEM_NAME) {
      EXPECT_EQ(entries[i].vt, VT_BSTR);
    }
    CoTaskMemFree(entries[i].lpwstrName);
  }
  EXPECT_TRUE(found);
  // The log keeps the number asked for, not the smaller number fetched.
  EXPECT_EQ(Service::LastCall("IEnumSTATPROPSTG::Next")->count, 64u);
  // The override on the enumeration is still set at this point and is removed before the test
  // ends.
  Service::ClearFaults();
}

}  // namespace
}  // namespace wiatest
