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
  // dispatch whose end never comes must not hold its queue for ever.
  virtual void ResetDispatchState() = 0;

 protected:
  ~IWIACommandDispatcher() = default;
};

}  // namespace dromel
