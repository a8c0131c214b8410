// What the two device managers share: the empty device enumeration and the
// answer of a method the service does not carry out yet.
#pragma once

#include <string_view>

#include "win32.h"

namespace testbed::wia {

HRESULT EnumerateNoDevices(std::string_view method, IEnumWIA_DEV_INFO** ppIEnum);

// Counts the call; the injected result if any, else E_NOTIMPL.
HRESULT NotCarriedOut(std::string_view method);

// Clears an out pointer on the way to a failure answer, as COM callers expect.
template <typename T>
void ClearOut(T** out) {
  if (out) *out = nullptr;
}

}  // namespace testbed::wia
