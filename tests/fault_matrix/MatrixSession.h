// What every row of the fault matrix shows once its fault has run its
// course: nothing of the row is left (the transfers' proxies and their
// threads, WIA's references to the host's callbacks, the scanned files, the
// service's objects, the process's handles, the held calls and dialogs),
// and the next session on the same loaded library works: both request
// workers serve a dispatch and a small scan goes through. Memory left
// behind is LeakSanitizer's to find.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "support/ResourceCounts.h"
#include "support/TransferSession.h"

namespace executortest {

class MatrixSession : public TransferSession {
 protected:
  static constexpr int kAttempts = 20;

  struct Counts {
    long objects;
    std::size_t threads;
    std::optional<std::size_t> handles;
  };
  // Before the row's fault, once its objects are made: the session's ids
  // outlive the channel, for the host to give back.
  static Counts Baseline() { return {Service::LiveObjects(), callbacktest::ThreadCount(), testsupport::HandleCount()}; }

  void ExpectLeftNothing(const Counts& before) {
    EXPECT_TRUE(ProxiesGone(before.threads))
        << "every proxy and its thread went: " << callbacktest::ThreadCount() << " threads against " << before.threads;
    EXPECT_TRUE(std::filesystem::is_empty(Folder())) << "the scanned file was deleted";
    EXPECT_EQ(Service::LiveObjects(ObjectKind::HeldCallback), 0) << "WIA holds no callback or stream";
    EXPECT_EQ(Service::LiveObjects(), before.objects) << "the row kept no object";
    EXPECT_EQ(Service::Held(), 0u) << "a call or dialog still held";
    EXPECT_EQ(Service::ExpiredHolds(), 0) << "a hold ran out instead of ending with the row";
    if (before.handles) {
      EXPECT_TRUE(HandlesFallTo(*before.handles)) << "handles left: " << testsupport::HandleCount().value_or(0)
                                                 << " against " << *before.handles;
    }
  }

  // Reopens a closed channel first.
  void ExpectNextSessionWorks(bool closed) {
    if (closed) Reopen();
    ASSERT_EQ(engine.SetDeviceAccess(kAccessAllowed).status, 0u);
    AnswerEverything();
    // A queue stays inside its last dispatch a moment after the reply went
    // out, and the row's last call may have been the host's own: a request
    // that finds both queues so is answered retry-later, and the host sends
    // the pair again, as an application does. Both answered at once shows
    // both workers free.
    const std::uint32_t first = Manager().id, second = Manager().id;
    bool bothServed = false;
    for (int attempt = 0; attempt < kAttempts && !bothServed; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      bothServed = true;
      for (const auto& r : DispatchOnBothWorkers(first, second, kEnumDeviceInfo2)) {
        ASSERT_TRUE(r) << "a worker serves the host again";
        if (r->status == kRetryLater) {
          bothServed = false;
          continue;
        }
        EXPECT_EQ(r->status, 0u);
        const auto read = testbed::params::ReadScalars(r->data);
        ASSERT_TRUE(read && read->size() == 2);
        GiveBack((*read)[1].value);
      }
    }
    EXPECT_TRUE(bothServed) << "both workers never served at once";
    const Target item = DataTransferItem();
    SetSmall(item);
    const std::size_t threads = callbacktest::ThreadCount();
    const auto scan = testbed::transfers::IdtGetData(client, item.transfer, kCallbackId);
    ASSERT_TRUE(scan.answered);
    EXPECT_EQ(scan.status, 0u) << "the next session scans";
    EXPECT_TRUE(ProxiesGone(threads));
    EXPECT_TRUE(std::filesystem::is_empty(Folder()));
  }

  // The driver's dialog-host thread lives from the first dialog until the
  // process ends: started by a dialog the user cancels, before a row counts
  // the threads.
  void StartDialogHost() {
    Service::ScriptDialog({testbed::wia::DialogAnswer::Action::Cancel});
    EXPECT_EQ(client.SelectDeviceDlg(Manager(testbed::WiaVersion::Wia1), StiDeviceTypeDefault, 0).status, kSFalse);
  }

  // A call of the host application's on a thread of its own, with a client
  // of its own, so that the test can act while the call is in progress.
  // The client's wait is bounded, so the call always finishes.
  template <class Call>
  std::future<testbed::CallAnswer> Start(Call call) {
    return std::async(std::launch::async, [this, call] {
      testbed::WiaClient own(peer, kWait);
      return static_cast<testbed::CallAnswer>(call(own));
    });
  }
  static testbed::CallAnswer Finished(std::future<testbed::CallAnswer>& call) {
    if (call.wait_for(2 * kWait) != std::future_status::ready) return {};
    return call.get();
  }

  // Asks until the condition holds; false once the bound has passed.
  static bool Eventually(const std::function<bool()>& holds, std::chrono::milliseconds bound = kWait) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (holds()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The host answering every request of the driver's at once again.
  void AnswerEverything() {
    receiver.Serve(peer);
    receiver.AnswerInside(testbed::kBandedDataMethod, {});
    receiver.AnswerInside(testbed::kNextStreamMethod, {});
    receiver.AnswerInside(testbed::kTransferMessageMethod, {});
    peer.SetDispatchHandler(testbed::kFileBlockMethod, testbed::transfers::AnswerFileBlocks(fileBlocks));
  }

 private:
  // A thread that ended may close its handles a moment after it is gone.
  static bool HandlesFallTo(std::size_t expected) {
    return Eventually([&] { return testsupport::HandleCount().value_or(0) <= expected; }, std::chrono::seconds(5));
  }
};

}  // namespace executortest
