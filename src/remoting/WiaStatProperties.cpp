/*
 * Carries property descriptions as one of two record kinds, chosen by VARTYPE before an object is
 * made. VARTYPE 0 is the type field alone; an accepted other type is followed by the name text and
 * the 32-bit property id. The sending constructors copy from a STATPROPSTG and the receiving ones
 * read the fields in the order Serialize writes them, so the two must change together.
 */
#include "remoting/WiaStatProperties.h"

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "remoting/UnsupportedVarType.h"
#include "remoting/WiaTextProperties.h"

namespace dromel {

namespace {

// A record's vt is 16 bits wide: a wider received VARTYPE (one that is
// negative as a signed number would otherwise pass) cannot be kept in it.
bool IsAcceptedVarType(std::uint32_t varType) {
  // The VT_VECTOR bit (0x1000) is masked off before the comparison with VT_CLSID (72). So 0x1003,
  // a VT_I4 vector, counts as 3 and passes, while 0x2003 keeps its 0x2000 bit, counts as 8195 and
  // is refused.
  return varType == VT_EMPTY ||
         (varType <= 0xFFFFu && static_cast<std::int32_t>(varType & ~std::uint32_t{VT_VECTOR}) <= VT_CLSID);
}

[[noreturn]] void ThrowUnsupported(const std::string& varTypeText) {
  throw UnsupportedVarType(varTypeText);
}

// The digits carry no 0x prefix: 8195 becomes "2003".
std::string Hex(std::uint32_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

}  // namespace

WiaStatEMPTYProperty::WiaStatEMPTYProperty(int, const WideString& name, const STATPROPSTG& record)
    : IWiaStatProperty(VT_EMPTY, name, record) {}

WiaStatEMPTYProperty::WiaStatEMPTYProperty(std::uint32_t varType, ReadCursor&)
    : IWiaStatProperty(varType, kDeserializedName) {}

STATPROPSTG WiaStatEMPTYProperty::ToStatPropStg() const {
  STATPROPSTG record{};
  record.lpwstrName = nullptr;
  record.propid = 0;
  record.vt = static_cast<VARTYPE>(GetVarType());
  return record;
}

void WiaStatEMPTYProperty::FromStatPropStg(const STATPROPSTG& record) { CheckStatPropStgType(*this, record); }

WideString WiaStatEMPTYProperty::GetValueText() const { return OLESTR("!EMPTY!"); }

WideString WiaStatEMPTYProperty::ToLogString() const {
  return OLESTR("Name = \"") + GetName() + OLESTR("\", Value = \"") + GetValueText() + OLESTR("\"");
}

void WiaStatEMPTYProperty::Serialize(ByteSink sink) const { WriteLE(sink, GetVarType()); }

// A null name is stored as empty text, because a string must not be built from a null pointer.
WiaStatProperty::WiaStatProperty(int, const WideString& name, const STATPROPSTG& record)
    : IWiaStatProperty(record.vt, name, record),
      propertyName_(record.lpwstrName ? WideString(record.lpwstrName) : WideString()),
      propId_(record.propid) {}

// Members are initialised in the order they are declared, so propertyName_ must stay declared
// before propId_: the name comes first on the wire, and swapping the two would read the id from
// the name's length.
WiaStatProperty::WiaStatProperty(std::uint32_t varType, ReadCursor& cursor)
    : IWiaStatProperty(varType, kDeserializedName),
      propertyName_(ReadWireText(cursor)),
      propId_(cursor.ReadLE<std::uint32_t>()) {}

STATPROPSTG WiaStatProperty::ToStatPropStg() const {
  STATPROPSTG record{};
  // Empty text still gives a non-null BSTR of length 0, so null here means out of memory. The
  // caller owns the result.
  record.lpwstrName = SysAllocStringLen(propertyName_.data(), static_cast<UINT>(propertyName_.size()));
  if (!record.lpwstrName) throw std::bad_alloc();
  record.propid = propId_;
  // The cast loses nothing for a type that passed IsAcceptedVarType, which admits no value above
  // 0xFFFF.
  record.vt = static_cast<VARTYPE>(GetVarType());
  return record;
}

void WiaStatProperty::FromStatPropStg(const STATPROPSTG& record) {
  CheckStatPropStgType(*this, record);
  // A record without a name leaves the earlier name in place, while the id is replaced regardless.
  if (record.lpwstrName) propertyName_ = record.lpwstrName;
  propId_ = record.propid;
}

WideString WiaStatProperty::GetValueText() const { return propertyName_; }

WideString WiaStatProperty::ToLogString() const {
  return OLESTR("ID = ") + WideUnsigned(propId_) + OLESTR(", Name = \"") + GetName() + OLESTR("\", Value = \"") +
         GetValueText() + OLESTR("\"");
}

// VT_I4 with name "AB" and id 5 gives 03 00 00 00, 04 00 00 00, 41 00 42 00, 05 00 00 00: the
// type, the name's byte length, its units and the id.
void WiaStatProperty::Serialize(ByteSink sink) const {
  WriteLE(sink, GetVarType());
  WriteWireText(sink, propertyName_);
  WriteLE(sink, propId_);
}

StatPropertyFactory GetStatPropertyFactory(std::uint32_t varType) {
  if (varType == VT_EMPTY) {
    return [](int propId, const WideString& name, const STATPROPSTG& record) -> std::shared_ptr<IWiaStatProperty> {
      return std::make_shared<WiaStatEMPTYProperty>(propId, name, record);
    };
  }
  // Refused here, when the factory is asked for and not when it is run, so no object is ever made
  // for such a type.
  if (!IsAcceptedVarType(varType)) ThrowUnsupported(Hex(varType));
  return [](int propId, const WideString& name, const STATPROPSTG& record) -> std::shared_ptr<IWiaStatProperty> {
    return std::make_shared<WiaStatProperty>(propId, name, record);
  };
}

StatPropertyDeserializer GetStatPropertyDeserializer(std::uint32_t varType) {
  if (varType == VT_EMPTY) {
    return [](std::uint32_t vt, ReadCursor& cursor) -> std::shared_ptr<IWiaStatProperty> {
      return std::make_shared<WiaStatEMPTYProperty>(vt, cursor);
    };
  }
  if (!IsAcceptedVarType(varType)) ThrowUnsupported(std::to_string(varType));
  return [](std::uint32_t vt, ReadCursor& cursor) -> std::shared_ptr<IWiaStatProperty> {
    return std::make_shared<WiaStatProperty>(vt, cursor);
  };
}

}  // namespace dromel
