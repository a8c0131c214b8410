// What tests observe and steer in the service: the live objects of each
// kind, the calls made at each named point (a creation or a method) and the
// faults injected there, the arguments of each point's last call and the
// value types forced on properties. One per module, never destroyed:
// objects may be released while the process exits.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "WiaService.h"

namespace testbed::wia {

class Instrumentation {
 public:
  static Instrumentation& Instance();

  void ObjectBorn(ObjectKind kind);
  void ObjectDied(ObjectKind kind);
  long Live(ObjectKind kind) const;

  // Counts a call at the point and answers the fault injected there, if
  // one is left (consuming one of its times).
  std::optional<HRESULT> Enter(std::string_view point);
  // The same, keeping the call's arguments as the point's last.
  std::optional<HRESULT> Enter(std::string_view point, CallArguments arguments);
  void SetFault(std::string_view point, HRESULT hr, int times);
  void ClearFaults();
  // Clears the faults and the call counts; live counters stay true.
  void Reset();
  // Forgets the calls counted and their arguments; faults and live counters stay.
  void ClearCalls();
  long Calls(std::string_view point) const;
  std::optional<CallArguments> LastCall(std::string_view point) const;

  // The type forced on property `id` at the point; VT_ILLEGAL removes it.
  void SetValueType(std::string_view point, PROPID id, VARTYPE vt);
  std::optional<VARTYPE> ValueType(std::string_view point, PROPID id) const;

 private:
  struct Fault {
    HRESULT hr;
    int remaining;  // kEveryCall: no end
  };

  std::array<std::atomic<long>, kObjectKinds> live_{};
  mutable std::mutex lock_;
  std::map<std::string, Fault, std::less<>> faults_;
  std::map<std::string, long, std::less<>> calls_;
  std::map<std::string, CallArguments, std::less<>> arguments_;
  std::map<std::pair<std::string, PROPID>, VARTYPE, std::less<>> valueTypes_;
};

// Counts its owner among the live objects of a kind for as long as it lives.
class LiveCount {
 public:
  explicit LiveCount(ObjectKind kind) : kind_(kind) { Instrumentation::Instance().ObjectBorn(kind_); }
  ~LiveCount() { Instrumentation::Instance().ObjectDied(kind_); }
  LiveCount(const LiveCount&) = delete;
  LiveCount& operator=(const LiveCount&) = delete;

 private:
  ObjectKind kind_;
};

}  // namespace testbed::wia
