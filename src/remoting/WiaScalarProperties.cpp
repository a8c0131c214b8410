/*
 * Implements the property value that is nothing but its VARTYPE, so its methods have only the type
 * to check, write or describe.
 */
#include "remoting/WiaScalarProperties.h"

namespace dromel {

WiaEMPTYProperty::WiaEMPTYProperty(int propId, const WideString& name, const PROPVARIANT& value)
    : IWiaProperty(static_cast<std::uint32_t>(propId), VT_EMPTY, name, value) {}

// The cursor is left where it is, since no value bytes follow a VT_EMPTY type.
WiaEMPTYProperty::WiaEMPTYProperty(ReadCursor&) : IWiaProperty(0, VT_EMPTY, kDeserializedName) {}

PROPVARIANT WiaEMPTYProperty::ToPropVariant() const { return EmptyPropVariant(); }

void WiaEMPTYProperty::FromPropVariant(const PROPVARIANT& value) { CheckPropVariantType(*this, value); }

WideString WiaEMPTYProperty::GetValueText() const { return OLESTR("!EMPTY!"); }

WideString WiaEMPTYProperty::ToLogString() const { return FormatLogString(); }

void WiaEMPTYProperty::Serialize(ByteSink sink) const { SerializeVarType(sink); }

}  // namespace dromel
