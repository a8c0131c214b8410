/*
 * Hands out ids for engines and resolves them back to live states. Entries hold weak references,
 * so registration never keeps an engine alive, and lookups return a shared pointer that does so
 * for the caller.
 */
#include "EngineRegistry.h"

#include <algorithm>

namespace testbed {

EngineRegistry& EngineRegistry::Instance() {
  static EngineRegistry* registry = new EngineRegistry();
  return *registry;
}

std::uint64_t EngineRegistry::Add(const std::shared_ptr<EngineState>& state) {
  std::lock_guard guard(lock_);
  const std::uint64_t id = nextId_++;
  entries_.push_back({id, state});
  return id;
}

void EngineRegistry::Remove(std::uint64_t id) {
  std::lock_guard guard(lock_);
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

std::shared_ptr<EngineState> EngineRegistry::Find(std::uint64_t id) const {
  std::lock_guard guard(lock_);
  for (const Entry& e : entries_)
    if (e.id == id) return e.state.lock();
  return nullptr;
}

std::shared_ptr<EngineState> EngineRegistry::Current() const {
  std::lock_guard guard(lock_);
  // Newest first, skipping engines that have died without being removed, so an older live one can
  // still answer.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (auto state = it->state.lock()) return state;
  return nullptr;
}

}  // namespace testbed
