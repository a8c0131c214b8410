// The live engines. The write function, the named-table function and the
// setting reader get no context from the driver, so they reach the engine
// through here: the most recently built engine that is still alive.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace testbed {

struct EngineState;

class EngineRegistry {
 public:
  // Never destroyed: driver threads may call the engine's functions while
  // the process exits.
  static EngineRegistry& Instance();

  std::uint64_t Add(const std::shared_ptr<EngineState>& state);
  void Remove(std::uint64_t id);
  std::shared_ptr<EngineState> Find(std::uint64_t id) const;
  std::shared_ptr<EngineState> Current() const;

 private:
  struct Entry {
    std::uint64_t id;
    std::weak_ptr<EngineState> state;
  };
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  std::uint64_t nextId_ = 1;
};

}  // namespace testbed
