// The property storage handlers as a scanning application meets them: the
// values read, described and written in their wire form, the enumeration of
// property names handed out, QueryInterface, and what each answers and logs
// when WIA fails, when a value cannot travel and when the host's list does
// not fit the call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PropertySession.h"

namespace executortest {
namespace {

using testbed::WireValue;
using testbed::params::ParamWriter;
namespace methods = testbed::methods;

using StorageHandlers = PropertySession;

// The iterator-range constructor narrows each unsigned to one byte, so expected replies can be
// spelled with plain ints and no casts. A value above 0xFF would silently lose its high bits.
Bytes Hex(std::initializer_list<unsigned> bytes) { return Bytes(bytes.begin(), bytes.end()); }
// For numbers that are SDK constants or known only at run time. They go through the testbed's own
// wire writer, so they get the same width and byte order as the rest of a message.
void AppendU32(Bytes& b, std::uint32_t v) { testbed::wire::Writer(b).U32(v); }
// The first argument is taken by value, so the caller's bytes stay as they were and temporaries
// can be joined inside a table initializer.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- The replies byte for byte ----

TEST_F(StorageHandlers, RepliesAreByteExact) {
  ASSERT_TRUE(Service::SetDevices("camera"));
  const std::uint32_t root = Root();
  // [30, array of one VT_I4]: the pictures the camera holds.
  const std::uint32_t taken[] = {WIA_DPC_PICTURES_TAKEN};
  const auto read = testbed::ReadMultiple(client, root, taken);
  ASSERT_TRUE(read.answered);
  EXPECT_EQ(read.status, 0u);
  // 0x1E is the 30 and 0x11 leads the value array. Three little-endian numbers follow: the count
  // 1, the type VT_I4, which is 3, and the value 3. The last two groups look alike only because
  // the camera holds three pictures.
  EXPECT_EQ(read.data, Hex({0x08, 0x1E, 0x11, 0x01, 0, 0, 0, 0x03, 0, 0, 0, 0x03, 0, 0, 0}));

  // [27, one flag, one VT_EMPTY value] for a property the storage lacks:
  // nothing filled, WIA's S_FALSE.
  const std::uint32_t missing[] = {0x7777};
  const auto attributes = testbed::GetPropertyAttributes(client, root, missing);
  EXPECT_EQ(attributes.status, kSFalse);
  // 0x1B is the 27. 0x0F leads the flags: count 1, flag 0. 0x11 leads the values: count 1, then
  // type 0 for VT_EMPTY, which has no value bytes after it. S_FALSE is a success code, so the
  // reply keeps its bytes, unlike the failures tested further down, which answer with none.
  EXPECT_EQ(attributes.data, Hex({0x08, 0x1B, 0x0F, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x01, 0, 0, 0, 0, 0, 0, 0}));
  // Flags as WIA fills them, beside the valid values (none for a read-only one).
  const std::uint32_t pictures[] = {WIA_DPC_PICTURES_TAKEN};
  const auto filled = testbed::GetPropertyAttributes(client, root, pictures);
  EXPECT_EQ(filled.status, 0u);
  // Built in three parts: the header with a flag count of 1, the flag word from the SDK constants,
  // then a value array holding a single VT_EMPTY. Only the flag word differs from the reply for
  // the missing property.
  Bytes expected = Hex({0x08, 0x1B, 0x0F, 0x01, 0, 0, 0});
  AppendU32(expected, WIA_PROP_READ | WIA_PROP_NONE);
  expected.insert(expected.end(), {0x11, 0x01, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(filled.data, expected);

  // [25, int id of the new enumerator].
  const auto names = testbed::EnumProperties(client, root);
  // Fatal on purpose: the id taken next, and the reply built from it, mean something only when the
  // call succeeded.
  ASSERT_EQ(names.status, 0u);
  const std::uint32_t id = Keep(names.objectId);
  // 0x19 is the 25 and 0x00 leads the int. The id is assigned at run time, so it is appended from
  // the decoded answer. This pins the layout around the id, not its value.
  Bytes enumReply = Hex({0x08, 0x19, 0x00});
  AppendU32(enumReply, id);
  EXPECT_EQ(names.data, enumReply);
}

// ---- Values ----

TEST_F(StorageHandlers, ReadMultipleAnswersEveryValueInTheOrderAskedWithWiasTypes) {
  const std::uint32_t storage = FirstDeviceInfo();
  // The ids are 7, 5 and 2, in descending order, so a handler that sorted them or answered in the
  // storage's own order would fail the checks below.
  const std::uint32_t ids[] = {WIA_DIP_DEV_NAME, WIA_DIP_DEV_TYPE, WIA_DIP_DEV_ID};
  const auto read = testbed::ReadMultiple(client, storage, ids);
  ASSERT_EQ(read.status, 0u);
  ASSERT_TRUE(read.values.has_value());
  ASSERT_EQ(read.values->size(), 3u);
  EXPECT_EQ((*read.values)[0].vt, VT_BSTR);
  EXPECT_EQ((*read.values)[1].vt, VT_I4);
  // WIA keeps the STI device type in the high word of this property and the subtype in the low
  // one. A scanner is type 1, so the value is 1 << 16 = 65536.
  EXPECT_EQ((*read.values)[1].AsInt(), StiDeviceTypeScanner << 16);
  EXPECT_EQ((*read.values)[2].AsText(), std::u16string(kFirstDevice));
  // The reply alone would not show a handler that reordered the ids for WIA and then sorted the
  // values back, so the list WIA received is compared too.
  const auto seen = Service::LastCall("IWiaPropertyStorage::ReadMultiple");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->propids, (std::vector<PROPID>{WIA_DIP_DEV_NAME, WIA_DIP_DEV_TYPE, WIA_DIP_DEV_ID}));

  // None asked: WIA called with a count of 0, an empty array back.
  const auto none = testbed::ReadMultiple(client, storage, {});
  EXPECT_EQ(none.status, 0u);
  EXPECT_EQ(none.data, Hex({0x08, 0x1E, 0x11, 0, 0, 0, 0}));
  EXPECT_EQ(Service::LastCall("IWiaPropertyStorage::ReadMultiple")->count, 0u);
}

#if !defined(_WIN32)
TEST_F(StorageHandlers, EveryValueReadOrWrittenIsTracedWithItsIdAndNoName) {
  const std::uint32_t storage = FirstDeviceInfo();
  // Started only after the device info storage has been fetched, so the exact counts below concern
  // the reads and writes made from here on.
  StartTrace();
  const std::uint32_t ids[] = {WIA_DIP_HW_CONFIG, WIA_DIP_DEV_TYPE};
  ASSERT_EQ(testbed::ReadMultiple(client, storage, ids).status, 0u);
  auto texts = WideTraceTexts();
  EXPECT_EQ(Count(texts, "ID = 11, Name = \"N/A\", Value = \"0\""), 1u);
  // The value is traced in decimal, here 65536.
  EXPECT_EQ(Count(texts, "ID = 5, Name = \"N/A\", Value = \"" + std::to_string(StiDeviceTypeScanner << 16) + "\""), 1u);

  // Despite its name, the method takes any HRESULT, and the handler then reports that code. With
  // S_OK the write counts as carried out.
  Service::FailMethod("IWiaPropertyStorage::WriteMultiple", S_OK, 1);
  const std::uint32_t written[] = {WIA_DIP_HW_CONFIG};
  // The value 7 differs from the 0 read for the same property above, so the line counted below can
  // come only from the write.
  const WireValue seven[] = {WireValue::I4(7)};
  ASSERT_EQ(testbed::WriteMultiple(client, storage, written, seven).status, 0u);
  texts = WideTraceTexts();
  EXPECT_EQ(Count(texts, "ID = 11, Name = \"N/A\", Value = \"7\""), 1u);
}
#endif

TEST_F(StorageHandlers, WriteMultipleHandsWiaTheHostsValuesAndAnswersItsCodeWithoutBytes) {
  const std::uint32_t storage = FirstDeviceInfo();
  const std::uint32_t ids[] = {WIA_DIP_HW_CONFIG, WIA_DIP_DEV_NAME};
  const WireValue values[] = {WireValue::I4(7), WireValue::Bstr(u"renamed")};
  // Both are success codes. S_FALSE has to reach the host as it is and not be folded into S_OK.
  for (const HRESULT hr : {S_OK, S_FALSE}) {
    Service::FailMethod("IWiaPropertyStorage::WriteMultiple", hr, 1);
    const auto answer = testbed::WriteMultiple(client, storage, ids, values, 0x1000);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, static_cast<std::uint32_t>(hr));
    // A write has no outputs, so its whole answer is the status, on success as on failure.
    EXPECT_TRUE(answer.data.empty());
    const auto seen = Service::LastCall("IWiaPropertyStorage::WriteMultiple");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->count, 2u);
    EXPECT_EQ(seen->propids, (std::vector<PROPID>{WIA_DIP_HW_CONFIG, WIA_DIP_DEV_NAME}));
  }
}

// Lists the host may send that the call cannot be made of: nothing reaches WIA.
TEST_F(StorageHandlers, WritesThatCannotBeMadeReachNoWia) {
  const std::uint32_t storage = FirstDeviceInfo();
  const std::uint32_t one[] = {WIA_DIP_HW_CONFIG};
  const std::uint32_t three[] = {WIA_DIP_HW_CONFIG, WIA_DIP_DEV_TYPE, WIA_DIP_DEV_NAME};
  const WireValue i4[] = {WireValue::I4(1)};
  const WireValue ui1[] = {WireValue::UI1(1)};
  // Given as raw type and little-endian bytes: 0x3FE8000000000000 is 1.5 times 2 to the power -1.
  const WireValue r8[] = {{VT_R8, {0, 0, 0, 0, 0, 0, 0xE8, 0x3F}}};  // 0.75
  const struct {
    const char* what;
    // The spans only point at the arrays above, which must therefore outlive the table.
    std::span<const std::uint32_t> ids;
    std::span<const WireValue> values;
    std::uint32_t status;
  } cases[] = {
      // WIA takes one count for both arrays.
      {"fewer values than properties", three, i4, kEInvalidArg},
      {"no values at all", one, {}, kEInvalidArg},
      // The wire form takes a VT_UI1 from the host; this side cannot send one.
      {"a VT_UI1 value", one, ui1, kDispEBadVarType},
      // Neither side has a kind for it.
      {"a VT_R8 value", one, r8, kDispEBadVarType},
  };
  // A baseline, because the counter may already stand above zero. It is compared once after the
  // loop, where a write from any one of the cases would show.
  const long calls = Service::Calls("IWiaPropertyStorage::WriteMultiple");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = testbed::WriteMultiple(client, storage, c.ids, c.values);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(answer.data.empty());
  }
  EXPECT_EQ(Service::Calls("IWiaPropertyStorage::WriteMultiple"), calls) << "nothing written";
}

// PRSPEC_LPWSTR: the wire has no name, only 4 bytes a pointer would be made
// of. The list is refused while it is read, so no call that takes
// PROPSPECs reaches WIA with one.
TEST_F(StorageHandlers, APropertyNamedByTextIsRefusedBeforeWia) {
  const std::uint32_t storage = FirstDeviceInfo();
  const WireValue one[] = {WireValue::I4(1)};
  const struct {
    std::uint8_t method;
    const char* wiaMethod;
    // Only the write has further inputs. They are supplied so that its list is complete apart from
    // the PROPSPEC, and the refusal cannot be put down to missing inputs.
    Bytes after;  // the inputs that follow the PROPSPEC array
  } cases[] = {
      {methods::kStorageReadMultiple, "IWiaPropertyStorage::ReadMultiple", {}},
      {methods::kStorageGetPropertyAttributes, "IWiaPropertyStorage::GetPropertyAttributes", {}},
      {methods::kStorageWriteMultiple, "IWiaPropertyStorage::WriteMultiple",
       Cat(testbed::PropVariantArray(one), {0x03, 0x02, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wiaMethod);
    // The result is dropped on purpose: this empties the log, so the single failure line expected
    // below belongs to this case.
    TakeLog();
    const long calls = Service::Calls(c.wiaMethod);
    Bytes list = testbed::params::Call(c.method, storage).Bytes();
    // Appended by hand to the start of the call: 16 leads the PROPSPEC array, then come the count
    // 1, kind 0 and the four bytes that stand where a property id would.
    testbed::wire::Writer(list).U8(16).U32(1).U32(0 /* PRSPEC_LPWSTR */).U32(0x41414141).Raw(c.after);
    const auto answer = client.CallWithList(storage, c.method, list);
    ASSERT_TRUE(answer.answered);
    // A refused kind of PROPSPEC answers E_UNEXPECTED, whereas a refused value type answers
    // DISP_E_BADVARTYPE.
    EXPECT_EQ(answer.status, kEUnexpected);
    EXPECT_TRUE(answer.data.empty());
    EXPECT_EQ(Service::Calls(c.wiaMethod), calls) << "no WIA call";
    // The status, the empty reply and the call count are checked in every build, the text only
    // where traces can be observed.
    if (testsupport::kCanObserveTraces) {
      const auto log = Failures(TakeLog());
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].message,
                "DEVICES-TORVE-WIA: processing cmd from virtual channel failed, exception caught: Property "
                "specification of kind 0 cannot be carried. WIA scanning application might behave unexpectedly.");
    }
  }
}

// A value, or valid values, that WIA hands back of a type the wire form
// cannot carry fail the call: no reply bytes, nothing written to WIA, and
// what WIA handed back is released all the same (the suite's leak check).
TEST_F(StorageHandlers, ValueOfATypeTheWireCannotCarryFailsTheCall) {
  const std::uint32_t storage = FirstDeviceInfo();
  const std::uint32_t flatbed = FirstChild();
  // The id comes first and keeps a type the wire can carry. Refusing the second value must
  // therefore discard a reply whose first value was good.
  const std::uint32_t names[] = {WIA_DIP_DEV_ID, WIA_DIP_DEV_NAME};
  const std::uint32_t formats[] = {WIA_IPA_ITEM_NAME, WIA_IPA_FORMAT};
  // Converting to the common CallAnswer lets a read and an attributes call share one column,
  // though their helpers return different types.
  const auto read = [&] { return testbed::CallAnswer(testbed::ReadMultiple(client, storage, names)); };
  const struct {
    const char* what;
    VARTYPE readAs;  // the type the read's second value comes as; VT_ILLEGAL: as it is
    std::function<testbed::CallAnswer()> call;
    // The VARTYPE the log line must name, in decimal. For the list of GUIDs, VT_VECTOR | VT_CLSID
    // is 4096 + 72 = 4168.
    unsigned refused;
  } cases[] = {
      {"a VT_R8 value", VT_R8, read, VT_R8},
      {"a VT_UI1 value", VT_UI1, read, VT_UI1},
      {"a list of GUIDs as the value", VT_VECTOR | VT_CLSID, read, VT_VECTOR | VT_CLSID},
      // The formats an item transfers in are listed as GUIDs.
      {"a list of GUIDs as the valid values", VT_ILLEGAL,
       [&] { return testbed::CallAnswer(testbed::GetPropertyAttributes(client, flatbed, formats)); },
       VT_VECTOR | VT_CLSID},
  };
  const long writes = Service::Calls("IWiaPropertyStorage::WriteMultiple");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case, so no case inherits the type forced by the one before. VT_ILLEGAL
    // lifts the override for the case that does not read.
    Service::OverrideValueType("IWiaPropertyStorage::ReadMultiple", WIA_DIP_DEV_NAME, c.readAs);
    TakeLog();
    const auto answer = c.call();
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, kDispEBadVarType);
    EXPECT_TRUE(answer.data.empty());
    if (testsupport::kCanObserveTraces) {
      const auto log = Failures(TakeLog());
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].message,
                "DEVICES-TORVE-WIA: processing cmd from virtual channel failed, exception caught: Unsupported "
                "property value type: " +
                    std::to_string(c.refused) + "\n. WIA scanning application might behave unexpectedly.");
    }
  }
  EXPECT_EQ(Service::Calls("IWiaPropertyStorage::WriteMultiple"), writes) << "nothing written";
  // Lifts the override whichever case ran last, so the reads below show that a refused value does
  // not spoil later calls on the same storage.
  Service::OverrideValueType("IWiaPropertyStorage::ReadMultiple", WIA_DIP_DEV_NAME, VT_ILLEGAL);
  EXPECT_EQ(testbed::ReadMultiple(client, storage, names).status, 0u) << "the next read is carried out";
  const auto format = testbed::ReadMultiple(client, flatbed, formats);
  ASSERT_TRUE(format.values.has_value()) << "the format itself travels";
  ASSERT_EQ(format.values->size(), 2u);
  // A single GUID has a wire form. It is only the list of them, refused above as the valid values
  // of this same property, that has none.
  EXPECT_EQ((*format.values)[1].vt, VT_CLSID);
}

// ---- Failures ----

struct StorageCall {
  const char* wiaMethod;
  // The text is fixed to E_ACCESSDENIED. The system's message ends in a period of its own and the
  // line adds another, hence the two dots. Failing with another code would need other lines.
  const char* line;
  // Each row's lambda fixes the arguments of its method and reduces the answer to the common type,
  // so the tests can treat all rows alike.
  std::function<testbed::CallAnswer(testbed::WiaClient&, std::uint32_t)> call;
};
// At namespace scope, so that the lambdas below can use it without a capture.
const std::uint32_t kOneId[] = {WIA_DIP_DEV_ID};
const WireValue kOneValue[] = {WireValue::Bstr(u"x")};
// The write's line ends differently from the other three: scanning "will fail" rather than "might
// behave unexpectedly".
const StorageCall kStorageCalls[] = {
    {"IWiaPropertyStorage::Enum",
     "DEVICES-TORVE-WIA: Failed to enumerate the properties of WIA device, error is: Access is denied.. WIA scanning "
     "application might behave unexpectedly.",
     [](auto& c, std::uint32_t s) { return testbed::EnumProperties(c, s); }},
    {"IWiaPropertyStorage::GetPropertyAttributes",
     "DEVICES-TORVE-WIA: Failed to read the attributes and values of properties for WIA device, error is: Access is "
     "denied.. WIA scanning application might behave unexpectedly.",
     [](auto& c, std::uint32_t s) { return testbed::GetPropertyAttributes(c, s, kOneId); }},
    {"IWiaPropertyStorage::ReadMultiple",
     "DEVICES-TORVE-WIA: Failed to read multiple property values of WIA device, error is: Access is denied.. WIA "
     "scanning application might behave unexpectedly.",
     [](auto& c, std::uint32_t s) { return testbed::ReadMultiple(c, s, kOneId); }},
    {"IWiaPropertyStorage::WriteMultiple",
     "DEVICES-TORVE-WIA: Failed to write multiple property values of WIA device, error is: Access is denied.. WIA "
     "scanning will fail unexpectedly.",
     [](auto& c, std::uint32_t s) { return testbed::WriteMultiple(c, s, kOneId, kOneValue); }},
};

TEST_F(StorageHandlers, WiaFailureIsAnsweredExactlyWithNoBytesAndItsLine) {
  const std::uint32_t storage = FirstDeviceInfo();
  for (const auto& c : kStorageCalls) {
    SCOPED_TRACE(c.wiaMethod);
    TakeLog();
    // Read before the call, which is made inside the argument list of the check below. A count
    // taken any later could already include an object the failed call left behind.
    const long objects = Service::LiveObjects();
    // Armed again for each row, because each row fails a different method.
    Service::FailMethod(c.wiaMethod, E_ACCESSDENIED, 1);
    ExpectWiaFailureAnswered(c.call(client, storage), E_ACCESSDENIED, objects, c.line);
  }
}

TEST_F(StorageHandlers, CallOnAnObjectWithoutTheStorageAnswersTheUnmarshallingsFailureAndCallsNothing) {
  // A valid, registered id, but of an object that does not offer the property storage. What fails
  // is the unmarshalling to that interface, not the lookup of the id.
  const std::uint32_t devices = Devices();
  for (const auto& c : kStorageCalls) {
    SCOPED_TRACE(c.wiaMethod);
    TakeLog();
    // Taken before the call for the same reason as the object count above: the call runs while the
    // check's arguments are evaluated.
    const long calls = Service::Calls(c.wiaMethod);
    ExpectRefusedWithoutAWiaCall(c.call(client, devices), c.wiaMethod, calls);
  }
}

// ---- Enum and QueryInterface hand out new objects ----

TEST_F(StorageHandlers, EveryEnumRegistersAnotherEnumeratorReleasedWithItsId) {
  const std::uint32_t storage = FirstDeviceInfo();
  const std::uint32_t first = Keep(testbed::EnumProperties(client, storage).objectId);
  const std::uint32_t second = Keep(testbed::EnumProperties(client, storage).objectId);
  EXPECT_NE(first, second);
  // Two live enumerators rule out one object registered under two ids.
  EXPECT_EQ(Service::LiveObjects(ObjectKind::PropertyEnumerator), 2);
  const auto name = testbed::NextPropertyName(client, second);
  ASSERT_TRUE(name.name.has_value());
  // The first name the second enumerator gives is the storage's first property, so it starts at
  // the beginning while the other is still held.
  EXPECT_EQ(name.name->propid, static_cast<std::uint32_t>(WIA_DIP_DEV_ID));
  GiveBack(first);
  GiveBack(second);
  // Zero after both ids are given back means that neither the table nor the marshalling keeps a
  // reference.
  EXPECT_EQ(Service::LiveObjects(ObjectKind::PropertyEnumerator), 0);
}

TEST_F(StorageHandlers, QueryInterfaceHandsOutANewIdOrAnswersTheRefusal) {
  const std::uint32_t storage = FirstDeviceInfo();
  const auto own = testbed::QueryInterface(client, storage, methods::kStorageQueryInterface, CLSID_WiaDevMgr,
                                           IID_IWiaPropertyStorage);
  ASSERT_EQ(own.status, 0u);
  const std::uint32_t again = Keep(own.objectId);
  EXPECT_NE(again, storage) << "a new id for the target's own interface";
  const std::uint32_t ids[] = {WIA_DIP_DEV_ID};
  // If the read brought no values, value_or yields an empty vector and the check fails on size 0
  // instead of reading an empty optional.
  EXPECT_EQ(testbed::ReadMultiple(client, again, ids).values.value_or(std::vector<WireValue>{}).size(), 1u)
      << "the new id reaches the same storage";

  TakeLog();
  // Counted while the id from the first half is still held, so the comparison below shows only
  // what the refused query left behind.
  const long objects = Service::LiveObjects();
  const auto refused =
      testbed::QueryInterface(client, storage, methods::kStorageQueryInterface, CLSID_WiaDevMgr, IID_IWiaItem);
  // The storage unmarshals here, and its own QueryInterface refuses IWiaItem. That is the course
  // which writes a line, naming both the clsid and the iid the host sent.
  EXPECT_EQ(refused.status, kENoInterface);
  EXPECT_TRUE(refused.data.empty());
  EXPECT_EQ(Service::LiveObjects(), objects);
  if (testsupport::kCanObserveTraces) {
    const auto log = Failures(TakeLog());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message,
              "DEVICES-TORVE-WIA: Failed to query interface about property of WIA device, clsid is: "
              "{A1F4E726-8CF1-11D1-BF92-0060081ED811}, iid is: {4DB1AD10-3391-11D2-9A33-00C04FA36145}, error is: No "
              "such interface supported. WIA scanning application might behave unexpectedly.");
  }
  // An object without the storage: the common course, no line.
  const auto other = testbed::QueryInterface(client, Devices(), methods::kStorageQueryInterface, CLSID_WiaDevMgr,
                                             IID_IUnknown);
  // The same code as for the refused query above, but from an earlier step: the object does not
  // unmarshal as a property storage, so the query for IUnknown, which every COM object would
  // grant, is never made.
  EXPECT_EQ(other.status, kENoInterface);
  EXPECT_TRUE(Failures(TakeLog()).empty());
}

}  // namespace
}  // namespace executortest
