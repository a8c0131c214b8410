/*
 * Records what the service does and injects the faults a test has set. Service code calls Enter at
 * a named point, which may hold the call, then counts it and answers a fault if one is left; tests
 * set faults and value types beforehand and read counts and arguments afterwards. The maps share
 * one mutex, while the live counters are atomics that need no lock.
 */
#include "Instrumentation.h"

#include "Holds.h"

namespace testbed::wia {

Instrumentation& Instrumentation::Instance() {
  static Instrumentation* instance = new Instrumentation;
  return *instance;
}

void Instrumentation::ObjectBorn(ObjectKind kind) { ++live_[static_cast<std::size_t>(kind)]; }

void Instrumentation::ObjectDied(ObjectKind kind) { --live_[static_cast<std::size_t>(kind)]; }

long Instrumentation::Live(ObjectKind kind) const {
  // The engines count the callers' objects they hold themselves.
  if (kind == ObjectKind::HeldCallback) return transfer::HeldReferences();
  return live_[static_cast<std::size_t>(kind)].load();
}

std::optional<HRESULT> Instrumentation::Enter(std::string_view point) {
  // Held before its fault is taken, so that a fault set meanwhile still
  // applies; no lock of ours is held while it waits.
  if (Holds& holds = Holds::Instance(); holds.Take(point)) holds.Wait(holds.Enter(), {});
  // Counting comes after the hold, so Calls does not include a call that is still held.
  std::lock_guard lock(lock_);
  auto call = calls_.find(point);
  if (call == calls_.end()) call = calls_.emplace(std::string(point), 0).first;
  ++call->second;
  auto fault = faults_.find(point);
  if (fault == faults_.end()) return std::nullopt;
  // Copied first, because erasing the entry invalidates `fault`. A fault set for 2 times drops to
  // 1 on the first call and is erased on the second.
  const HRESULT hr = fault->second.hr;
  if (fault->second.remaining != kEveryCall && --fault->second.remaining == 0) faults_.erase(fault);
  return hr;
}

// The arguments are stored before any hold, so LastCall can show those of a call still waiting.
// The lock is dropped first because the other Enter takes it again.
std::optional<HRESULT> Instrumentation::Enter(std::string_view point, CallArguments arguments) {
  {
    std::lock_guard lock(lock_);
    arguments_.insert_or_assign(std::string(point), std::move(arguments));
  }
  return Enter(point);
}

void Instrumentation::SetFault(std::string_view point, HRESULT hr, int times) {
  std::lock_guard lock(lock_);
  if (times == 0) {
    faults_.erase(std::string(point));
    return;
  }
  faults_.insert_or_assign(std::string(point), Fault{hr, times < 0 ? kEveryCall : times});
}

// Also drops the forced value types, not just the faults.
void Instrumentation::ClearFaults() {
  std::lock_guard lock(lock_);
  faults_.clear();
  valueTypes_.clear();
}

// Leaves `live_` alone, since objects still alive will count themselves down later.
void Instrumentation::Reset() {
  std::lock_guard lock(lock_);
  faults_.clear();
  calls_.clear();
  arguments_.clear();
  valueTypes_.clear();
}

void Instrumentation::ClearCalls() {
  std::lock_guard lock(lock_);
  calls_.clear();
  arguments_.clear();
}

long Instrumentation::Calls(std::string_view point) const {
  std::lock_guard lock(lock_);
  const auto call = calls_.find(point);
  return call == calls_.end() ? 0 : call->second;
}

std::optional<CallArguments> Instrumentation::LastCall(std::string_view point) const {
  std::lock_guard lock(lock_);
  const auto found = arguments_.find(point);
  if (found == arguments_.end()) return std::nullopt;
  return found->second;
}

// Each forced type belongs to a pair of point and property, so the same property can differ
// between points.
void Instrumentation::SetValueType(std::string_view point, PROPID id, VARTYPE vt) {
  std::lock_guard lock(lock_);
  auto key = std::make_pair(std::string(point), id);
  if (vt == VT_ILLEGAL) {
    valueTypes_.erase(key);
    return;
  }
  valueTypes_.insert_or_assign(std::move(key), vt);
}

std::optional<VARTYPE> Instrumentation::ValueType(std::string_view point, PROPID id) const {
  std::lock_guard lock(lock_);
  const auto found = valueTypes_.find(std::make_pair(std::string(point), id));
  if (found == valueTypes_.end()) return std::nullopt;
  return found->second;
}

}  // namespace testbed::wia
