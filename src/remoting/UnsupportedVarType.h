// The error of a property value whose VARTYPE the wire form cannot carry,
// apart from other logic errors so that a call can be answered for what it
// is (DISP_E_BADVARTYPE).
#pragma once

#include <stdexcept>
#include <string>

namespace dromel {

class UnsupportedVarType : public std::logic_error {
 public:
  // "Unsupported property value type: <type>\n", as the logs know it.
  explicit UnsupportedVarType(const std::string& varTypeText)
      : std::logic_error("Unsupported property value type: " + varTypeText + "\n") {}
};

}  // namespace dromel
