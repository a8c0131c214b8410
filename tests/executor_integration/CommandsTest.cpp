// The executor's answers to the host's create, destroy and dispatch while
// device access is allowed (and, in one test, blocked): which classes it
// creates and refuses, what a failed creation answers, how long a created
// device manager lives, and how dispatches are routed by object id and
// method code.
#include <gtest/gtest.h>

#include "support/ExecutorSession.h"

namespace executortest {
namespace {

using Commands = AllowedSession;

// Stands in the cases below both as a class and as an interface. Its text form is expected in the
// log, where the last eight bytes read 1122-334455667788.
constexpr GUID kForeignClass = {0x12345678, 0x9ABC, 0xDEF0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};

TEST_F(Commands, CreatesEachDeviceManagerWhichLivesUntilItsIdIsDestroyed) {
  for (const auto& m : kManagers) {
    SCOPED_TRACE(m.name);
    const auto created = client.CreateDeviceManager(m.version);
    ASSERT_TRUE(created.answered);
    EXPECT_EQ(created.status, 0u);
    ASSERT_NE(created.objectId, kNoObject);
    // Exactly one creation per class shows that the executor asked the service once for the one
    // request.
    EXPECT_EQ(Service::Creations(m.clsid), 1);
    EXPECT_EQ(Service::LiveObjects(m.kind), 1) << "the marshal data holds the manager";

    // Calls on the id leave it alive.
    const auto devices = client.EnumDeviceInfo(created.manager);
    ASSERT_TRUE(devices.answered);
    ASSERT_TRUE(devices.objectId.has_value());
    EXPECT_EQ(Service::LiveObjects(m.kind), 1);
    // The enumerator has an id of its own, which the host must give back; otherwise the count
    // after the loop would not be zero.
    ASSERT_EQ(client.Destroy(*devices.objectId).status, 0u);

    const auto destroyed = client.Destroy(created.objectId);
    ASSERT_TRUE(destroyed.answered);
    EXPECT_EQ(destroyed.status, 0u);
    EXPECT_EQ(Service::LiveObjects(m.kind), 0) << "nothing else holds the manager: the creating pointer is released";

    const auto again = client.Destroy(created.objectId);
    ASSERT_TRUE(again.answered);
    EXPECT_EQ(again.status, kEFail) << "a destroyed id is gone";
    // The manager handle still carries the destroyed id, so this call checks that a dispatch finds
    // the id gone just as the second destroy did.
    const auto late = client.EnumDeviceInfo(created.manager);
    ASSERT_TRUE(late.answered);
    EXPECT_EQ(late.status, kEFail);
    EXPECT_TRUE(late.data.empty());
  }
  EXPECT_EQ(Service::LiveObjects(), 0);
  EXPECT_TRUE(peer.Anomalies().empty());
}

TEST_F(Commands, IdsFollowEachOtherAndAreNeverHandedOutTwice) {
  const auto first = Create(CLSID_WiaDevMgr, IID_IWiaDevMgr);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->status, 0u);
  ASSERT_TRUE(Destroy(first->objectId).has_value());
  const auto second = Create(CLSID_WiaDevMgr2, IID_IWiaDevMgr2);
  ASSERT_TRUE(second.has_value());
  ASSERT_EQ(second->status, 0u);
  // The first id is released before the second creation, so an executor that refilled gaps would
  // show here. Both classes draw from one sequence: if the WIA 1 manager got 5, the WIA 2 manager
  // gets 6.
  EXPECT_EQ(second->objectId, first->objectId + 1) << "the released id is not taken again";
  ASSERT_TRUE(Destroy(second->objectId).has_value());
  EXPECT_EQ(Service::LiveObjects(), 0);
}

// The interface is judged before the class. The last case has a foreign class as well and is still
// answered with no interface, while the next test gets access denied for the same class with a
// known interface.
TEST_F(Commands, InterfaceThatIsNoDeviceManagerIsAnsweredNoInterfaceAndCreatesNothing) {
  const struct {
    const char* what;
    // References suffice here, since the ids they name are constants that outlive the table of
    // cases.
    const CLSID& clsid;
    const IID& iid;
  } cases[] = {
      {"IUnknown of the device manager", CLSID_WiaDevMgr, IID_IUnknown},
      {"an item of the WIA 2 device manager", CLSID_WiaDevMgr2, IID_IWiaItem2},
      {"a foreign class and interface", kForeignClass, kForeignClass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = Create(c.clsid, c.iid);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, kENoInterface);
    EXPECT_EQ(reply->objectId, kNoObject) << "0 is an ordinary id";
  }
  EXPECT_EQ(CreationsOfBoth(), 0);
}

// The interface is a known one in every case and decides which class must come with it. The last
// two cases swap two real classes, so it is the pair that is refused, not an unknown class.
TEST_F(Commands, ClassThatIsNotTheDeviceManagerOfTheInterfaceIsRefused) {
  const struct {
    const char* what;
    const CLSID& clsid;
    const IID& iid;
    const char* clsidText;
  } cases[] = {
      {"a foreign class", kForeignClass, IID_IWiaDevMgr, "{12345678-9ABC-DEF0-1122-334455667788}"},
      {"the WIA 2 class for WIA 1", CLSID_WiaDevMgr2, IID_IWiaDevMgr, "{B6C292BC-7C88-41EE-8B54-8EC92617E599}"},
      {"the WIA 1 class for WIA 2", CLSID_WiaDevMgr, IID_IWiaDevMgr2, "{A1F4E726-8CF1-11D1-BF92-0060081ED811}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = Create(c.clsid, c.iid);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, kEAccessDenied);
    EXPECT_EQ(reply->objectId, kNoObject);
    EXPECT_EQ(CreationsOfBoth(), 0) << "nothing is created";
    // The replies are checked everywhere, the log only where the build lets the test see it.
    if (testsupport::kCanObserveTraces) {
      const auto log = TakeLog();
      // One line with the prefix and one with the class text together mean that the only warning
      // of this round is the one naming the refused class.
      EXPECT_EQ(Count(log, 3, "DEVICES-TORVE-WIA: "), 1u);
      EXPECT_EQ(Count(log, 3, c.clsidText), 1u) << "the line names the class";
    }
  }
}

TEST_F(Commands, FailedCreationAnswersItsResultAndLogsItsText) {
  const struct {
    const ManagerClass& manager;
    HRESULT hr;
    // The two periods in a row are expected: the error's text ends in its own, and the log line
    // adds another before it goes on.
    const char* line;
  } cases[] = {
      {kManagers[0], E_OUTOFMEMORY,
       "DEVICES-TORVE-WIA: Failed to create WIA device manager, returned error is: Not enough memory resources are "
       "available to complete this operation.. WIA scanning will fail unexpectedly"},
      {kManagers[1], E_ACCESSDENIED,
       "DEVICES-TORVE-WIA: Failed to create WIA2 device manager, returned error is: Access is denied.. WIA scanning "
       "will fail unexpectedly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manager.name);
    // The fault is set for one creation only, so it is used up within its round.
    Service::FailCreation(c.manager.clsid, c.hr, 1);
    // Creations are compared with the value before the request. A creation that fails counts too,
    // which tells a failure of the service from a refusal by the executor.
    const long before = Service::Creations(c.manager.clsid);
    const auto reply = Create(c.manager.clsid, c.manager.iid);
    ASSERT_TRUE(reply.has_value());
    // HRESULT is signed and the status field is not. The cast keeps the bits, so E_OUTOFMEMORY is
    // compared as 0x8007000E and not as a negative number.
    EXPECT_EQ(reply->status, static_cast<std::uint32_t>(c.hr));
    EXPECT_EQ(reply->objectId, kNoObject);
    EXPECT_EQ(Service::Creations(c.manager.clsid), before + 1) << "the service was asked";
    EXPECT_EQ(Service::LiveObjects(), 0);
    if (testsupport::kCanObserveTraces) {
      const auto log = TakeLog();
      // A failed creation is logged under class 2, while the refusals of the test before are
      // logged under class 3.
      EXPECT_EQ(Count(log, 2, c.line), 1u);
    }
  }
}

TEST_F(Commands, DestroyOfAnIdNeverHandedOutAnswersEFail) {
  // kNoObject is what a refused creation carries, so a host that destroys it all the same must get
  // a failure and must not hit another object.
  for (std::uint32_t id : {kNeverHandedOut, kNoObject, 0x00ABCDEFu}) {
    SCOPED_TRACE(id);
    const auto reply = Destroy(id);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, kEFail);
  }
}

TEST_F(Commands, DispatchToAnUnknownObjectAnswersEFailWithoutBytes) {
  for (std::uint32_t id : {kNeverHandedOut, kNoObject}) {
    SCOPED_TRACE(id);
    // Taken before the dispatch is sent, so that the difference below covers just the packets of
    // this one answer.
    const std::size_t before = peer.Packets().size();
    const auto reply = peer.WaitForDispatchReply(
        peer.SendDispatch(id, kEnumDeviceInfo, EnumDeviceInfoCall(kEnumDeviceInfo, id)), kWait);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, kEFail);
    EXPECT_EQ(reply->announcedLength, 0u);
    EXPECT_TRUE(reply->chunkSizes.empty());
    EXPECT_EQ(peer.Packets().size() - before, 2u) << "REPLYBEGIN and REPLYEND only";
  }
}

// Only the low byte of the 32-bit method field chooses the entry.
TEST_F(Commands, MethodsAreFoundByTheirLowByte) {
  const auto created = client.CreateDeviceManager(testbed::WiaVersion::Wia1);
  ASSERT_EQ(created.status, 0u);
  const std::uint32_t id = created.objectId;
  // Drops what the creation logged, so that the first case counts only its own lines.
  TakeLog();

  // The upper three bytes must not matter in either direction: 0x102 and 0xABCDEF02 both end in
  // 0x02 and reach the entry, while 0x151 ends in 0x51, which is 81 and has none.
  const struct {
    std::uint32_t method;
    bool hasEntry;
  } cases[] = {
      {0x00000002, true}, {0x00000102, true}, {0xABCDEF02, true},
      {81, false},        {92, false},        {93, false},        {104, false},
      {105, false},       {255, false},       {0x00000151, false},  // low byte 81
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method 0x" << std::hex << c.method);
#if !defined(_WIN32)
    // Started anew for each case, so the trace count below belongs to this call alone.
    StartTrace();
#endif
    // Every case sends the same argument, so the method code is the only thing that can change the
    // answer.
    const auto reply = client.Call(id, c.method, [](testbed::params::ParamWriter& w) { w.Long(0); });
    ASSERT_TRUE(reply.answered);
    if (c.hasEntry) {
      // QorWiaDevMgr::EnumDeviceInfo: [2, the enumerator's id].
      EXPECT_EQ(reply.status, 0u);
      const auto read = testbed::params::ReadScalars(reply.data);
      ASSERT_TRUE(read.has_value());
      // Must hold before the two elements are read by index.
      ASSERT_EQ(read->size(), 2u);
      EXPECT_EQ((*read)[0].value, 2u);
      // Each successful case creates an enumerator; giving it back at once keeps the final count
      // of live objects at zero.
      ASSERT_EQ(client.Destroy((*read)[1].value).status, 0u);
    } else {
      // A code without an entry gets the same status as an unknown object id; the log line below
      // is what tells the two apart.
      EXPECT_EQ(reply.status, kEFail);
      EXPECT_TRUE(reply.data.empty());
    }
    if (testsupport::kCanObserveTraces) {
      const auto log = TakeLog();
      EXPECT_EQ(Count(log, 2,
                      "DEVICES-TORVE-WIA: Does not find related method to execute this command. WIA scanning "
                      "application might behave unexpectedly."),
                c.hasEntry ? 0u : 1u);
#if !defined(_WIN32)
      EXPECT_EQ(Count(TraceTexts(), "QorWiaDevMgr::EnumDeviceInfo"), c.hasEntry ? 1u : 0u)
          << "the entry of code 2 is the one reached";
#endif
    }
  }
  ASSERT_TRUE(client.Destroy(id).answered);
  EXPECT_EQ(Service::LiveObjects(), 0);
}

// While the engine blocks device access no WIA call is made for the host;
// a destroy still releases.
TEST_F(Commands, WhileAccessIsBlockedCreateAndDispatchAreRefusedAndDestroyReleases) {
  ASSERT_EQ(engine.SetDeviceAccess(kAccessBlocked).status, 0u);
  // Lines logged up to here are dropped, so that the first round counts just the warning of its
  // own refusal.
  TakeLog();
  for (const auto& m : kManagers) {
    SCOPED_TRACE(m.name);
    const auto refused = Create(m.clsid, m.iid);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, kEAccessDenied);
    EXPECT_EQ(refused->objectId, kNoObject);
    if (testsupport::kCanObserveTraces) {
      const auto log = TakeLog();
      EXPECT_EQ(Count(log, 3, ""), 1u) << "one warning";
      EXPECT_EQ(Count(log, 3, "DEVICES-TORVE-WIA: No access. Device access was blocked by this application"), 1u);
    }
  }
  EXPECT_EQ(CreationsOfBoth(), 0) << "the service is never asked";
  EXPECT_EQ(engine.RequestCount(), 0u) << "a known value is not asked for";

  // A manager cannot be created while access is blocked, so access is opened for the creation and
  // blocked again. Dispatch and destroy are then tried on an object that really exists.
  ASSERT_EQ(engine.SetDeviceAccess(kAccessAllowed).status, 0u);
  const auto created = client.CreateDeviceManager(testbed::WiaVersion::Wia2);
  ASSERT_TRUE(created.answered);
  ASSERT_EQ(created.status, 0u);
  ASSERT_EQ(engine.SetDeviceAccess(kAccessBlocked).status, 0u);
  TakeLog();
#if !defined(_WIN32)
  StartTrace();
#endif
  const auto call = client.EnumDeviceInfo(created.manager);
  ASSERT_TRUE(call.answered);
  // The id is valid, so the refusal comes from the blocked access; an unknown id would have been
  // answered with kEFail.
  EXPECT_EQ(call.status, kEAccessDenied);
  EXPECT_TRUE(call.data.empty());
  if (testsupport::kCanObserveTraces) {
    const auto log = TakeLog();
    EXPECT_EQ(Count(log, 3, ""), 1u) << "one warning";
    EXPECT_EQ(Count(log, 3, "DEVICES-TORVE-WIA: No access. Device access was blocked by this application"), 1u);
#if !defined(_WIN32)
    EXPECT_EQ(Count(TraceTexts(), "QorWiaDevMgr2::EnumDeviceInfo"), 0u) << "no handler runs";
#endif
  }
  // The refused call neither released the manager nor left it without its id, as the destroy that
  // follows shows.
  EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceManager2), 1);
  // If a destroy were refused as well, a host could not give back its objects after access was
  // withdrawn.
  const auto destroyed = client.Destroy(created.objectId);
  ASSERT_TRUE(destroyed.answered);
  EXPECT_EQ(destroyed.status, 0u);
  EXPECT_EQ(Service::LiveObjects(), 0);
}

// Every open registers the callbacks again; after the first, the C API
// refuses all three and each refusal is logged, and the success line is
// written all the same.
TEST_F(Commands, LaterOpensLogTheirRefusedRegistrations) {
  Close();
  // Drops the lines written before and during the close, so that the log taken next covers the
  // second open only.
  TakeLog();
  Reopen();
  const auto log = TakeLog();
  if (testsupport::kCanObserveTraces) {
    // Messages are compared whole, so the wording must match to the letter: the first has
    // "returned status: is", the other two "returned status is:".
    const char* failures[] = {
        "DEVICES-TORVE-WIA: WIA virtual driver failed to initialize the function of create WIA device manager, "
        "returned status: is Bad callback. WIA scanning will fail unexpectedly.",
        "DEVICES-TORVE-WIA: WIA virtual driver failed to initialize the function of destroy WIA device manager, "
        "returned status is: Bad callback. WIA scanning will fail unexpectedly.",
        "DEVICES-TORVE-WIA: WIA virtual driver failed to initialize the function of execute command from virtual "
        "channel, returned status is: Bad callback. WIA scanning will fail unexpectedly.",
    };
    // Holds the lines in the order they must appear: create, destroy and execute under class 2,
    // then the success line under class 4.
    std::vector<testsupport::LogLine> expected;
    for (const char* f : failures) expected.push_back({2, f});
    expected.push_back({4, "DEVICES-TORVE-WIA: WIA virtual driver initialized successfully."});
    // Only lines about the virtual driver are kept, so other lines logged during the open do not
    // shift the comparison.
    std::vector<testsupport::LogLine> registration;
    for (const auto& l : log)
      if (l.message.find("WIA virtual driver") != std::string::npos) registration.push_back(l);
    // Stops the test on a different number of lines, since the loop below indexes both vectors
    // with the same i.
    ASSERT_EQ(registration.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(registration[i].logClass, expected[i].logClass) << i;
      EXPECT_EQ(registration[i].message, expected[i].message) << i;
    }
  }
  // The callbacks registered by the first open still answer.
  const auto reply = Destroy(kNeverHandedOut);
  ASSERT_TRUE(reply.has_value());
  // This status is the destroy callback's own answer for an unknown id, so getting it shows that
  // the refused registrations did not displace the first one.
  EXPECT_EQ(reply->status, kEFail);
  EXPECT_TRUE(peer.Anomalies().empty()) << "one reply per request, whatever the opens";
}

}  // namespace
}  // namespace executortest
