// The one-operation factories through which the long-lived components are
// reached; each is itself a singleton.
#pragma once

#include "channel/ITORVEVirtualChannel.h"
#include "common/Singleton.h"

namespace dromel {

class ITORVEVirtualChannelFactory {
 public:
  virtual ITORVEVirtualChannel* GetChannel() = 0;

 protected:
  ~ITORVEVirtualChannelFactory() = default;
};

class TORVEVirtualChannelFactory : public ITORVEVirtualChannelFactory,
                                   private Singleton<TORVEVirtualChannelFactory> {
 public:
  using Singleton<TORVEVirtualChannelFactory>::GetInstance;
  ITORVEVirtualChannel* GetChannel() override;

 private:
  friend class Singleton<TORVEVirtualChannelFactory>;
  TORVEVirtualChannelFactory() = default;
};

template <>
CriticalSection Singleton<TORVEVirtualChannelFactory>::lock_;

}  // namespace dromel
