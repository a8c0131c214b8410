// One received packet on its way from the engine thread to a worker.
#pragma once

#include <vector>

#include "channel/ITORVEVirtualChannel.h"
#include "common/Semaphore.h"
#include "win32.h"

namespace dromel {

struct QueuedCommand {
  ITORVEVirtualChannel* channel = nullptr;  // not owned
  std::vector<BYTE> packet;                 // the queue's own copy
  ULONG tag = 0;                            // 0 for packets from the channel
  // A request that found no request queue free, queued only to be answered
  // as such (IWIACommandDispatcherListener::OnRequestDropped).
  bool dropped = false;
  // Released by the worker that takes it, which has then handled everything
  // queued before it; not owned.
  Semaphore* settled = nullptr;

  // A null channel with an empty packet tells a worker to leave its loop.
  static QueuedCommand StopSentinel() { return {}; }
  bool IsStopSentinel() const { return channel == nullptr && packet.empty() && settled == nullptr; }
};

}  // namespace dromel
