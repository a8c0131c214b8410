// The log name of each rCOMMethods value.
#pragma once

#include <cstdint>

namespace dromel {

// "UNKNOWN_METHOD_ID" for a value without a method (105 and above).
const char* GetCOMMethodName(std::uint32_t method);

}  // namespace dromel
