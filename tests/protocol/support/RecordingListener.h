// A dispatcher listener that records every command it is handed, with the
// worker thread it ran on, and can run a test's hook (block, raise) after
// recording.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <variant>
#include <vector>

#include "protocol/IWIACommandDispatcherListener.h"

namespace protocoltest {

using AnyCommand = std::variant<dromel::_WIA_BIND_REQ, dromel::_WIA_BIND_RESP, dromel::_WIA_BIND_COM,
                                dromel::_WIA_COMCREATE, dromel::_WIA_COMCREATEREPLY, dromel::_WIA_COMDESTROY,
                                dromel::_WIA_COMDESTROYREPLY, dromel::_WIA_COMDISPATCHBEGIN,
                                dromel::_WIA_COMDISPATCHDATA, dromel::_WIA_COMDISPATCHEND,
                                dromel::_WIA_COMDISPATCHREPLYBEGIN, dromel::_WIA_COMDISPATCHREPLYDATA,
                                dromel::_WIA_COMDISPATCHREPLYEND>;

// Each record is a copy made during the callback, so a test can read it after the packet has gone.
// The header stands outside the variant as well, which lets a test read the sequence number
// without first finding out which command type is held.
struct HandledCommand {
  dromel::WIACommandHeader header;
  AnyCommand command;  // its entries or chunk refer to a packet that is gone: read tail instead
  // Owned copy of the bind entries or the data chunk; empty for commands that carry neither.
  std::vector<BYTE> tail;
  dromel::ITORVEVirtualChannel* channel = nullptr;
  ULONG tag = 0;
  std::thread::id thread;
};

// Callbacks append on the thread that calls them while the test reads from its own; mutex_ guards
// the three vectors, and readers get copies, so a returned list does not change as more commands
// arrive.
class RecordingListener final : public dromel::IWIACommandDispatcherListener {
 public:
  using Hook = std::function<void(const HandledCommand&)>;

  // Runs on the worker thread after the command has been recorded; set it
  // before sending packets.
  void SetHook(Hook hook) { hook_ = std::move(hook); }

  std::vector<HandledCommand> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // True once done(calls) holds; false if it does not within a limit meant
  // only to end a test that would otherwise hang.
  bool WaitUntil(const std::function<bool(const std::vector<HandledCommand>&)>& done) const {
    // The predicate runs with mutex_ held, so it must judge only the list it is given: calling
    // Calls(), Dropped() or Abandoned() from it would lock the same non-recursive mutex again.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(calls_); });
  }
  // Further commands also satisfy this: with count 2 it returns true at two or three records, so a
  // test that needs an exact number must compare Calls().size() itself.
  bool WaitForCount(size_t count) const {
    return WaitUntil([count](const auto& calls) { return calls.size() >= count; });
  }

  // Only counted, with no record and no notification, so WaitUntil does not wake for it.
  void OnUnknownCommand(dromel::ITORVEVirtualChannel*, const BYTE*, USHORT, ULONG) override { ++unknown_; }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_COMDISPATCHREPLYEND* m, ULONG t) override {
    Record(c, *m, {}, t);
  }
  // The chunk is passed as a view, and Record copies it before this call returns.
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_COMDISPATCHREPLYDATA* m, ULONG t) override {
    Record(c, *m, m->chunk, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_COMDISPATCHREPLYBEGIN* m, ULONG t) override {
    Record(c, *m, {}, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_COMDISPATCHEND* m, ULONG t) override {
    Record(c, *m, {}, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_COMDISPATCHDATA* m, ULONG t) override {
    Record(c, *m, m->chunk, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_COMDISPATCHBEGIN* m, ULONG t) override {
    Record(c, *m, {}, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_COMDESTROYREPLY* m, ULONG t) override {
    Record(c, *m, {}, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_COMDESTROY* m, ULONG t) override {
    Record(c, *m, {}, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_COMCREATEREPLY* m, ULONG t) override {
    Record(c, *m, {}, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_COMCREATE* m, ULONG t) override {
    Record(c, *m, {}, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_BIND_COM* m, ULONG t) override {
    Record(c, *m, m->entries, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_BIND_RESP* m, ULONG t) override {
    Record(c, *m, m->entries, t);
  }
  void OnCommand(dromel::ITORVEVirtualChannel* c, const dromel::_WIA_BIND_REQ* m, ULONG t) override {
    Record(c, *m, m->entries, t);
  }

  // A request the dispatcher dropped and handed over to be answered.
  struct DroppedRequest {
    BYTE code = 0;
    ULONG sequence = 0;
    dromel::ITORVEVirtualChannel* channel = nullptr;
    ULONG tag = 0;
    std::thread::id thread;
  };
  // Kept apart from calls_, so a dropped request never counts towards WaitForCount.
  void OnRequestDropped(dromel::ITORVEVirtualChannel* channel, BYTE code, ULONG sequence, ULONG tag) override {
    {
      std::lock_guard lock(mutex_);
      dropped_.push_back({code, sequence, channel, tag, std::this_thread::get_id()});
    }
    changed_.notify_all();
  }
  // Stored without waking waiters; a test reads the list through Abandoned().
  void OnDispatchAbandoned(ULONG sequence) override {
    std::lock_guard lock(mutex_);
    abandoned_.push_back(sequence);
  }
  std::vector<DroppedRequest> Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }
  std::vector<ULONG> Abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }

  int UnknownCalls() const { return unknown_; }

 private:
  template <class T>
  void Record(dromel::ITORVEVirtualChannel* channel, const T& command, std::span<const BYTE> tail, ULONG tag) {
    // Built before the lock is taken, so that copying the tail does not hold up readers or another
    // worker.
    HandledCommand call{command.header, command, {tail.begin(), tail.end()}, channel, tag, std::this_thread::get_id()};
    {
      // The lock ends with this block, before the hook runs: a hook that blocks would otherwise
      // stop Calls() and every other worker's recording.
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
    }
    changed_.notify_all();
    // The command is already visible here, so a test can wait for it and then release a blocked
    // hook. An exception from the hook passes through OnCommand to its caller.
    if (hook_) hook_(call);
  }

  // Not guarded by mutex_, hence the need to set it before packets are sent.
  Hook hook_;
  // Mutable because the const readers lock it too.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<HandledCommand> calls_;
  std::vector<DroppedRequest> dropped_;
  std::vector<ULONG> abandoned_;
  // Atomic because it is changed and read without mutex_.
  std::atomic<int> unknown_{0};
};

}  // namespace protocoltest
