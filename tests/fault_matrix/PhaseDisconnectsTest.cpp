// The host going away, by a disconnect (the channel stays open) or by the
// channel's close, while a call is at a given point of its course: inside
// WIA's method, with a transfer's callback proxy holding requests queued
// for a host that does not answer, with a selection dialog open. The call
// is answered, nothing stays behind, and the next session on the same
// loaded library works. (The gate and a transfer's blocks have rows of
// their own: GatePhaseTest, UnansweredRequestsTest.)
#include <gtest/gtest.h>

#include "MatrixSession.h"

namespace executortest {
namespace {

namespace transfers = testbed::transfers;
using testbed::CallAnswer;
using testbed::WiaClient;

enum class End { Disconnect, Close };
const struct {
  const char* what;
  End end;
} kEnds[] = {{"disconnect", End::Disconnect}, {"close", End::Close}};

constexpr const char* kWia1Window = "WIAwindow";
constexpr const char* kWia2Window = "WIAwindow2";

class PhaseDisconnects : public MatrixSession {
 public:
  // A call made ready for its phase: what starts it, what waits until it is
  // in the phase, what the host is answered and what lets it go on once the
  // host went.
  struct Phase {
    std::function<std::future<CallAnswer>()> start;
    std::function<bool()> reach;
    std::uint32_t status;
    std::function<void()> release = [] {};
  };

  // ReadMultiple waits inside WIA.
  Phase InsideWia() {
    const Target item = DataTransferItem();
    return {[this, storage = item.storage] {
              Service::HoldMethod("IWiaPropertyStorage::ReadMultiple");
              return Start([storage](WiaClient& c) {
                const std::uint32_t xres[] = {WIA_IPS_XRES};
                return testbed::ReadMultiple(c, storage, xres);
              });
            },
            [] { return Service::WaitUntilHeld(1, kWait); }, 0u,
            [] { Service::ReleaseHeld(); }};
  }

  // A banded transfer whose first request the host leaves unanswered: WIA
  // ends its call with every later band, the status and the termination
  // queued in the proxy behind it.
  Phase RequestsQueued() {
    const Target item = DataTransferItem();
    Set(item, {{WIA_IPA_TYMED, TYMED_CALLBACK}, {WIA_IPA_DEPTH, 1}, {WIA_IPS_XRES, 150}, {WIA_IPS_YRES, 150}});
    peer.SetDispatchHandler(testbed::kBandedDataMethod,
                            [this](const testbed::DriverRequest&) -> std::optional<testbed::HostAnswer> {
                              ++bandRequests_;
                              return std::nullopt;
                            });
    Service::ClearTransferLog();
    return {[this, transfer = item.transfer] {
              return Start([transfer](WiaClient& c) { return transfers::IdtGetBandedData(c, transfer, kCallbackId); });
            },
            [this] {
              // WIA ended its call, the first request went, and several
              // bands wait behind it.
              return Eventually([] { return Service::TransferLog().size() == 1; }) &&
                     Eventually([this] { return bandRequests_.load() == 1; }) &&
                     Service::TransferLog().at(0).bytes > 2 * testbed::params::DataTransferInfo{}.bufferSize;
            },
            0u};
  }

  // A selection dialog open, on its owner window, until let go; the user
  // then cancels.
  Phase DialogOpen(testbed::WiaVersion version) {
    StartDialogHost();
    const testbed::DeviceManager manager = Manager(version);
    Service::ScriptDialog({testbed::wia::DialogAnswer::Action::Cancel, 0, 0, E_FAIL, true});
    return {[this, manager] {
              return Start([manager](WiaClient& c) { return c.SelectDeviceDlg(manager, StiDeviceTypeDefault, 0); });
            },
            [] { return Service::WaitUntilHeld(1, kWait); }, kSFalse,
            [] { Service::ReleaseHeld(); }};
  }
  Phase Wia1DialogOpen() { return DialogOpen(testbed::WiaVersion::Wia1); }
  Phase Wia2DialogOpen() { return DialogOpen(testbed::WiaVersion::Wia2); }

 protected:
  std::atomic<std::size_t> bandRequests_{0};
};

const struct PhaseRow {
  const char* what;
  PhaseDisconnects::Phase (PhaseDisconnects::*prepare)();
  bool dialog;
  std::size_t hostRequests;  // the driver's requests that reach the host
} kPhases[] = {
    {"inside WIA's method", &PhaseDisconnects::InsideWia, false, 0},
    {"requests queued in a proxy", &PhaseDisconnects::RequestsQueued, false, 1},
    {"a WIA 1 selection dialog open", &PhaseDisconnects::Wia1DialogOpen, true, 0},
    {"a WIA 2 selection dialog open", &PhaseDisconnects::Wia2DialogOpen, true, 0},
};

TEST_F(PhaseDisconnects, HostGoingAwayAtEachPhaseOfACallLeavesNothingAndTheNextSessionWorks) {
  for (const PhaseRow& row : kPhases)
    for (const auto& end : kEnds) {
      SCOPED_TRACE(std::string(row.what) + ", " + end.what);
      bandRequests_ = 0;
      Phase phase = (this->*row.prepare)();
      const Counts before = Baseline();
      std::future<CallAnswer> call = phase.start();
      ASSERT_TRUE(phase.reach()) << "the call reached its phase";
      const std::vector<testbed::wia::DialogRecord> shown = Service::DialogsShown();
      if (end.end == End::Disconnect) {
        EXPECT_EQ(engine.SetPeerGone().status, 0u);
      } else {
        Close();
      }
      if (row.dialog) {
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(IsWindow(shown.back().owner)) << "the open dialog's owner stays while the dialog is open";
      }
      phase.release();
      const CallAnswer answer = Finished(call);
      ASSERT_TRUE(answer.answered) << "the call is answered";
      EXPECT_EQ(answer.status, phase.status) << std::hex << answer.status;
      EXPECT_EQ(bandRequests_.load(), row.hostRequests) << "nothing queued was sent to a host that went";
      ExpectLeftNothing(before);
      EXPECT_EQ(FindWindowA(kWia1Window, nullptr), nullptr) << "a cancelled selection leaves no owner window";
      EXPECT_EQ(FindWindowA(kWia2Window, nullptr), nullptr);
      ExpectNextSessionWorks(end.end == End::Close);
    }
}

}  // namespace
}  // namespace executortest
