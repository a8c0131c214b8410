// The one-operation factory through which the protocol engine is reached.
#pragma once

#include "common/Singleton.h"
#include "protocol/IWIAProtocol.h"

namespace dromel {

// Callers that hold this interface need not know the engine's class.
class IWIAProtocolFactory {
 public:
  virtual IWIAProtocol* GetProtocol() = 0;

 protected:
  // Protected and not virtual, so no caller can delete a factory through the interface.
  ~IWIAProtocolFactory() = default;
};

class WIAProtocolFactory : public IWIAProtocolFactory, private Singleton<WIAProtocolFactory> {
 public:
  using Singleton<WIAProtocolFactory>::GetInstance;
  IWIAProtocol* GetProtocol() override;

 private:
  friend class Singleton<WIAProtocolFactory>;
  // Private, leaving creation to the befriended Singleton.
  WIAProtocolFactory() = default;
};

template <>
CriticalSection Singleton<WIAProtocolFactory>::lock_;

}  // namespace dromel
