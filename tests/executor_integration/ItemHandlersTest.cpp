// The item handlers and the items' QueryInterface as a scanning application
// meets them: the replies byte for byte, the item tree walked, the item
// dialog's outcomes, interfaces asked for and refused, calls on objects of
// another kind and WIA's failures with their lines. Every test gives back
// every id it was handed and then finds no object of the service alive.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ItemCalls.h"
#include "support/ExecutorSession.h"

namespace executortest {
namespace {

using testbed::CallAnswer;
using testbed::DeviceManager;
using testbed::WiaVersion;
using testbed::wia::DialogAnswer;
namespace items = testbed::items;
namespace im = testbed::items::methods;

// Replies carry their status as an unsigned 32-bit number, so the codes are written in that type
// and compare without a cast.
constexpr std::uint32_t kSFalse = 1;
constexpr std::uint32_t kEInvalidArg = 0x80070057;
constexpr std::u16string_view kFlatbed = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
constexpr std::u16string_view kCamera = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002";
// The bits are 0x04, 0x08 and 0x40. Their sum fits in one byte, which is why the expected replies
// can write the type as this byte followed by three zeros.
constexpr std::uint8_t kRootType = WiaItemTypeFolder | WiaItemTypeDevice | WiaItemTypeRoot;  // 0x4C
// The bytes differ from one another, so a field swapped or misread on its way to the log line
// changes the printed text.
constexpr GUID kAnyClass = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kNoClass{};

// Lowest byte first, as numbers stand in the replies: 0x0000012C becomes 2C 01 00 00.
Bytes Le(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}
// The first argument is a copy, so a braced list can be passed and the caller's bytes stay as they
// were.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Tests record the ids that item calls hand out with Keep, and TearDown gives them back and checks
// that nothing is left alive. An id that is neither kept nor known to the client makes the test
// fail at its end.
class ItemHandlers : public AllowedSession {
 protected:
  void TearDown() override {
    // After a fatal failure the test stopped halfway, and these checks would only add failures
    // that hide the first one.
    if (!HasFatalFailure()) {
      // The recorded ids go first, with their status checked one by one. DestroyAll then gives
      // back what the client itself tracks, and after that the service must be empty. The base
      // class comes last because all of this still needs the running session.
      for (const std::uint32_t id : held_) EXPECT_EQ(client.Destroy(id).status, 0u) << id;
      EXPECT_TRUE(client.DestroyAll());
      EXPECT_EQ(Service::LiveObjects(), 0) << "every handler released what it held";
      EXPECT_TRUE(peer.Anomalies().empty());
    }
    AllowedSession::TearDown();
  }

  // The root item of a new device of the version, the manager's id kept by
  // the client.
  std::uint32_t Root(WiaVersion version, std::u16string_view device = kFlatbed) {
    // The checks in this helper do not stop the test, since a fatal assertion cannot be used in a
    // function that returns a value. After a failure the caller goes on with kNoObject, and its
    // own calls then fail as well.
    const auto created = client.CreateDeviceManager(version);
    EXPECT_EQ(created.status, 0u);
    const auto root = client.CreateDevice(created.manager, device);
    EXPECT_TRUE(root.objectId.has_value());
    return root.objectId.value_or(kNoObject);
  }

  // An id the item calls handed out, given back at the end.
  template <class Answer>
  const Answer& Keep(const Answer& answer) {
    // An answer without an id records nothing, so failed calls may be passed through too. The
    // result refers to the argument: callers must copy it, as they do with const auto, because a
    // reference to a temporary answer would dangle after the statement.
    if (answer.objectId) held_.insert(*answer.objectId);
    return answer;
  }
  // Chosen over the template for dialog answers, which stand for several objects. Recording the
  // one id in the reply would leave the others alive at the end of the test.
  const items::ItemDialogAnswer& Keep(const items::ItemDialogAnswer& answer) {
    for (const std::uint32_t id : answer.ItemIds()) held_.insert(id);
    return answer;
  }

  // Keeps the lines of class 2, the class under which the tests here expect failures. Other lines
  // written during a call do not disturb the counts.
  static std::vector<testsupport::LogLine> Failures(const std::vector<testsupport::LogLine>& log) {
    std::vector<testsupport::LogLine> lines;
    for (const auto& l : log)
      if (l.logClass == 2) lines.push_back(l);
    return lines;
  }

  // A set, so an id recorded twice is destroyed once. A test that destroys an id itself must also
  // remove it here.
  std::set<std::uint32_t> held_;
};

// ---- The replies, byte for byte ----

TEST_F(ItemHandlers, RepliesAreTheirExactBytes) {
  const std::uint32_t root1 = Root(WiaVersion::Wia1);
  const std::uint32_t root2 = Root(WiaVersion::Wia2);
  // This root must be the last object created before the cases: the ids expected below are counted
  // on from it.
  const std::uint32_t camera = Root(WiaVersion::Wia1, kCamera);
  // Nothing registers in between, so each new id follows the last one.
  std::uint32_t next = camera + 1;
  // In the native layout the first three fields of a GUID are stored lowest byte first and the
  // last eight bytes in their written order, so these bytes do not read like the printed form.
  const Bytes rootCategory = {0x6F, 0x52, 0x93, 0xF1, 0xB8, 0x59, 0x26, 0x4A,
                              0x98, 0x88, 0xE1, 0x6E, 0x4F, 0x97, 0xCE, 0x10};
  const struct {
    const char* what;
    std::function<CallAnswer()> call;
    // A function, not a ready value, because the expected bytes contain ids that depend on how
    // many the earlier rows used.
    std::function<Bytes()> expected;
    // How many ids the row uses up; a wrong number here makes the rows after it fail. If the first
    // new id is N, GetRootItem gets N, the dialog N+1 to N+3, QueryInterface N+4 and the two
    // enumerations N+5 and N+6.
    std::uint32_t newIds;
  } cases[] = {
      {"GetRootItem: the id alone", [&] { return Keep(items::GetRootItem(client, root1)); },
       [&] { return Cat({0x00}, Le(next)); }, 1},
      {"WIA 1 GetItemType: the type alone", [&] { return items::GetItemType(client, root1); },
       [] { return Bytes{0x02, kRootType, 0, 0, 0}; }, 0},
      {"WIA 2 GetItemType", [&] { return items::GetItemType2(client, root2); },
       [] { return Bytes{0x08, 0x43, 0x02, kRootType, 0, 0, 0}; }, 0},
      {"GetItemCategory: the GUID in its native layout", [&] { return items::GetItemCategory2(client, root2); },
       [&] { return Cat({0x08, 0x42, 0x04}, rootCategory); }, 0},
      {"DeviceDlg: the count and the last of three ids",
       [&] {
         // The script makes the dialog choose three items. They take three ids in a row, and the
         // reply names the last, hence next + 2 in the expected bytes.
         Service::ScriptDialog({DialogAnswer::Action::Choose, 0, 2});
         return Keep(items::DeviceDlg(client, camera, 0, 0));
       },
       [&] { return Cat({0x08, 0x2B, 0x02, 0x03, 0, 0, 0, 0x00}, Le(next + 2)); }, 3},
      {"WIA 2 QueryInterface",
       [&] { return Keep(items::QueryInterface(client, im::kItem2QueryInterface, root2, kAnyClass, IID_IWiaItem2)); },
       [&] { return Cat({0x08, 0x47, 0x00}, Le(next)); }, 1},
      {"WIA 1 EnumChildItems", [&] { return Keep(items::EnumChildItems(client, root1)); },
       [&] { return Cat({0x08, 0x30, 0x00}, Le(next)); }, 1},
      {"WIA 2 EnumChildItems", [&] { return Keep(items::EnumChildItems2(client, root2)); },
       [&] { return Cat({0x08, 0x3D, 0x00}, Le(next)); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CallAnswer answer = c.call();
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, 0u);
    EXPECT_EQ(answer.data, c.expected());
    // Moved on after the comparison, so that the expected bytes are built with the value from
    // before the call.
    next += c.newIds;
  }
}

// ---- The item tree ----

TEST_F(ItemHandlers, TreeIsWalkedWithAndWithoutACategory) {
  const std::uint32_t root1 = Root(WiaVersion::Wia1);
  const auto children = Keep(items::EnumChildItems(client, root1));
  ASSERT_TRUE(children.objectId.has_value());
  // The enumerator lives on the service's side for as long as its id is held.
  EXPECT_EQ(Service::LiveObjects(ObjectKind::ItemEnumerator), 1);
  const auto again = Keep(items::GetRootItem(client, root1));
  ASSERT_TRUE(again.objectId.has_value());
  EXPECT_NE(*again.objectId, root1) << "a new id for the same root";
  // A different number alone would prove little; the call shows that the new id really leads to a
  // root item.
  EXPECT_EQ(items::GetItemType(client, *again.objectId).type, kRootType) << "the new id is a usable item";

  const std::uint32_t root2 = Root(WiaVersion::Wia2);
  // Without the flag the list ends before a category: all children.
  const auto all = Keep(items::EnumChildItems2(client, root2));
  ASSERT_TRUE(all.objectId.has_value());
  // What the client sent is not enough here: the service's record shows which category reached
  // WIA.
  auto seen = Service::LastCall("IWiaItem2::EnumChildItems");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->guid, GUID{}) << "no category";
  const auto flatbeds = Keep(items::EnumChildItems2(client, root2, &WIA_CATEGORY_FLATBED));
  ASSERT_TRUE(flatbeds.objectId.has_value());
  seen = Service::LastCall("IWiaItem2::EnumChildItems");
  EXPECT_TRUE(IsEqualGUID(seen->guid, WIA_CATEGORY_FLATBED));
  // One enumerator for all children and one for the flatbeds, both still held by their ids.
  EXPECT_EQ(Service::LiveObjects(ObjectKind::Item2Enumerator), 2);

  // The flag without the category that it announces.
  const long calls = Service::Calls("IWiaItem2::EnumChildItems");
  // Written by hand, because the list has to stop right after the flag. The handler must notice
  // the missing category itself: the answer is an invalid argument, and the unchanged call count
  // shows that WIA was not asked.
  const auto shortList = client.Call(root2, im::kEnumChildItems2, [](auto& w) { w.Int(1); });
  EXPECT_EQ(shortList.status, kEInvalidArg);
  EXPECT_TRUE(shortList.data.empty());
  EXPECT_EQ(Service::Calls("IWiaItem2::EnumChildItems"), calls);
}

// ---- The item dialog ----

TEST_F(ItemHandlers, ItemDialogOutcomes) {
  const std::uint32_t camera = Root(WiaVersion::Wia1, kCamera);
  // Spelled out in full because this line starts and ends differently from the other item
  // failures, which share one frame of words.
  const std::string failureLine =
      "DEVICES-WIA: Failed to select a device on the created window, error is: Access is denied.. WIA scanning will "
      "fail unexpectedly.";
  const struct {
    const char* what;
    std::function<void()> script;
    // Both are compared with what the service received, so a pair that is swapped or dropped on
    // the way is found by the single-image row, where they are not zero.
    std::int32_t flags, intent;
    std::uint32_t status;
    std::int32_t count;  // 0: no reply bytes
    const char* line;
  } cases[] = {
      {"three items", [] { Service::ScriptDialog({DialogAnswer::Action::Choose, 0, 2}); }, 0, 0, 0, 3, nullptr},
      {"flags and intent passed through (a single image)",
       [] { Service::ScriptDialog({DialogAnswer::Action::Choose, 0, 2}); }, WIA_DEVICE_DIALOG_SINGLE_IMAGE,
       WIA_INTENT_IMAGE_TYPE_COLOR, 0, 1, nullptr},
      {"cancelled", [] { Service::ScriptDialog({DialogAnswer::Action::Cancel}); }, 0, 0, kSFalse, 0, nullptr},
      {"S_OK with no item", [] { Service::FailMethod("IWiaItem::DeviceDlg", S_OK, 1); }, 0, 0, 0, 0, nullptr},
      {"failed", [] { Service::FailMethod("IWiaItem::DeviceDlg", E_ACCESSDENIED, 1); }, 0, 0, kEAccessDenied, 0,
       failureLine.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Arms the dialog or the injected result for the one call below, so it has to run before that
    // call.
    c.script();
    TakeLog();
    const auto answer = Keep(items::DeviceDlg(client, camera, c.flags, c.intent));
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, c.status);
    const auto seen = Service::LastCall("IWiaItem::DeviceDlg");
    ASSERT_TRUE(seen.has_value());
    // Checked in every row, the failing ones included: the arguments reach WIA whatever comes
    // back.
    EXPECT_EQ(seen->flags, c.flags);
    EXPECT_EQ(seen->intent, c.intent);
    ASSERT_NE(seen->owner, nullptr) << "the dialog had the session's window as its owner";
    // The handle is still the one recorded during the call. That it no longer names a window shows
    // that the window was destroyed before the reply was sent, after a cancel or a failure too.
    EXPECT_FALSE(IsWindow(seen->owner)) << "the window is removed after the dialog, whatever its outcome";
    if (c.count == 0) {
      // Holds for a cancel, a failure and a success without items alike; the status is all that
      // tells the host which of them it was.
      EXPECT_TRUE(answer.data.empty());
    } else {
      ASSERT_EQ(answer.count, c.count);
      // Exact because the rows before have given their items back. A larger number would mean that
      // the handler kept a reference besides the one behind the id.
      EXPECT_EQ(Service::LiveObjects(ObjectKind::Item), c.count) << "each item held by its id alone";
      // Every id counted back from the last names one of the chosen pictures.
      for (const std::uint32_t id : answer.ItemIds()) {
        const auto type = items::GetItemType(client, id);
        EXPECT_EQ(type.status, 0u) << id;
        EXPECT_TRUE(type.type && (*type.type & WiaItemTypeImage)) << id;
      }
      // Given back here and not in TearDown, so that the next row starts its count of live items
      // from zero. The id must leave held_ as well, or TearDown would destroy it a second time and
      // fail on the status.
      for (const std::uint32_t id : answer.ItemIds()) {
        EXPECT_EQ(client.Destroy(id).status, 0u);
        held_.erase(id);
      }
      EXPECT_EQ(Service::LiveObjects(ObjectKind::Item), 0);
    }
    if (testsupport::kCanObserveTraces) {
      const auto failures = Failures(TakeLog());
      if (c.line) {
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].message, c.line);
      } else {
        EXPECT_TRUE(failures.empty());
      }
    }
  }
  // The two rows that choose items and the cancelled one make three.
  EXPECT_EQ(Service::DialogsShown().size(), 3u) << "the injected answers show no dialog";
}

// ---- QueryInterface ----

TEST_F(ItemHandlers, QueryInterfaceOnTheTargetsOwnInterfaceGivesANewUsableId) {
  const std::uint32_t root1 = Root(WiaVersion::Wia1);
  const std::uint32_t root2 = Root(WiaVersion::Wia2);
  // The class id plays no part in the outcome: an arbitrary one and an empty one give the same
  // result.
  for (const GUID& clsid : {kAnyClass, kNoClass}) {
    const auto same1 = Keep(items::QueryInterface(client, im::kItemQueryInterface, root1, clsid, IID_IWiaItem));
    ASSERT_TRUE(same1.objectId.has_value());
    EXPECT_NE(*same1.objectId, root1);
    EXPECT_EQ(items::GetItemType(client, *same1.objectId).type, kRootType);
    const auto same2 = Keep(items::QueryInterface(client, im::kItem2QueryInterface, root2, clsid, IID_IWiaItem2));
    ASSERT_TRUE(same2.objectId.has_value());
    EXPECT_NE(*same2.objectId, root2);
    EXPECT_EQ(items::GetItemType2(client, *same2.objectId).type, kRootType);
  }
  // Asked as the property storage, the result serves the storage's calls'
  // unmarshalling; here it is enough that a new object stands for it.
  const auto storage =
      Keep(items::QueryInterface(client, im::kItemQueryInterface, root1, kAnyClass, IID_IWiaPropertyStorage));
  EXPECT_TRUE(storage.objectId.has_value());
  // Four ids stand for the WIA 1 root at this point: the original, one from each round of the loop
  // and the one asked for as property storage. They share a single object.
  EXPECT_EQ(Service::LiveObjects(ObjectKind::Device), 1) << "one root, however many ids stand for it";
}

TEST_F(ItemHandlers, RefusedOrMisdirectedQueryInterfaceAnswersItsFailureWithOrWithoutALine) {
  const std::uint32_t root1 = Root(WiaVersion::Wia1);
  const std::uint32_t root2 = Root(WiaVersion::Wia2);
  // The enumerators are needed as targets, both for their own handlers and as the wrong kind of
  // object for the item handler.
  const auto children = Keep(items::EnumChildItems(client, root1));
  ASSERT_TRUE(children.objectId.has_value());
  const auto children2 = Keep(items::EnumChildItems2(client, root2));
  ASSERT_TRUE(children2.objectId.has_value());
  // The class id is printed from kAnyClass and the interface id is that of IWiaDevMgr, so the
  // calls below must go on using these two.
  const std::string refusedLine =
      "DEVICES-TORVE-WIA: Failed to query interface about each item of WIA device, clsid is: "
      "{12345678-9ABC-DEF0-0102-030405060708}, iid is: {5EB2502A-8CF1-11D1-BF92-0060081ED811}, error is: No such "
      "interface supported. WIA scanning application might behave unexpectedly.";
  // Both item enumerations' words; an object without the enumerator is
  // logged as a refusal too.
  const std::string enumeratorLine =
      "DEVICES-TORVE-WIA: Failed to query interface about enumerating each item of WIA device, clsid is: "
      "{12345678-9ABC-DEF0-0102-030405060708}, iid is: {5EB2502A-8CF1-11D1-BF92-0060081ED811}, error is: No such "
      "interface supported. WIA scanning application might behave unexpectedly.";
  // The rows differ in the log, not in the reply. The WIA 1 item handler logs nothing; the WIA 2
  // item handler logs a refusal by a proper item but not an object of the wrong kind; the two
  // enumerator handlers log both.
  const struct {
    const char* what;
    std::uint8_t method;
    std::uint32_t object;
    const char* line;
  } cases[] = {
      {"WIA 1 item refuses, no line", im::kItemQueryInterface, root1, nullptr},
      {"WIA 2 item refuses, with its line", im::kItem2QueryInterface, root2, refusedLine.c_str()},
      {"WIA 1 handler on a WIA 2 item", im::kItemQueryInterface, root2, nullptr},
      {"WIA 2 handler on an enumerator", im::kItem2QueryInterface, *children.objectId, nullptr},
      {"WIA 1 enumerator refuses, with its line", im::kItemEnumeratorQueryInterface, *children.objectId,
       enumeratorLine.c_str()},
      {"WIA 2 enumerator refuses, with its line", im::kItem2EnumeratorQueryInterface, *children2.objectId,
       enumeratorLine.c_str()},
      {"WIA 1 enumerator handler on the WIA 2 enumerator", im::kItemEnumeratorQueryInterface, *children2.objectId,
       enumeratorLine.c_str()},
      {"WIA 2 enumerator handler on an item", im::kItem2EnumeratorQueryInterface, root2, enumeratorLine.c_str()},
  };
  const long objects = Service::LiveObjects();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TakeLog();
    // Asks for the device manager's interface, which neither the items nor their enumerators
    // offer, so every row ends in a refusal.
    const auto answer = items::QueryInterface(client, c.method, c.object, kAnyClass, IID_IWiaDevMgr);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, kENoInterface);
    EXPECT_TRUE(answer.data.empty());
    if (testsupport::kCanObserveTraces) {
      const auto failures = Failures(TakeLog());
      if (c.line) {
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].message, c.line);
      } else {
        EXPECT_TRUE(failures.empty());
      }
    }
  }
  EXPECT_EQ(Service::LiveObjects(), objects) << "nothing registered";
}

// ---- Objects of another kind and WIA's failures ----

struct ItemCall {
  const char* what;
  // Picks the root item the call belongs to in the failure test, and the root of the other version
  // as a wrong target in the test before it.
  WiaVersion version;
  const char* wiaMethod;
  std::function<CallAnswer(testbed::WiaClient&, std::uint32_t)> call;
  const char* line;  // the failure line's words, or null
};
// The text in a row is the middle of its log line; the failure test adds the common beginning, the
// error and the ending. A null means that no line is expected, except for DeviceDlg, whose line
// has other words and is compared in the dialog test.
const ItemCall kItemCalls[] = {
    {"GetRootItem", WiaVersion::Wia1, "IWiaItem::GetRootItem",
     [](auto& c, std::uint32_t id) { return items::GetRootItem(c, id); }, nullptr},
    {"GetItemType", WiaVersion::Wia1, "IWiaItem::GetItemType",
     [](auto& c, std::uint32_t id) { return items::GetItemType(c, id); }, nullptr},
    {"EnumChildItems", WiaVersion::Wia1, "IWiaItem::EnumChildItems",
     [](auto& c, std::uint32_t id) { return items::EnumChildItems(c, id); },
     "Failed to enumerate child items of WIA device"},
    {"DeviceDlg", WiaVersion::Wia1, "IWiaItem::DeviceDlg",
     [](auto& c, std::uint32_t id) { return items::DeviceDlg(c, id, 0, 0); }, nullptr /* tested above */},
    {"EnumChildItems2", WiaVersion::Wia2, "IWiaItem2::EnumChildItems",
     [](auto& c, std::uint32_t id) { return items::EnumChildItems2(c, id); },
     "Failed to enumerate child items of WIA device"},
    {"GetItemCategory2", WiaVersion::Wia2, "IWiaItem2::GetItemCategory",
     [](auto& c, std::uint32_t id) { return items::GetItemCategory2(c, id); },
     "Failed to retrieve catalog GUID of WIA device"},
    {"GetItemType2", WiaVersion::Wia2, "IWiaItem2::GetItemType",
     [](auto& c, std::uint32_t id) { return items::GetItemType2(c, id); },
     "Failed to retrieve the type of a WIA device"},
};

TEST_F(ItemHandlers, CallOnAnObjectOfAnotherKindAnswersTheUnmarshallingsFailureAndCallsNothing) {
  const std::uint32_t root1 = Root(WiaVersion::Wia1);
  const std::uint32_t root2 = Root(WiaVersion::Wia2);
  const auto enumerator = Keep(items::EnumChildItems(client, root1));
  ASSERT_TRUE(enumerator.objectId.has_value());
  const long objects = Service::LiveObjects();
  for (const auto& c : kItemCalls) {
    SCOPED_TRACE(c.what);
    const long calls = Service::Calls(c.wiaMethod);
    // Two kinds of wrong object: an enumerator, which is no item at all, and an item of the other
    // WIA version. A WIA 1 call gets the WIA 2 root and the other way round, so the two item
    // interfaces are shown not to stand in for each other.
    for (const std::uint32_t wrong : {*enumerator.objectId, c.version == WiaVersion::Wia1 ? root2 : root1}) {
      const auto answer = c.call(client, wrong);
      ASSERT_TRUE(answer.answered);
      EXPECT_EQ(answer.status, kENoInterface);
      EXPECT_TRUE(answer.data.empty());
    }
    // Compared after both wrong targets, so one number covers the two calls.
    EXPECT_EQ(Service::Calls(c.wiaMethod), calls);
  }
  EXPECT_TRUE(Service::DialogsShown().empty()) << "no dialog, and no window made for one";
  EXPECT_EQ(Service::LiveObjects(), objects) << "nothing registered";
}

TEST_F(ItemHandlers, WiaFailureIsAnsweredExactlyWithNoBytesAndItsLine) {
  // The order matters: index 0 serves the WIA 1 rows and index 1 the WIA 2 rows.
  const std::uint32_t roots[] = {Root(WiaVersion::Wia1), Root(WiaVersion::Wia2)};
  const long objects = Service::LiveObjects();
  for (const auto& c : kItemCalls) {
    SCOPED_TRACE(c.what);
    // One code with a system message and one without, so both ways of wording the error are
    // covered.
    for (const HRESULT hr : {E_ACCESSDENIED, static_cast<HRESULT>(0x80210006) /* WIA_ERROR_BUSY */}) {
      Service::FailMethod(c.wiaMethod, hr, 1);
      TakeLog();
      const auto answer = c.call(client, roots[c.version == WiaVersion::Wia1 ? 0 : 1]);
      ASSERT_TRUE(answer.answered);
      EXPECT_EQ(answer.status, static_cast<std::uint32_t>(hr));
      EXPECT_TRUE(answer.data.empty());
      EXPECT_EQ(Service::LiveObjects(), objects);
      // DeviceDlg's status and empty reply are still checked above; just the log is left out, as
      // its line does not fit the frame built below.
      if (testsupport::kCanObserveTraces && std::string(c.what) != "DeviceDlg") {
        const auto failures = Failures(TakeLog());
        if (c.line) {
          ASSERT_EQ(failures.size(), 1u);
          // The first text brings its own full stop, so the line reads "denied.. WIA". The second
          // has none and gives "0x80210006. WIA", with the single stop of the frame.
          const std::string text = hr == E_ACCESSDENIED ? "Access is denied." : "Unknown error 0x80210006";
          EXPECT_EQ(failures[0].message, std::string("DEVICES-TORVE-WIA: ") + c.line + ", error is: " + text +
                                             ". WIA scanning application might behave unexpectedly.");
        } else {
          EXPECT_TRUE(failures.empty());
        }
      }
    }
  }
}

}  // namespace
}  // namespace executortest
