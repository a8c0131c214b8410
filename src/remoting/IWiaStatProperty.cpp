/*
 * Keeps a property record's VARTYPE and name, and rejects a STATPROPSTG whose vt differs from that
 * VARTYPE.
 */
#include "remoting/IWiaStatProperty.h"

#include <stdexcept>

namespace dromel {

IWiaStatProperty::IWiaStatProperty(std::uint32_t varType, WideString name) : varType_(varType), name_(std::move(name)) {}

IWiaStatProperty::IWiaStatProperty(std::uint32_t varType, WideString name, const STATPROPSTG& record)
    : IWiaStatProperty(varType, std::move(name)) {
  // The delegated constructor has already set both fields, which the check reads through
  // non-virtual getters.
  CheckStatPropStgType(*this, record);
}

void CheckStatPropStgType(const IWiaStatProperty& property, const STATPROPSTG& record) {
  if (record.vt == property.GetVarType()) return;
  throw std::logic_error("Bad property type specified! Property Name = '" + NarrowText(property.GetName()) + "'");
}

}  // namespace dromel
