// The command dispatcher as the channel and the protocol engine see it: the
// channel's listener, with listeners of its own.
#pragma once

#include "channel/ITORVEVirtualChannel.h"
#include "protocol/IWIACommandDispatcherListener.h"

namespace dromel {

class IWIACommandDispatcher : public ITORVEVirtualChannelListener {
 public:
  // Registered while the channel is being opened, before packets arrive.
  virtual void AddListener(IWIACommandDispatcherListener* listener) = 0;
  // Takes both request queues out of any dispatch they are inside: after a
  // disconnect or a new open no collection is in progress any more, and a
  // dispatch whose end never comes must not hold its queue for ever. The
  // listeners hear of each dispatch so abandoned, on the calling thread.
  virtual void ResetDispatchState() = 0;
  // Called on a request worker around a wait that may last long (a create
  // waiting for the engine's device-access decision): while it lasts the
  // worker's queue counts as busy, so new exchanges go to the other queue
  // instead of piling up behind it. Elsewhere they do nothing.
  virtual void HoldCurrentQueue() = 0;
  virtual void ReleaseCurrentQueue() = 0;

 protected:
  ~IWIACommandDispatcher() = default;
};

}  // namespace dromel
