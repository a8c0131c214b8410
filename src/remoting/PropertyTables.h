// The choice of property class by VARTYPE: one table for values this side
// sends, one for values it receives.
#pragma once

#include <cstdint>

#include "remoting/IWiaProperty.h"

namespace dromel {

// Both raise UnsupportedVarType ("Unsupported property value type: <vt>\n") for
// a VARTYPE the table lacks.
PropertyFactory GetPropertyFactory(std::uint32_t varType);
PropertyDeserializer GetPropertyDeserializer(std::uint32_t varType);

}  // namespace dromel
