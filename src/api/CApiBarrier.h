// Turns whatever the work of an exported function raises into its status:
// a WIAEx gives its own code, another standard exception 2, anything else 1.
#pragma once

#include <exception>

#include "api/WIAStatus.h"
#include "common/WIAEx.h"

namespace dromel {

inline ULONG GetWIAExCode(const WIAEx& e) { return static_cast<ULONG>(e.Code()); }

template <class Work>
ULONG CApiBarrier(Work&& work) noexcept {
  try {
    return work();
  } catch (const WIAEx& e) {
    return GetWIAExCode(e);
  } catch (const std::exception&) {
    return kWIARuntimeError;
  } catch (...) {
    return kWIAUnknownError;
  }
}

}  // namespace dromel
