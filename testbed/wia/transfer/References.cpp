// The transfer log and the references transfers hold, with the late release
// from another thread.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Engine.h"

namespace testbed::wia::transfer {
namespace {

struct Log {
  std::mutex mutex;
  std::vector<TransferRecord> records;
};

// Never destroyed: the tools read it up to the end of the process.
Log& TheLog() {
  static Log* log = new Log;
  return *log;
}

std::atomic<LONG> g_held{0};

// Late releases in flight; a flush wakes them early and waits for them.
struct LateReleases {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned pending = 0;
  unsigned long long flushes = 0;
};

// Never destroyed: a releasing thread may outlive the code that started it.
LateReleases& Late() {
  static LateReleases* late = new LateReleases;
  return *late;
}

void ReleaseAll(const std::vector<IUnknown*>& objects) {
  for (IUnknown* object : objects) {
    object->Release();
    --g_held;
  }
}

}  // namespace

void AppendTransferRecord(TransferRecord record) {
  auto& log = TheLog();
  std::lock_guard lock(log.mutex);
  log.records.push_back(std::move(record));
}

std::vector<TransferRecord> TransferRecords() {
  auto& log = TheLog();
  std::lock_guard lock(log.mutex);
  return log.records;
}

void ClearTransferRecords() {
  auto& log = TheLog();
  std::lock_guard lock(log.mutex);
  log.records.clear();
}

LONG HeldReferences() { return g_held.load(); }

bool FlushLateReleases(std::chrono::milliseconds timeout) {
  auto& late = Late();
  std::unique_lock lock(late.mutex);
  ++late.flushes;
  late.changed.notify_all();
  return late.changed.wait_for(lock, timeout, [&] { return late.pending == 0; });
}

void References::Borrow(IUnknown* object) {
  if (!object || options_.noCallbackReference) return;
  object->AddRef();
  ++g_held;
  held_.push_back(object);
}

void References::Adopt(IUnknown* object) {
  if (!object) return;
  ++g_held;
  held_.push_back(object);
}

void References::Drop(IUnknown* object) {
  if (options_.lateRelease) return;
  const auto it = std::find(held_.begin(), held_.end(), object);
  if (it == held_.end()) return;
  held_.erase(it);
  ReleaseAll({object});
}

References::~References() {
  if (held_.empty()) return;
  if (!options_.lateRelease) {
    ReleaseAll(held_);
    return;
  }
  auto& late = Late();
  unsigned long long flushesAtStart = 0;
  {
    std::lock_guard lock(late.mutex);
    ++late.pending;
    flushesAtStart = late.flushes;
  }
  std::thread([objects = held_, delay = options_.lateReleaseDelay, flushesAtStart, &late] {
    {
      std::unique_lock lock(late.mutex);
      late.changed.wait_for(lock, delay, [&] { return late.flushes != flushesAtStart; });
    }
    ReleaseAll(objects);
    std::lock_guard lock(late.mutex);
    --late.pending;
    late.changed.notify_all();
  }).detach();
}

}  // namespace testbed::wia::transfer
