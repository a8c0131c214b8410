// The enumerator handlers as a scanning application meets them on device
// enumerations and property-name enumerations: counted, walked one element
// a call to their end, rewound, asked for another interface, and what each
// enumerator's handlers (items' and formats' too) answer and log when WIA
// fails or the object is of another kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ItemCalls.h"
#include "TransferCalls.h"
#include "support/PropertySession.h"

namespace executortest {
namespace {

namespace methods = testbed::methods;
using EnumeratorHandlers = PropertySession;

// Takes unsigned values so that hex literals and plain zeros can stand side by side in an expected
// reply. The range constructor narrows them to bytes one by one, so a value above 0xFF would lose
// its high bits without a message.
Bytes Hex(std::initializer_list<unsigned> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// A read without values, a count other than one and a value that is not text all give the empty
// string. A failed read therefore shows up in the caller as a device id that does not match, not
// as a crash on a missing value.
std::u16string DeviceIdOf(testbed::WiaClient& client, std::uint32_t storage) {
  const std::uint32_t ids[] = {WIA_DIP_DEV_ID};
  const auto read = testbed::ReadMultiple(client, storage, ids);
  if (!read.values || read.values->size() != 1) return {};
  return (*read.values)[0].AsText().value_or(u"");
}

// The count's last four bytes are the number in little-endian order, 02 00 00 00 for the two
// devices set here. The other replies are compared whole as well, so a change in the order or
// width of a field fails here even if the client's own parser would still accept it.
TEST_F(EnumeratorHandlers, DeviceEnumerationRepliesAreByteExact) {
  ASSERT_TRUE(Service::SetDevices("flatbed,camera"));
  const std::uint32_t devices = Devices();
  const auto count = testbed::EnumeratorGetCount(client, devices, methods::kDevInfoGetCount);
  EXPECT_EQ(count.status, 0u);
  EXPECT_EQ(count.data, Hex({0x08, 0x12, 0x03, 0x02, 0, 0, 0}));
  const auto next = testbed::EnumeratorNext(client, devices, methods::kDevInfoNext);
  EXPECT_EQ(next.status, 0u);
  const std::uint32_t id = Keep(next.objectId);
  Bytes expected = Hex({0x08, 0x13, 0x03, 0x01, 0, 0, 0, 0x00});
  // The id is given out at run time, so it is appended to the fixed part instead of being spelled
  // out as bytes.
  testbed::wire::Writer(expected).U32(id);
  EXPECT_EQ(next.data, expected);
  const auto reset = testbed::EnumeratorReset(client, devices, methods::kDevInfoReset);
  EXPECT_EQ(reset.status, 0u);
  EXPECT_EQ(reset.data, Hex({0x08, 0x14}));
}

// The steps build on one cursor and must stay in this order: three devices to the end, one call
// past it, the rewind, then a call that asks for nothing.
TEST_F(EnumeratorHandlers, DeviceEnumerationIsWalkedOneDeviceACallToItsEndAndRewound) {
  ASSERT_TRUE(Service::SetDevices("flatbed,feeder:5,camera"));
  const std::uint32_t devices = Devices();
  std::vector<std::uint32_t> seen;
  // celt above 1 asks WIA for one: the reply has room for one id.
  for (int i = 0; i < 3; ++i) {
    const auto next = testbed::EnumeratorNext(client, devices, methods::kDevInfoNext, 5);
    ASSERT_EQ(next.status, 0u) << i;
    EXPECT_EQ(next.fetched, 1u);
    // The service sees 1 although the client sent 5, so the limit is applied before WIA is called
    // and the cursor moves by one device, not five.
    EXPECT_EQ(Service::LastCall("IEnumWIA_DEV_INFO::Next")->count, 1u);
    seen.push_back(Keep(next.objectId));
  }
  EXPECT_NE(seen[0], seen[1]);
  // Three ids are held and none has been given back, so three storages must be alive.
  EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoStorage), 3);
  // The devices come in the order of the list given to SetDevices: the third entry, the camera,
  // has the id that ends in 0002.
  EXPECT_EQ(DeviceIdOf(client, seen[2]), u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002");

  // At the end: S_FALSE, nothing fetched, id 0, nothing registered.
  const long objects = Service::LiveObjects();
  // The object count was read just before this call, so an object registered for the empty answer
  // would show as a difference of one.
  const auto end = testbed::EnumeratorNext(client, devices, methods::kDevInfoNext);
  EXPECT_EQ(end.status, kSFalse);
  EXPECT_EQ(end.data, Hex({0x08, 0x13, 0x03, 0, 0, 0, 0, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(Service::LiveObjects(), objects);

  ASSERT_EQ(testbed::EnumeratorReset(client, devices, methods::kDevInfoReset).status, 0u);
  // The rewound cursor yields the first device again, under a further id. With the three ids in
  // seen, four storages are now held.
  const auto first = testbed::EnumeratorNext(client, devices, methods::kDevInfoNext);
  EXPECT_EQ(DeviceIdOf(client, Keep(first.objectId)), std::u16string(kFirstDevice)) << "rewound";

  // celt 0 asks for none.
  const auto none = testbed::EnumeratorNext(client, devices, methods::kDevInfoNext, 0);
  // The request for none goes through as 0 and is not raised to 1, as the service's record of the
  // call confirms below.
  EXPECT_EQ(none.fetched, 0u);
  EXPECT_EQ(none.objectId, 0u);
  EXPECT_EQ(Service::LastCall("IEnumWIA_DEV_INFO::Next")->count, 0u);

  for (const std::uint32_t id : seen) GiveBack(id);
  // Of the four storages held, the three in seen have been given back. The one left belongs to the
  // id obtained after the rewind; the call with celt 0 added none.
  EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoStorage), 1);
}

// No devices is an ordinary result: GetCount succeeds with 0, and the very first Next already
// reports the end with S_FALSE instead of an error.
TEST_F(EnumeratorHandlers, EmptyDeviceEnumerationCountsZero) {
  ASSERT_TRUE(Service::SetDevices("none"));
  const std::uint32_t devices = Devices();
  const auto count = testbed::EnumeratorGetCount(client, devices, methods::kDevInfoGetCount);
  EXPECT_EQ(count.status, 0u);
  EXPECT_EQ(count.count, 0u);
  EXPECT_EQ(testbed::EnumeratorNext(client, devices, methods::kDevInfoNext).status, kSFalse);
}

TEST_F(EnumeratorHandlers, PropertyNamesAreWalkedToTheirEndWithTheElementBeforeTheCount) {
  const std::uint32_t names = Keep(testbed::EnumProperties(client, FirstDeviceInfo()).objectId);
  // Three names are asked for, but one comes back and WIA is asked for one, the same limit as for
  // devices.
  const auto first = testbed::NextPropertyName(client, names, 3);
  ASSERT_EQ(first.status, 0u);
  ASSERT_TRUE(first.name.has_value()) << "[95, name record, fetched]";
  EXPECT_EQ(first.fetched, 1u);
  EXPECT_EQ(first.name->vt, VT_BSTR);
  EXPECT_EQ(first.name->name, u"Unique Device ID");
  EXPECT_EQ(first.name->propid, static_cast<std::uint32_t>(WIA_DIP_DEV_ID));
  EXPECT_EQ(Service::LastCall("IEnumSTATPROPSTG::Next")->count, 1u);
  // Starts at 1 because the name read above has already moved the cursor. Thirteen more successes
  // make the 14 expected below, and the limit of 100 ends the loop if the enumeration should not
  // come to an end.
  int walked = 1;
  // Declared outside the loop so that the answer that ended it is still there for the checks on
  // status and bytes.
  testbed::NameAnswer next;
  while ((next = testbed::NextPropertyName(client, names)).status == 0u && walked < 100) ++walked;
  EXPECT_EQ(walked, 14) << "every device information property";
  EXPECT_EQ(next.status, kSFalse);
  EXPECT_EQ(next.data, Hex({0x08, 0x5F, 0x0B, 0, 0, 0, 0, 0x03, 0, 0, 0, 0})) << "[95, VT_EMPTY, 0]";
}

// WIA's call succeeds here and the failure comes afterwards, when the name record is written. The
// host gets the success code together with an empty record and a fetched count of 0, the same
// bytes as at the end of the enumeration; the status, 0 instead of S_FALSE, tells the two apart.
TEST_F(EnumeratorHandlers, PropertyNameWithAnArrayTypeGoesOutEmptyWithTheSerializationLine) {
  const std::uint32_t names = Keep(testbed::EnumProperties(client, FirstDeviceInfo()).objectId);
  Service::OverrideValueType("IEnumSTATPROPSTG::Next", WIA_DIP_DEV_ID, VT_ARRAY | VT_I4);
  // Empties the log, so that the count below covers the lines of this one call.
  TakeLog();
  const auto answer = testbed::NextPropertyName(client, names);
  EXPECT_EQ(answer.status, 0u) << "Next's own code";
  EXPECT_EQ(answer.data, Hex({0x08, 0x5F, 0x0B, 0, 0, 0, 0, 0x03, 0, 0, 0, 0}));
  if (testsupport::kCanObserveTraces) {
    // The expected text stops where the error's own words begin, so the test does not depend on
    // them.
    EXPECT_EQ(Count(TakeLog(), 2,
                    "DEVICES-TORVE-WIA: Failed to serialize a property(name is Unique Device ID) of WIA device, error "
                    "is: "),
              1u);
  }
  Service::OverrideValueType("IEnumSTATPROPSTG::Next", WIA_DIP_DEV_ID, VT_ILLEGAL);
  const auto after = testbed::NextPropertyName(client, names);
  ASSERT_TRUE(after.name.has_value());
  // WIA had already moved past the first property when its record could not be written. The next
  // call therefore gives the second one, and the first is not offered again.
  EXPECT_EQ(after.name->propid, static_cast<std::uint32_t>(WIA_DIP_VEND_DESC)) << "the cursor went on";
}

// ---- Failures ----

// One enumerator of each kind, as the host reaches them.
struct Enumerators {
  // All five ids have the same type, so a wrong order in a positional initializer compiles and
  // shows itself as refused calls at run time.
  std::uint32_t devices, names, items, items2, formats;
};

// A row joins a client call to the WIA method behind it. The method's name serves to inject a
// failure in one test and to count calls in the other.
struct EnumeratorCall {
  const char* wiaMethod;
  // The whole log message, with the words for E_ACCESSDENIED built in. A test that injects another
  // code cannot compare against it. The two full stops are right: the first ends the system's
  // message, the second the sentence around it.
  const char* line;
  // Receives all the ids and picks its own, so the same row runs against the proper enumerators
  // and against a set of wrong objects.
  std::function<testbed::CallAnswer(testbed::WiaClient&, const Enumerators&)> call;
};
// Two tests below loop over this table, so a new row is tested both with a WIA failure and with an
// object of the wrong kind.
const EnumeratorCall kEnumeratorCalls[] = {
    {"IEnumWIA_DEV_INFO::GetCount",
     "DEVICES-TORVE-WIA: Failed to retrieve the count of available WIA devices, error is: Access is denied.. WIA "
     "scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::EnumeratorGetCount(c, e.devices, methods::kDevInfoGetCount); }},
    {"IEnumWIA_DEV_INFO::Next",
     "DEVICES-TORVE-WIA: Failed to retrieve the next item of available WIA devices, error is: Access is denied.. WIA "
     "scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::EnumeratorNext(c, e.devices, methods::kDevInfoNext); }},
    {"IEnumWIA_DEV_INFO::Reset",
     "DEVICES-TORVE-WIA: Failed to reset the enumeration to the beginning to retrieve available WIA devices, error "
     "is: Access is denied.. WIA scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::EnumeratorReset(c, e.devices, methods::kDevInfoReset); }},
    {"IEnumSTATPROPSTG::Next",
     "DEVICES-TORVE-WIA: Failed to retrieve the next properties of WIA device, error is: Access is denied.. WIA "
     "scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::NextPropertyName(c, e.names); }},
    // The two item enumerations share their count and next lines.
    {"IEnumWiaItem2::GetCount",
     "DEVICES-TORVE-WIA: Failed to retrieve the count of items in the enumeration of available WIA devices, error is: "
     "Access is denied.. WIA scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::EnumeratorGetCount(c, e.items2, methods::kItem2EnumGetCount); }},
    {"IEnumWiaItem::GetCount",
     "DEVICES-TORVE-WIA: Failed to retrieve the count of items in the enumeration of available WIA devices, error is: "
     "Access is denied.. WIA scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::EnumeratorGetCount(c, e.items, methods::kItemEnumGetCount); }},
    {"IEnumWiaItem2::Next",
     "DEVICES-TORVE-WIA: Failed to retrieve the next item from an enumeration of available WIA devices, error is: "
     "Access is denied.. WIA scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::EnumeratorNext(c, e.items2, methods::kItem2EnumNext); }},
    {"IEnumWiaItem::Next",
     "DEVICES-TORVE-WIA: Failed to retrieve the next item from an enumeration of available WIA devices, error is: "
     "Access is denied.. WIA scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::EnumeratorNext(c, e.items, methods::kItemEnumNext); }},
    {"IEnumWiaItem::Reset",
     "DEVICES-TORVE-WIA: Failed to reset the enumerator to the beginning of the collection of available WIA devices, "
     "error is: Access is denied.. WIA scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::EnumeratorReset(c, e.items, methods::kItemEnumReset); }},
    {"IEnumWIA_FORMAT_INFO::GetCount",
     "DEVICES-TORVE-WIA: Failed to retrieve the count of available WIA supported formats, error is: Access is "
     "denied.. WIA scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::EnumeratorGetCount(c, e.formats, methods::kFormatsGetCount); }},
    {"IEnumWIA_FORMAT_INFO::Next",
     "DEVICES-TORVE-WIA: Failed to retrieve the next item of available WIA supported formats, error is: Access is "
     "denied.. WIA scanning application might behave unexpectedly.",
     [](auto& c, const Enumerators& e) { return testbed::NextFormats(c, e.formats, 1); }},
};

TEST_F(EnumeratorHandlers, WiaFailureIsAnsweredExactlyWithNoBytesAndItsLine) {
  // The WIA 2 item enumeration needs a root item from a WIA 2 manager. The id is asserted before
  // it is dereferenced in the initializer below.
  const auto root2 = client.CreateDevice(Manager(testbed::WiaVersion::Wia2), kFirstDevice);
  ASSERT_TRUE(root2.objectId.has_value());
  const std::uint32_t flatbed = FirstChild();
  // The format enumerator is reached in two steps: the child item is asked for its data transfer
  // interface, and that object then hands out the enumerator.
  const std::uint32_t transfer =
      Keep(testbed::QueryInterface(client, flatbed, methods::kItemQueryInterface, GUID{}, IID_IWiaDataTransfer)
               .objectId);
  // Filled by position, so the order must match the members of Enumerators. All of it is created
  // before the loop, so no injected failure can hit the preparation.
  const Enumerators targets{
      Devices(),
      Keep(testbed::EnumProperties(client, FirstDeviceInfo()).objectId),
      Keep(testbed::EnumChildItems(client, Root(), methods::kItemEnumChildItems).objectId),
      Keep(testbed::items::EnumChildItems2(client, *root2.objectId).objectId),
      Keep(testbed::transfers::IdtEnumFormatInfo(client, transfer).objectId),
  };
  for (const auto& c : kEnumeratorCalls) {
    SCOPED_TRACE(c.wiaMethod);
    TakeLog();
    // Read again for every row, after the targets exist, so that it measures the failing call
    // alone.
    const long objects = Service::LiveObjects();
    Service::FailMethod(c.wiaMethod, E_ACCESSDENIED, 1);
    ExpectWiaFailureAnswered(c.call(client, targets), E_ACCESSDENIED, objects, c.line);
  }
}

TEST_F(EnumeratorHandlers, CallOnAnObjectOfAnotherKindAnswersTheUnmarshallingsFailureAndCallsNothing) {
  // A root item is none of the enumerators in the table, so one id can fill all five places and be
  // wrong for every row.
  const std::uint32_t root = Root();
  for (const auto& c : kEnumeratorCalls) {
    SCOPED_TRACE(c.wiaMethod);
    TakeLog();
    // The service's counter runs on through the earlier calls, so the value before the call is
    // what the refusal is compared with.
    const long calls = Service::Calls(c.wiaMethod);
    ExpectRefusedWithoutAWiaCall(c.call(client, {root, root, root, root, root}), c.wiaMethod, calls);
  }
}

TEST_F(EnumeratorHandlers, PropertyNamesQueryInterfaceHandsOutANewIdAndRefusesWithItsLine) {
  const std::uint32_t names = Keep(testbed::EnumProperties(client, FirstDeviceInfo()).objectId);
  const auto own = testbed::QueryInterface(client, names, methods::kPropertyNamesQueryInterface, GUID{},
                                           IID_IEnumSTATPROPSTG);
  ASSERT_EQ(own.status, 0u);
  const std::uint32_t again = Keep(own.objectId);
  EXPECT_NE(again, names);
  // This call through the old id takes the first name. The new id then gives the second name; an
  // enumerator with a cursor of its own would have given the first one again.
  ASSERT_EQ(testbed::NextPropertyName(client, names).status, 0u);
  const auto second = testbed::NextPropertyName(client, again);
  ASSERT_TRUE(second.name.has_value());
  EXPECT_EQ(second.name->propid, static_cast<std::uint32_t>(WIA_DIP_VEND_DESC)) << "one cursor behind both ids";

  // Refused, and an object without the interface: both with the line.
  const std::uint32_t root = Root();
  // The enumerator is the right kind of object but does not offer the interface asked for, while
  // the root item is no property enumerator at all. The host cannot tell the two apart: status,
  // empty reply and log line are the same.
  for (const std::uint32_t target : {names, root}) {
    SCOPED_TRACE(target);
    TakeLog();
    const long objects = Service::LiveObjects();
    const auto refused = testbed::QueryInterface(client, target, methods::kPropertyNamesQueryInterface, GUID{},
                                                 IID_IWiaDevMgr2);
    EXPECT_EQ(refused.status, kENoInterface);
    EXPECT_TRUE(refused.data.empty());
    EXPECT_EQ(Service::LiveObjects(), objects);
    if (testsupport::kCanObserveTraces) {
      const auto log = Failures(TakeLog());
      ASSERT_EQ(log.size(), 1u);
      // The class id is logged as the zeros that the call sent. One full stop follows the error
      // here, not two as after "Access is denied.", because this system message has none of its
      // own.
      EXPECT_EQ(log[0].message,
                "DEVICES-TORVE-WIA: Failed to query interface about properties of WIA device, clsid is: "
                "{00000000-0000-0000-0000-000000000000}, iid is: {79C07CF1-CBDD-41EE-8EC3-F00080CADA7A}, error is: No "
                "such interface supported. WIA scanning application might behave unexpectedly.");
    }
  }
}

}  // namespace
}  // namespace executortest
