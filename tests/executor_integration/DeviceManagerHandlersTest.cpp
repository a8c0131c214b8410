// The device managers' handlers as a scanning application meets them: what
// each answers, registers and logs on success and on WIA's failures, the
// table entries that are not carried out, calls on an object of the wrong
// kind, and the executor's answers to calls that cannot be carried out at
// all. Every test gives back every id it was handed and then finds no
// object of the service alive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ExecutorSession.h"

#if !defined(_WIN32)
#include "qor/memtest.h"
#endif

namespace executortest {
namespace {

using testbed::DeviceManager;
using testbed::WiaVersion;
using testbed::params::ParamWriter;
namespace methods = testbed::methods;

// S_FALSE counts as success in COM, so a cancelled selection can be told from a chosen one only by
// comparing the exact number, not by testing for failure.
constexpr std::uint32_t kSFalse = 1;
// Written as unsigned 32-bit numbers because an answer's status is compared as one; an HRESULT
// constant is signed and has to be cast first, as the tests do with E_ACCESSDENIED.
constexpr std::uint32_t kEInvalidArg = 0x80070057;
constexpr std::uint32_t kEOutOfMemory = 0x8007000E;
constexpr std::uint32_t kDispEBadVarType = 0x80020008;
// The text support has no wording for this code, so the expected log lines carry it as "Unknown
// error 0x80210015".
constexpr std::uint32_t kNoDeviceAvailable = 0x80210015;
constexpr std::u16string_view kFirstDevice = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
// Differs from the first device's id only in the digits after the backslash. It is therefore well
// formed, passes through the parameter list and fails only when the service looks the device up.
constexpr std::u16string_view kUnknownDevice = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0999";

// Fixture for tests that reach the handlers through the client's channel. Ids pile up in the
// client during a test and are given back together in TearDown, so tests compare against counts of
// held ids and live objects instead of cleaning up themselves.
class DeviceManagerHandlers : public AllowedSession {
 protected:
  // The ids go back first and the live objects are counted afterwards, since a registration keeps
  // its object alive. The base class comes last because the checks still use the client and the
  // service.
  void TearDown() override {
    // A test that stopped at an ASSERT may have left the session half way through a call, and
    // these checks would then only add noise to the real failure.
    if (!HasFatalFailure()) {
      EXPECT_TRUE(client.DestroyAll());
      EXPECT_EQ(Service::LiveObjects(), 0) << "every handler released what it held";
      EXPECT_TRUE(peer.Anomalies().empty());
    }
    AllowedSession::TearDown();
  }

  // Each call registers one more manager, which counts in HeldIds until the end of the test. A
  // failed creation is noted with EXPECT because ASSERT cannot be used in a function that returns
  // a value, so the test goes on with whatever id came back.
  DeviceManager Manager(WiaVersion version) {
    const auto created = client.CreateDeviceManager(version);
    EXPECT_EQ(created.status, 0u);
    return created.manager;
  }

  // The calls the service saw of every device manager method.
  static long ManagerCalls() {
    // A running sum over both versions. Tests read it before and after the calls in question and
    // compare, because their own preparation, such as an EnumDeviceInfo, is counted too.
    long n = 0;
    for (const char* m : {"IWiaDevMgr::CreateDevice", "IWiaDevMgr::EnumDeviceInfo", "IWiaDevMgr::SelectDeviceDlg",
                          "IWiaDevMgr2::CreateDevice", "IWiaDevMgr2::EnumDeviceInfo", "IWiaDevMgr2::SelectDeviceDlg"})
      n += Service::Calls(m);
    return n;
  }

  // Keeps the lines of class 2, the class the failure lines carry, in the order they were logged.
  // Lines of class 4, such as the one for a successful enumeration, are dropped.
  static std::vector<testsupport::LogLine> Failures(const std::vector<testsupport::LogLine>& log) {
    std::vector<testsupport::LogLine> lines;
    for (const auto& l : log)
      if (l.logClass == 2) lines.push_back(l);
    return lines;
  }
};

// ---- The methods that are not carried out ----

struct UnimplementedMethod {
  std::uint8_t method;
  // Must match the trace text exactly: the test counts the traces that carry this name and expects
  // one for each call.
  const char* name;
};
// The gaps in the numbering are methods with a handler that does something. For example 87 and 91
// are listed but 88 and 89 are not, those two being the format enumerator's GetCount and Next.
// When a method gets a real handler, its row must go.
const UnimplementedMethod kUnimplemented[] = {
    {0, "QorWiaDevMgr::AddDeviceDlg"}, {3, "QorWiaDevMgr::GetImageDlg"},
    {4, "QorWiaDevMgr::RegisterEventCallbackCLSID"}, {5, "QorWiaDevMgr::RegisterEventCallbackInterface"},
    {6, "QorWiaDevMgr::RegisterEventCallbackProgram"}, {8, "QorWiaDevMgr::SelectDeviceDlgID"},
    {11, "QorWiaDevMgr2::GetImageDlg"}, {12, "QorWiaDevMgr2::RegisterEventCallbackCLSID"},
    {13, "QorWiaDevMgr2::RegisterEventCallbackInterface"}, {14, "QorWiaDevMgr2::RegisterEventCallbackProgram"},
    {16, "QorWiaDevMgr2::SelectDeviceDlgID"}, {17, "QorEnumWIA_DEV_INFO::Clone"}, {21, "QorEnumWIA_DEV_INFO::Skip"},
    {22, "QorWiaPropertyStorage::Commit"}, {23, "QorWiaPropertyStorage::DeleteMultiple"},
    {24, "QorWiaPropertyStorage::DeletePropertyNames"}, {26, "QorWiaPropertyStorage::GetCount"},
    {28, "QorWiaPropertyStorage::GetPropertyStream"}, {31, "QorWiaPropertyStorage::ReadPropertyNames"},
    {32, "QorWiaPropertyStorage::Revert"}, {33, "QorWiaPropertyStorage::SetClass"},
    {34, "QorWiaPropertyStorage::SetPropertyStream"}, {35, "QorWiaPropertyStorage::SetTimes"},
    {36, "QorWiaPropertyStorage::Stat"}, {38, "QorWiaPropertyStorage::WritePropertyNames"},
    {39, "QorWiaItem::AnalyzeItem"}, {40, "QorWiaItem::CreateChildItem"}, {41, "QorWiaItem::DeleteItem"},
    {42, "QorWiaItem::DeviceCommand"}, {44, "QorWiaItem::Diagnostic"}, {45, "QorWiaItem::DumpDrvItemData"},
    {46, "QorWiaItem::DumpItemData"}, {47, "QorWiaItem::DumpTreeItemData"}, {49, "QorWiaItem::EnumDeviceCapabilities"},
    {50, "QorWiaItem::EnumRegisterEventInfo"}, {51, "QorWiaItem::FindItemByName"},
    {55, "QorWiaItem2::CheckExtension"}, {56, "QorWiaItem2::CreateChildItem"}, {57, "QorWiaItem2::DeleteItem"},
    {58, "QorWiaItem2::DeviceCommand"}, {59, "QorWiaItem2::DeviceDlg"}, {60, "QorWiaItem2::Diagnostic"},
    {62, "QorWiaItem2::EnumDeviceCapabilities"}, {63, "QorWiaItem2::EnumRegisterEventInfo"},
    {64, "QorWiaItem2::FindItemByName"}, {65, "QorWiaItem2::GetExtension"}, {68, "QorWiaItem2::GetParentItem"},
    {69, "QorWiaItem2::GetPreviewComponent"}, {70, "QorWiaItem2::GetRootItem"},
    {75, "QorWiaDataTransfer::idtGetExtendedTransferInfo"}, {76, "QorWiaDataTransfer::idtQueryGetData"},
    {80, "QorWiaTransfer::Upload"}, {82, "QorEnumWiaItem2::Clone"}, {85, "QorEnumWiaItem2::Reset"},
    {86, "QorEnumWiaItem2::Skip"}, {87, "QorEnumWIA_FORMAT_INFO::Clone"}, {91, "QorEnumWIA_FORMAT_INFO::Skip"},
    {94, "QorEnumSTATPROPSTG::Clone"}, {96, "QorEnumSTATPROPSTG::Reset"}, {97, "QorEnumSTATPROPSTG::Skip"},
};
// Catches a row lost or added by accident while editing; whoever changes the table on purpose
// changes this number with it.
static_assert(std::size(kUnimplemented) == 60);

// Sixty methods, two objects and four lists make 480 calls. Most of the methods belong to neither
// object's interface, which shows that the answer depends neither on the kind of object nor on
// what can be read from the list.
TEST_F(DeviceManagerHandlers, UnimplementedMethodsAnswerEFailWhateverTheListAndTheObject) {
  const DeviceManager manager = Manager(WiaVersion::Wia1);
  const auto devices = client.EnumDeviceInfo(Manager(WiaVersion::Wia2));
  ASSERT_TRUE(devices.objectId.has_value());
  // Read after the enumeration above, which is itself a manager call; read earlier, it would make
  // the comparison at the end off by one.
  const long callsBefore = ManagerCalls();
  // Throws away what the preparation logged, so that the lines taken at the end come from the
  // calls in the loop alone.
  TakeLog();
  for (const auto& u : kUnimplemented) {
    SCOPED_TRACE(u.name);
    // With the empty list the method number reaches the executor only as CallWithList's own
    // argument. The other three lists name the manager's id even on the rounds that call the
    // enumerator.
    const std::vector<testbed::wire::Bytes> lists = {
        {},                                                                             // nothing at all
        ParamWriter(testbed::params::Call(u.method, manager.id)).Bytes(),               // no inputs
        testbed::params::Call(u.method, manager.id).String(u"x").Int(-1).Bytes(),       // some inputs
        testbed::params::CallOfSize(u.method, manager.id, 3000),                        // many chunks
    };
    for (const std::uint32_t object : {manager.id, *devices.objectId}) {
      for (const auto& list : lists) {
#if !defined(_WIN32)
        // Started again for each call, because the count below is meant for a single call and not
        // for the calls so far.
        StartTrace();
#endif
        const auto answer = client.CallWithList(object, u.method, list);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.status, kEFail);
        EXPECT_TRUE(answer.data.empty());
#if !defined(_WIN32)
        EXPECT_EQ(Count(TraceTexts(), u.name), 1u) << "traced under its own name";
#endif
      }
    }
  }
  EXPECT_EQ(ManagerCalls(), callsBefore) << "no WIA call";
  const auto lines = TakeLog();
  EXPECT_TRUE(lines.empty()) << "no always-on line; the first: " << (lines.empty() ? "" : lines.front().message);
  // The three are the two managers and the enumerator made at the start.
  EXPECT_EQ(client.HeldIds().size(), 3u) << "nothing registered";
}

// ---- The course every carried-out handler shares ----

struct CarriedOutCall {
  const char* what;
  // The version of manager the row needs. The tests build that manager, or on purpose pair this
  // version with the id of something else.
  WiaVersion version;
  // The service's name for the call, used to make exactly this method fail.
  const char* wiaMethod;
  // Takes the manager as an argument instead of capturing one, so the same row can run on a good
  // manager and on a wrong object.
  std::function<testbed::CallAnswer(testbed::WiaClient&, const DeviceManager&)> call;
};
// The lambdas for the two versions read alike: the version inside the manager they are given tells
// the client which of the two methods to send.
const CarriedOutCall kCarriedOut[] = {
    {"QorWiaDevMgr::CreateDevice", WiaVersion::Wia1, "IWiaDevMgr::CreateDevice",
     [](auto& c, const auto& m) { return c.CreateDevice(m, kFirstDevice); }},
    {"QorWiaDevMgr::EnumDeviceInfo", WiaVersion::Wia1, "IWiaDevMgr::EnumDeviceInfo",
     [](auto& c, const auto& m) { return c.EnumDeviceInfo(m); }},
    {"QorWiaDevMgr::SelectDeviceDlg", WiaVersion::Wia1, "IWiaDevMgr::SelectDeviceDlg",
     [](auto& c, const auto& m) { return c.SelectDeviceDlg(m, StiDeviceTypeDefault, 0); }},
    {"QorWiaDevMgr2::CreateDevice", WiaVersion::Wia2, "IWiaDevMgr2::CreateDevice",
     [](auto& c, const auto& m) { return c.CreateDevice(m, kFirstDevice); }},
    {"QorWiaDevMgr2::EnumDeviceInfo", WiaVersion::Wia2, "IWiaDevMgr2::EnumDeviceInfo",
     [](auto& c, const auto& m) { return c.EnumDeviceInfo(m); }},
    {"QorWiaDevMgr2::SelectDeviceDlg", WiaVersion::Wia2, "IWiaDevMgr2::SelectDeviceDlg",
     [](auto& c, const auto& m) { return c.SelectDeviceDlg(m, StiDeviceTypeDefault, 0); }},
};

// Each row's method is sent to two wrong objects, twelve calls in all. The refusal has to come
// while the object is being unmarshalled, before the service is asked for anything, which is why
// the call count must stand still.
TEST_F(DeviceManagerHandlers, CallOnAnObjectOfAnotherKindAnswersTheUnmarshallingsFailureAndCallsNothing) {
  const DeviceManager wia1 = Manager(WiaVersion::Wia1);
  const DeviceManager wia2 = Manager(WiaVersion::Wia2);
  const auto devices = client.EnumDeviceInfo(wia1);
  ASSERT_TRUE(devices.objectId.has_value());
  const long callsBefore = ManagerCalls();
  const long objectsBefore = Service::LiveObjects();
  for (const auto& c : kCarriedOut) {
    SCOPED_TRACE(c.what);
    // An enumerator's id, and the other version's manager.
    const DeviceManager others[] = {{*devices.objectId, c.version},
                                    {c.version == WiaVersion::Wia1 ? wia2.id : wia1.id, c.version}};
    // The wrong id travels with the row's own version, so the client still sends the row's method.
    // A Wia1 row thus goes once to the enumerator and once to the Wia2 manager, and a Wia2 row to
    // the enumerator and the Wia1 manager.
    for (const DeviceManager& wrong : others) {
      const auto answer = c.call(client, wrong);
      ASSERT_TRUE(answer.answered);
      EXPECT_EQ(answer.status, kENoInterface);
      EXPECT_TRUE(answer.data.empty());
    }
  }
  EXPECT_EQ(ManagerCalls(), callsBefore);
  // A selection that got as far as WIA would have shown up here as a dialog.
  EXPECT_TRUE(Service::DialogsShown().empty());
  EXPECT_EQ(Service::LiveObjects(), objectsBefore) << "nothing registered";
  EXPECT_EQ(client.HeldIds().size(), 3u);
}

// Both counts are taken again for each row, since every row adds a manager of its own that stays
// held until TearDown.
TEST_F(DeviceManagerHandlers, WiaFailureIsAnsweredExactlyWithNoBytesAndRegistersNothing) {
  for (const auto& c : kCarriedOut) {
    SCOPED_TRACE(c.what);
    const DeviceManager manager = Manager(c.version);
    const std::size_t held = client.HeldIds().size();
    const long objects = Service::LiveObjects();
    // A general code, one of WIA's own and E_FAIL: a handler that turned failures into E_FAIL
    // would pass the last and fail the first two.
    for (const HRESULT hr : {E_ACCESSDENIED, static_cast<HRESULT>(0x80210006) /* WIA_ERROR_BUSY */, E_FAIL}) {
      // Armed again before each call with a count of one, so each code meets its own call.
      Service::FailMethod(c.wiaMethod, hr, 1);
      const auto answer = c.call(client, manager);
      ASSERT_TRUE(answer.answered);
      EXPECT_EQ(answer.status, static_cast<std::uint32_t>(hr));
      EXPECT_TRUE(answer.data.empty());
      EXPECT_EQ(client.HeldIds().size(), held);
      // Together with the held ids this shows that a failed call leaves neither an id nor an
      // object without an owner.
      EXPECT_EQ(Service::LiveObjects(), objects);
    }
  }
}

// The object behind an id is unmarshalled anew for each call. A handler that used up the
// registered marshal data would pass with i = 0 and fail with i = 1.
TEST_F(DeviceManagerHandlers, TwoCallsOnOneIdBothSucceed) {
  for (const auto& c : kCarriedOut) {
    SCOPED_TRACE(c.what);
    const DeviceManager manager = Manager(c.version);
    for (int i = 0; i < 2; ++i) {
      const auto answer = c.call(client, manager);
      ASSERT_TRUE(answer.answered) << i;
      EXPECT_EQ(answer.status, 0u) << i;
      // [own method, id]
      EXPECT_EQ(answer.data.size(), 7u) << i;
    }
  }
}

// Live objects are counted by kind here, because the manager stays registered throughout and a
// plain total would not come back to zero.
TEST_F(DeviceManagerHandlers, SuccessfulCallsReplyTheirMethodAndAFreshObjectOfTheRightKind) {
  const struct {
    WiaVersion version;
    ObjectKind device;
  } cases[] = {{WiaVersion::Wia1, ObjectKind::Device}, {WiaVersion::Wia2, ObjectKind::Device2}};
  for (const auto& c : cases) {
    const DeviceManager manager = Manager(c.version);
    const auto root = client.CreateDevice(manager, kFirstDevice, 0);
    ASSERT_TRUE(root.objectId.has_value()) << "the reply is [its method, an id]";
    // The client holds only a number, so the one live device is kept by its registration in the
    // executor. Destroying the id further down must bring the count to zero.
    EXPECT_EQ(Service::LiveObjects(c.device), 1) << "the marshal data holds the root item";
    const auto devices = client.EnumDeviceInfo(manager);
    ASSERT_TRUE(devices.objectId.has_value());
    // Holds because nothing else is registered between the two calls; a registration added in
    // between would break this expectation.
    EXPECT_EQ(*devices.objectId, *root.objectId + 1) << "ids follow each other";
    EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoEnumerator), 1);
    // The enumerator's own calls that exist answer as their entries do.
    EXPECT_EQ(client.DeviceInfoSkip(*devices.objectId, 1).status, kEFail);
    EXPECT_EQ(client.Destroy(*devices.objectId).status, 0u);
    EXPECT_EQ(client.Destroy(*root.objectId).status, 0u);
    EXPECT_EQ(Service::LiveObjects(c.device), 0);
    EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceInfoEnumerator), 0);
  }
  // The second case ran last and used the Wia2 manager, so this is its CreateDevice.
  const auto flags = Service::LastCall("IWiaDevMgr2::CreateDevice");
  ASSERT_TRUE(flags.has_value());
  // The constant is made of char16_t while the service records OLECHAR, which need not be the same
  // type, so the string is rebuilt character by character before comparing.
  EXPECT_EQ(flags->text, std::basic_string<OLECHAR>(kFirstDevice.begin(), kFirstDevice.end()));
}

TEST_F(DeviceManagerHandlers, UnknownDeviceIdAnswersWiasFailureAndRegistersNothing) {
  for (const WiaVersion version : {WiaVersion::Wia1, WiaVersion::Wia2}) {
    const DeviceManager manager = Manager(version);
    const auto answer = client.CreateDevice(manager, kUnknownDevice);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, kNoDeviceAvailable);
    EXPECT_TRUE(answer.data.empty());
    // Only managers are held: one after the first pass, and two after the second because the first
    // one is not given back in between.
    EXPECT_EQ(client.HeldIds().size(), version == WiaVersion::Wia1 ? 1u : 2u);
  }
}

// ---- Log lines ----

TEST_F(DeviceManagerHandlers, EnumDeviceInfoLogsEverySuccessInWia1AndNothingInWia2) {
  // The test is about log lines alone, so it is skipped where they cannot be observed. Tests that
  // also check statuses guard just their log checks instead.
  SKIP_WITHOUT_TRACE_OBSERVATION();
  const DeviceManager wia1 = Manager(WiaVersion::Wia1);
  const DeviceManager wia2 = Manager(WiaVersion::Wia2);
  // An enumeration that finds no device is a success too, and WIA 1 logs the same line for it.
  for (const char* devices : {"flatbed,camera", "none"}) {
    SCOPED_TRACE(devices);
    ASSERT_TRUE(Service::SetDevices(devices));
    TakeLog();
    ASSERT_EQ(client.EnumDeviceInfo(wia1).status, 0u);
    auto log = TakeLog();
    // Fatal on purpose, since the next lines index the log and an empty one would be read out of
    // range.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].logClass, 4);
    EXPECT_EQ(log[0].message, "DEVICES-TORVE-WIA: Successfully enumerated device info");
    ASSERT_EQ(client.EnumDeviceInfo(wia2).status, 0u);
    EXPECT_TRUE(TakeLog().empty());
  }
  // The managers are held by reference, which works because the array lives no longer than the two
  // locals it refers to.
  const struct {
    const DeviceManager& manager;
    const char* wiaMethod;
    const char* line;
  } failures[] = {
      {wia1, "IWiaDevMgr::EnumDeviceInfo",
       "DEVICES-TORVE-WIA: Failed to enumerate device info with error: Access is denied.. WIA scanning will fail "
       "unexpectedly."},
      {wia2, "IWiaDevMgr2::EnumDeviceInfo",
       "DEVICES-TORVE-WIA: Failed to enumerate device info, error is: Access is denied.. WIA scanning will fail "
       "unexpectedly."},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.wiaMethod);
    Service::FailMethod(f.wiaMethod, E_ACCESSDENIED, 1);
    ASSERT_EQ(client.EnumDeviceInfo(f.manager).status, static_cast<std::uint32_t>(E_ACCESSDENIED));
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u) << "the failure line alone";
    EXPECT_EQ(log[0].logClass, 2);
    // Compared in full because the versions word it differently, "with error:" against ", error
    // is:". The double full stop belongs to the expected text: "Access is denied." brings its own
    // and the line adds another.
    EXPECT_EQ(log[0].message, f.line);
  }
}

// The log is emptied after each call, so every expectation covers one call only, and the number of
// lines is checked as well as their wording.
TEST_F(DeviceManagerHandlers, CreateDeviceLinesWia2BeginsEveryCallWia1LogsOnlyItsFailure) {
  SKIP_WITHOUT_TRACE_OBSERVATION();
  const DeviceManager wia1 = Manager(WiaVersion::Wia1);
  const DeviceManager wia2 = Manager(WiaVersion::Wia2);
  const std::string begin = "DEVICES-TORVE-WIA: begin to create WIA device";
  TakeLog();

  ASSERT_EQ(client.CreateDevice(wia1, kFirstDevice).status, 0u);
  EXPECT_TRUE(TakeLog().empty());
  ASSERT_EQ(client.CreateDevice(wia1, kUnknownDevice).status, kNoDeviceAvailable);
  auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].logClass, 2);
  // Only one full stop follows the code, because the "Unknown error" text does not end in one,
  // unlike "Access is denied.".
  EXPECT_EQ(log[0].message,
            "DEVICES-TORVE-WIA: failed to create WIA device with error: Unknown error 0x80210015. WIA scanning will "
            "fail unexpectedly.");

  ASSERT_EQ(client.CreateDevice(wia2, kFirstDevice).status, 0u);
  log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].logClass, 4);
  EXPECT_EQ(log[0].message, begin);
  ASSERT_EQ(client.CreateDevice(wia2, kUnknownDevice).status, kNoDeviceAvailable);
  log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].logClass, 4);
  EXPECT_EQ(log[0].message, begin) << "before anything else";
  EXPECT_EQ(log[1].logClass, 2);
  EXPECT_EQ(log[1].message,
            "DEVICES-TORVE-WIA: Create WIA device failed, error is: Unknown error 0x80210015. WIA scanning will fail "
            "unexpectedly.");
  // Also a call that never reaches WIA begins with the line.
  const auto shortList = client.Call(wia2.id, methods::kCreateDevice2);
  EXPECT_EQ(shortList.status, kEInvalidArg);
  // Counted by class and text instead of by the size of the log, so other lines from the refused
  // call do not matter here.
  EXPECT_EQ(Count(TakeLog(), 4, begin), 1u);
}

// Cancelling is a success code to COM, yet the handlers log it as a failure and send no item. Each
// pass cancels one dialog and then lets a second one choose a device.
TEST_F(DeviceManagerHandlers, CancelledSelectionAnswersSFalseWithTheFailureLineTwiceInWia1AndOnceInWia2) {
  const std::string line = "DEVICES-TORVE-WIA: Failed to select a device on the created window, error is: ";
  const struct {
    WiaVersion version;
    std::uint8_t method;
    std::size_t lines;
  } cases[] = {{WiaVersion::Wia1, methods::kSelectDeviceDlg, 2}, {WiaVersion::Wia2, methods::kSelectDeviceDlg2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    const DeviceManager manager = Manager(c.version);
    TakeLog();
    // Scripts one answer only. The selection further down runs without a script and gets a device.
    Service::ScriptDialog({testbed::wia::DialogAnswer::Action::Cancel});
    const auto cancelled = client.SelectDeviceDlg(manager, StiDeviceTypeDefault, 0);
    ASSERT_TRUE(cancelled.answered);
    EXPECT_EQ(cancelled.status, kSFalse);
    EXPECT_TRUE(cancelled.data.empty()) << "no item for the host";
    if (testsupport::kCanObserveTraces) {
      const auto failures = Failures(TakeLog());
      ASSERT_EQ(failures.size(), c.lines);
      // The COM support's text, then (WIA 1) the system's own with its line break.
      EXPECT_EQ(failures[0].message, line + "Incorrect function.. WIA scanning will fail unexpectedly.");
      // The second line exists only for WIA 1, and the index is valid because the count was
      // asserted above. Its text keeps the system's line break, so the closing full stop lands on
      // a line of its own.
      if (c.lines == 2) {
        EXPECT_EQ(failures[1].message, line + "Incorrect function.\r\n. WIA scanning will fail unexpectedly.");
      }
    }
    const auto chosen = client.SelectDeviceDlg(manager, StiDeviceTypeDefault, 0);
    ASSERT_TRUE(chosen.objectId.has_value()) << "[" << int(c.method) << ", id]";
    // Besides checking that a successful choice logs no failure, this empties the log.
    if (testsupport::kCanObserveTraces) {
      EXPECT_TRUE(Failures(TakeLog()).empty());
    }
    const auto shown = Service::DialogsShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].deviceType, StiDeviceTypeDefault);
    // The record of dialogs has to start empty for the next version: both passes expect exactly
    // two dialogs, and without the restart the second would find four.
    Service::Stop();
    ASSERT_EQ(Service::Start(), S_OK);
  }
}

// ---- The executor's answers to calls that cannot be carried out ----

TEST_F(DeviceManagerHandlers, ShortListIsAnsweredInvalidArgWithoutAWiaCall) {
  const DeviceManager wia1 = Manager(WiaVersion::Wia1);
  const DeviceManager wia2 = Manager(WiaVersion::Wia2);
  const struct {
    const DeviceManager& manager;
    std::uint8_t method;
    std::function<void(ParamWriter&)> inputs;
  } cases[] = {
      {wia1, methods::kCreateDevice, {}},
      {wia1, methods::kEnumDeviceInfo, {}},
      {wia1, methods::kSelectDeviceDlg, [](ParamWriter& w) { w.Long(0); }},
      {wia2, methods::kCreateDevice2, [](ParamWriter& w) { w.Long(0); }},
      {wia2, methods::kEnumDeviceInfo2, {}},
      {wia2, methods::kSelectDeviceDlg2, [](ParamWriter& w) { w.Long(0); }},
  };
  // Some rows send no input at all and others a single long, so a list that ends at once and one
  // that ends part way are both tried. The managers are of the right kind, so the refusal is due
  // to the list and not to the object.
  const long callsBefore = ManagerCalls();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    const auto answer = client.Call(c.manager.id, c.method, c.inputs);
    ASSERT_TRUE(answer.answered) << "every call is answered";
    EXPECT_EQ(answer.status, kEInvalidArg);
    EXPECT_TRUE(answer.data.empty());
  }
  EXPECT_EQ(ManagerCalls(), callsBefore);
  EXPECT_TRUE(Service::DialogsShown().empty());
}

// These lists are not too short but hold something the handler cannot take. The exception it
// raises must turn into an answer, or the host would wait for one in vain.
TEST_F(DeviceManagerHandlers, CallsThatRaiseAreAnsweredForWhatTheyRaisedWithoutAWiaCall) {
  const DeviceManager manager = Manager(WiaVersion::Wia1);
  const struct {
    const char* what;
    std::uint8_t method;
    std::function<void(ParamWriter&)> inputs;
    // Differs by what was raised: a parameter of the wrong type gives an invalid argument, while a
    // variant type that cannot be carried keeps its own code.
    std::uint32_t status;
  } cases[] = {
      {"a device id sent as an int", methods::kCreateDevice, [](ParamWriter& w) { w.Int(0); }, kEInvalidArg},
      {"flags sent as an unsigned long", methods::kEnumDeviceInfo, [](ParamWriter& w) { w.ULong(0); }, kEInvalidArg},
      {"a property of a type the wire cannot carry", methods::kEnumDeviceInfo,
       [](ParamWriter& w) { w.Long(0).PropertyValueOfType(VT_VECTOR | VT_CLSID); }, kDispEBadVarType},
  };
  // In the third row the flags are sent correctly as a long, so reading gets past them and stops
  // at the property value.
  const long callsBefore = ManagerCalls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each row, so the single line expected below belongs to this call.
    TakeLog();
    const auto answer = client.Call(manager.id, c.method, c.inputs);
    ASSERT_TRUE(answer.answered) << "every call is answered";
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(answer.data.empty());
    if (testsupport::kCanObserveTraces) {
      // The text stops where the exception's own words begin, so those are left open.
      EXPECT_EQ(Count(TakeLog(), 2, "DEVICES-TORVE-WIA: processing cmd from virtual channel failed, exception caught: "),
                1u);
    }
  }
  EXPECT_EQ(ManagerCalls(), callsBefore);
}

#if !defined(_WIN32)
TEST_F(DeviceManagerHandlers, AllocationFailureIsAnsweredOutOfMemory) {
  const DeviceManager manager = Manager(WiaVersion::Wia1);
  const long callsBefore = ManagerCalls();
  // The device id's string is the call's first allocation of one.
  qorplat::QorFailNextSysAllocStrings(1);
  const auto answer = client.CreateDevice(manager, kFirstDevice);
  // Disarmed before the first ASSERT, so that a fatal failure cannot leave the fault waiting for a
  // later allocation.
  qorplat::QorFailNextSysAllocStrings(0);
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, kEOutOfMemory);
  EXPECT_TRUE(answer.data.empty());
  EXPECT_EQ(ManagerCalls(), callsBefore);
  // The same manager id still works, so the failed call damaged neither the registration nor the
  // executor's loop.
  EXPECT_EQ(client.CreateDevice(manager, kFirstDevice).status, 0u) << "the next call is carried out";
}
#endif

}  // namespace
}  // namespace executortest
