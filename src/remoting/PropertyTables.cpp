/*
 * Maps a VARTYPE to the function that builds its property object, from a PROPVARIANT in one table
 * and from received bytes in the other. Each table is built on the first call that needs it and is
 * constant afterwards. A VARTYPE with no row throws, so callers never get an empty function to
 * call.
 */
#include "remoting/PropertyTables.h"

#include <map>
#include <stdexcept>
#include <string>

#include "remoting/UnsupportedVarType.h"
#include "remoting/WiaScalarProperties.h"
#include "remoting/WiaTextProperties.h"
#include "remoting/WiaVECTORProperty.h"

namespace dromel {

namespace {

// Property must have a constructor taking id, name and value; a class without one fails to compile
// at its table row.
template <class Property>
PropertyFactory FactoryOf() {
  return [](int propId, const WideString& name, const PROPVARIANT& value) -> std::shared_ptr<IWiaProperty> {
    return std::make_shared<Property>(propId, name, value);
  };
}

template <class Property>
PropertyDeserializer DeserializerOf() {
  return [](ReadCursor& cursor) -> std::shared_ptr<IWiaProperty> { return std::make_shared<Property>(cursor); };
}

// The exception gets the number in decimal, so VT_UI1 is reported as 17.
[[noreturn]] void ThrowUnsupported(std::uint32_t varType) {
  throw UnsupportedVarType(std::to_string(varType));
}

// Returns a copy of the stored function, so the caller holds nothing that refers into the table.
template <class Callable>
Callable Lookup(const std::map<std::uint32_t, Callable>& table, std::uint32_t varType) {
  const auto it = table.find(varType);
  if (it == table.end()) ThrowUnsupported(varType);
  return it->second;
}

}  // namespace

PropertyFactory GetPropertyFactory(std::uint32_t varType) {
  // VT_UI1 is received only: a value of it cannot be sent.
  static const std::map<std::uint32_t, PropertyFactory> table = {
      {VT_EMPTY, FactoryOf<WiaEMPTYProperty>()},
      {VT_I4, FactoryOf<WiaI4Property>()},
      {VT_BSTR, FactoryOf<WiaBSTRProperty>()},
      {VT_UI4, FactoryOf<WiaUI4Property>()},
      {VT_CLSID, FactoryOf<WiaCLSIDProperty>()},
      {WiaI4VectorProperty::kVarType, FactoryOf<WiaI4VectorProperty>()},
      {WiaUI1VectorProperty::kVarType, FactoryOf<WiaUI1VectorProperty>()},
      {WiaUI2VectorProperty::kVarType, FactoryOf<WiaUI2VectorProperty>()},
  };
  return Lookup(table, varType);
}

PropertyDeserializer GetPropertyDeserializer(std::uint32_t varType) {
  // Has one row more than the factory table: VT_UI1 is found here, while GetPropertyFactory throws
  // for it. A type that must travel both ways needs a row in both.
  static const std::map<std::uint32_t, PropertyDeserializer> table = {
      {VT_EMPTY, DeserializerOf<WiaEMPTYProperty>()},
      {VT_I4, DeserializerOf<WiaI4Property>()},
      {VT_BSTR, DeserializerOf<WiaBSTRProperty>()},
      {VT_UI1, DeserializerOf<WiaUI1Property>()},
      {VT_UI4, DeserializerOf<WiaUI4Property>()},
      {VT_CLSID, DeserializerOf<WiaCLSIDProperty>()},
      {WiaI4VectorProperty::kVarType, DeserializerOf<WiaI4VectorProperty>()},
      {WiaUI1VectorProperty::kVarType, DeserializerOf<WiaUI1VectorProperty>()},
      {WiaUI2VectorProperty::kVarType, DeserializerOf<WiaUI2VectorProperty>()},
  };
  return Lookup(table, varType);
}

}  // namespace dromel
