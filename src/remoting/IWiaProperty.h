// One WIA property value: its id, VARTYPE, log name and value, convertible to
// and from a PROPVARIANT, its property record and a log text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "remoting/WideText.h"
#include "remoting/WireBytes.h"
#include "win32.h"

namespace dromel {

class IWiaProperty {
 public:
  virtual ~IWiaProperty() = default;
  // A new value that the caller owns (release it with PropVariantClear).
  virtual PROPVARIANT ToPropVariant() const = 0;
  virtual void FromPropVariant(const PROPVARIANT& value) = 0;
  virtual WideString GetValueText() const = 0;
  virtual WideString ToLogString() const = 0;
  virtual void Serialize(ByteSink sink) const = 0;

  std::uint32_t GetPropId() const { return propId_; }
  std::uint32_t GetVarType() const { return varType_; }
  const WideString& GetName() const { return name_; }

  IWiaProperty(const IWiaProperty&) = delete;
  IWiaProperty& operator=(const IWiaProperty&) = delete;

 protected:
  IWiaProperty(std::uint32_t propId, std::uint32_t varType, WideString name);
  // Refuses a value of another type, so that no object holds one.
  IWiaProperty(std::uint32_t propId, std::uint32_t varType, WideString name, const PROPVARIANT& value);

  // ID = <id>, Name = "<name>", Value = "<value text>"
  WideString FormatLogString() const;
  // A zeroed PROPVARIANT of this object's type.
  PROPVARIANT EmptyPropVariant() const;
  void SerializeVarType(ByteSink& sink) const;

 private:
  std::uint32_t propId_;
  std::uint32_t varType_;
  WideString name_;
};

using PropertyFactory =
    std::function<std::shared_ptr<IWiaProperty>(int propId, const WideString& name, const PROPVARIANT& value)>;
using PropertyDeserializer = std::function<std::shared_ptr<IWiaProperty>(ReadCursor& cursor)>;

// Raises std::logic_error when the value's vt is not the object's VARTYPE.
void CheckPropVariantType(const IWiaProperty& property, const PROPVARIANT& value);


}  // namespace dromel
