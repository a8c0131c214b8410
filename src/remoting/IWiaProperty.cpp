/*
 * Holds what the property classes share, namely identity, log line, empty value and type check,
 * while a derived class supplies the value text and the conversions.
 */
#include "remoting/IWiaProperty.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace dromel {

IWiaProperty::IWiaProperty(std::uint32_t propId, std::uint32_t varType, WideString name)
    : propId_(propId), varType_(varType), name_(std::move(name)) {}

IWiaProperty::IWiaProperty(std::uint32_t propId, std::uint32_t varType, WideString name, const PROPVARIANT& value)
    : IWiaProperty(propId, varType, std::move(name)) {
  // Runs after the delegated constructor, because the check and its error text read the id, type
  // and name set there.
  CheckPropVariantType(*this, value);
}

WideString IWiaProperty::FormatLogString() const {
  WideString text = OLESTR("ID = ");
  // Signed, so an id of 0xFFFFFFFF is logged as -1.
  text += WideDecimal(static_cast<std::int32_t>(propId_));
  text += OLESTR(", Name = \"");
  text += name_;
  text += OLESTR("\", Value = \"");
  text += GetValueText();
  text += OLESTR("\"");
  return text;
}

PROPVARIANT IWiaProperty::EmptyPropVariant() const {
  PROPVARIANT value;
  std::memset(&value, 0, sizeof(value));
  value.vt = static_cast<VARTYPE>(varType_);
  return value;
}

void IWiaProperty::SerializeVarType(ByteSink& sink) const { WriteLE<std::uint32_t>(sink, varType_); }

// vt has 16 bits and the object's type 32, so a type above 0xFFFF matches no value.
void CheckPropVariantType(const IWiaProperty& property, const PROPVARIANT& value) {
  if (value.vt == property.GetVarType()) return;
  throw std::logic_error("Bad property type specified! Property ID = '" +
                         std::to_string(static_cast<std::int32_t>(property.GetPropId())) + ", Name = '" +
                         NarrowText(property.GetName()) + "'");
}

}  // namespace dromel
