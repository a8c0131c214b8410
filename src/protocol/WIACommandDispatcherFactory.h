// The one-operation factory through which the command dispatcher is reached.
#pragma once

#include "common/Singleton.h"
#include "protocol/IWIACommandDispatcher.h"

namespace dromel {

// Callers reach the dispatcher through two interfaces, so its concrete class stays out of this
// header.
class IWIACommandDispatcherFactory {
 public:
  virtual IWIACommandDispatcher* GetDispatcher() = 0;

 protected:
  // Protected and not virtual, so outside code cannot delete a factory through this interface.
  ~IWIACommandDispatcherFactory() = default;
};

class WIACommandDispatcherFactory : public IWIACommandDispatcherFactory,
                                    private Singleton<WIACommandDispatcherFactory> {
 public:
  using Singleton<WIACommandDispatcherFactory>::GetInstance;
  IWIACommandDispatcher* GetDispatcher() override;

 private:
  friend class Singleton<WIACommandDispatcherFactory>;
  WIACommandDispatcherFactory() = default;
};

// Only declares the specialized lock, which keeps the generic member from being instantiated; one
// source file must define it.
template <>
CriticalSection Singleton<WIACommandDispatcherFactory>::lock_;

}  // namespace dromel
