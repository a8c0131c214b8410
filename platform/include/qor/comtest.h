// Test aids of the COM runtime. Only this layer has them; tests built for
// Windows make the same faults with objects of their own.
#pragma once
#include "base.h"

namespace qorplat {

// The next n calls of CoMarshalInterface write their marshal data and then
// answer `failure`, giving back what they took, as the system's runtime does
// when an object's own marshaller fails after the runtime wrote its header.
QOR_PLATFORM_CXX void QorFailNextMarshals(unsigned count, HRESULT failure);

}  // namespace qorplat
