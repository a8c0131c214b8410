#include "handles.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace qorplat {
namespace {

// Every wait and every set looks its object up: lookups share the lock, so
// a thread setting an event never waits for the one waking up on it.
struct HandleTable {
  std::shared_mutex mutex;
  std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 0x100;
};

// Never destroyed: handles may be closed by other modules' exit handlers.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE AddHandle(std::unique_ptr<KernelObject> object) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  t.next += 4;
  HANDLE h = reinterpret_cast<HANDLE>(t.next);
  t.objects.emplace(h, std::shared_ptr<KernelObject>(std::move(object)));
  return h;
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  auto& t = Table();
  std::shared_lock lock(t.mutex);
  auto it = t.objects.find(handle);
  return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(handle);
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

std::size_t HandleCount() {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  return t.objects.size();
}

}  // namespace qorplat
