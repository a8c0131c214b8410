// Calls that meet each other or miss what they wait for: a transfer that
// WIA ends without its end message, a destroy racing a call on the same id,
// a dialog open on each request worker at once. Each is answered, nothing
// stays behind, and the next session on the same loaded library works.
#include <gtest/gtest.h>

#include "ItemCalls.h"
#include "MatrixSession.h"

namespace executortest {
namespace {

namespace items = testbed::items;
namespace transfers = testbed::transfers;
using testbed::CallAnswer;
using testbed::WiaClient;
using testbed::wia::DialogAnswer;

class CallRaces : public MatrixSession {
 public:
  // A dialog the user keeps open until the test lets it go, then cancels.
  static void ScriptHeldCancel() { Service::ScriptDialog({DialogAnswer::Action::Cancel, 0, 0, E_FAIL, true}); }

  // Each makes what its dialog needs and answers what opens the dialog on
  // a worker.
  using Opener = std::function<std::future<CallAnswer>()>;
  Opener Selection(testbed::WiaVersion version) {
    const testbed::DeviceManager manager = Manager(version);
    return [this, manager] {
      return Start([manager](WiaClient& c) { return c.SelectDeviceDlg(manager, StiDeviceTypeDefault, 0); });
    };
  }
  Opener Wia1Selection() { return Selection(testbed::WiaVersion::Wia1); }
  Opener Wia2Selection() { return Selection(testbed::WiaVersion::Wia2); }
  Opener ItemDialog() {
    const std::uint32_t root = Root();
    return [this, root] { return Start([root](WiaClient& c) { return items::DeviceDlg(c, root, 0, 0); }); };
  }
};

TEST_F(CallRaces, TransferThatWiaEndsWithoutItsEndMessageIsAnsweredAndLeavesNothing) {
  const struct {
    const char* what;
    std::uint8_t method;
  } kinds[] = {
      {"idtGetBandedData", transfers::methods::kIdtGetBandedData},
      {"idtGetData", transfers::methods::kIdtGetData},
      {"Download", transfers::methods::kDownload},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    testbed::wia::TransferOptions options;
    options.endEarly = true;
    SetOptions(options);
    Target target{};
    Bytes list;
    if (kind.method == transfers::methods::kDownload) {
      target = TransferItem(kFeederDevice, 1);
      SetSmall(target);
      Set(target, {{WIA_IPS_PAGES, 2}});
      list = transfers::DownloadList(target.transfer, kCallbackId);
    } else {
      target = DataTransferItem();
      SetSmall(target);
      if (kind.method == transfers::methods::kIdtGetBandedData) {
        Set(target, {{WIA_IPA_TYMED, TYMED_CALLBACK}});
        list = transfers::IdtGetBandedDataList(target.transfer, kCallbackId, testbed::params::DataTransferInfo{});
      } else {
        list = transfers::IdtGetDataList(target.transfer, kCallbackId);
      }
    }
    const Counts before = Baseline();
    const auto reply = ReplyTaken([&] { return peer.SendDispatch(target.transfer, kind.method, list); });
    ASSERT_TRUE(reply) << "no wait for a message that never comes";
    EXPECT_EQ(reply->status, 0u);
    SetOptions({});
    ExpectLeftNothing(before);
    ExpectNextSessionWorks(false);
  }
}

// The call's BEGIN opens a dispatch on one queue, so the destroy goes to the
// other worker and runs while the call is collected or carried out.
TEST_F(CallRaces, DestroyRacingACallOnItsIdIsAnsweredAndLeavesNothing) {
  const struct {
    const char* what;
    bool destroyFirst;  // right after the call's BEGIN, or after its END
  } orders[] = {{"destroy inside the call's packets", true}, {"destroy behind the call", false}};
  constexpr int kRounds = 10;
  for (const auto& order : orders) {
    SCOPED_TRACE(order.what);
    const Counts before = Baseline();
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      const ManagerClass& m = kManagers[round % 2];
      const auto created = Create(m.clsid, m.iid);
      ASSERT_TRUE(created.has_value());
      ASSERT_EQ(created->status, 0u);
      const std::uint32_t id = created->objectId;
      const Exchange call = DispatchPackets(id, m.enumMethod, EnumDeviceInfoCall(m.enumMethod, id));
      const std::uint32_t destroySequence = OwnSequence();
      std::vector<Bytes> packets = call.packets;
      packets.insert(order.destroyFirst ? packets.begin() + 1 : packets.end(), DestroyPacket(destroySequence, id));
      // Joins the call's queue: its answer means that queue left the dispatch.
      packets.push_back(DestroyPacket(call.sequence, kNeverHandedOut));
      ASSERT_TRUE(peer.SendAll(packets));
      const auto reply = peer.WaitForDispatchReply(call.sequence, kWait);
      const auto destroyed = peer.WaitForDestroyReply(destroySequence, kWait);
      ASSERT_TRUE(reply) << "the call is answered";
      ASSERT_TRUE(destroyed);
      ASSERT_TRUE(peer.WaitForDestroyReply(call.sequence, kWait));
      if (destroyed->status == kRetryLater) {
        // Both queues were still finishing (the create's, the call's): the
        // host sends the destroy again, as it does after that answer.
        EXPECT_EQ(client.Destroy(id).status, 0u);
      } else {
        EXPECT_EQ(destroyed->status, 0u);
      }
      if (reply->status == 0) {
        // The call ran first: its enumerator is the host's to give back.
        const auto read = testbed::params::ReadScalars(reply->data);
        ASSERT_TRUE(read && read->size() == 2);
        ASSERT_EQ(client.Destroy((*read)[1].value).status, 0u);
      } else {
        EXPECT_NE(reply->status & 0x80000000u, 0u) << std::hex << reply->status;
        EXPECT_TRUE(reply->data.empty());
      }
    }
    ExpectLeftNothing(before);
    ExpectNextSessionWorks(false);
  }
}

// Both workers in a dialog, sharing the owner window where the two kinds
// share one: the first dialog's end must not take the window from under
// the one still open.
TEST_F(CallRaces, DialogsOnBothWorkersAtOnceAreAnsweredAndLeaveNoWindow) {
  using Open = Opener (CallRaces::*)();
  const struct {
    const char* what;
    Open first;
    Open second;
  } pairs[] = {
      {"two WIA 1 selections", &CallRaces::Wia1Selection, &CallRaces::Wia1Selection},
      {"a WIA 1 selection and an item dialog", &CallRaces::Wia1Selection, &CallRaces::ItemDialog},
      {"an item dialog and a WIA 1 selection", &CallRaces::ItemDialog, &CallRaces::Wia1Selection},
      {"two WIA 2 selections", &CallRaces::Wia2Selection, &CallRaces::Wia2Selection},
      {"a WIA 1 and a WIA 2 selection", &CallRaces::Wia1Selection, &CallRaces::Wia2Selection},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.what);
    StartDialogHost();
    const std::size_t shownBefore = Service::DialogsShown().size();
    ScriptHeldCancel();
    ScriptHeldCancel();
    const Opener openFirst = (this->*pair.first)();
    const Opener openSecond = (this->*pair.second)();
    const Counts before = Baseline();
    auto first = openFirst();
    ASSERT_TRUE(Service::WaitUntilHeld(1, kWait)) << "the first dialog opened";
    auto second = openSecond();
    ASSERT_TRUE(Service::WaitUntilHeld(2, kWait)) << "the second dialog opened beside the first";
    const auto shown = Service::DialogsShown();
    ASSERT_EQ(shown.size(), shownBefore + 2);
    const auto& open = shown.back();
    EXPECT_NE(shown[shownBefore].thread, open.thread) << "one dialog on each worker";

    Service::ReleaseHeld(1);
    const CallAnswer ended = Finished(first);
    ASSERT_TRUE(ended.answered);
    EXPECT_EQ(ended.status, kSFalse);
    EXPECT_EQ(Service::Held(), 1u) << "the second dialog is still open";
    if (open.owner) {
      EXPECT_TRUE(IsWindow(open.owner)) << "the owner of the dialog still open was destroyed";
    }
    Service::ReleaseHeld();
    const CallAnswer last = Finished(second);
    ASSERT_TRUE(last.answered);
    EXPECT_EQ(last.status, kSFalse);
    ExpectLeftNothing(before);
    EXPECT_EQ(FindWindowA("WIAwindow", nullptr), nullptr) << "cancelled dialogs leave no owner window";
    EXPECT_EQ(FindWindowA("WIAwindow2", nullptr), nullptr);
    ExpectNextSessionWorks(false);
  }
}

}  // namespace
}  // namespace executortest
