// One property name record (STATPROPSTG: name, property id, VARTYPE),
// convertible to and from its byte record and a log text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "remoting/WideText.h"
#include "remoting/WireBytes.h"
#include "win32.h"

namespace dromel {

class IWiaStatProperty {
 public:
  virtual ~IWiaStatProperty() = default;
  // A new record that the caller owns (its name is a BSTR).
  virtual STATPROPSTG ToStatPropStg() const = 0;
  virtual void FromStatPropStg(const STATPROPSTG& record) = 0;
  virtual std::uint32_t GetPropId() const = 0;
  virtual WideString GetValueText() const = 0;
  virtual WideString ToLogString() const = 0;
  virtual void Serialize(ByteSink sink) const = 0;

  std::uint32_t GetVarType() const { return varType_; }
  const WideString& GetName() const { return name_; }

  IWiaStatProperty(const IWiaStatProperty&) = delete;
  IWiaStatProperty& operator=(const IWiaStatProperty&) = delete;

 protected:
  IWiaStatProperty(std::uint32_t varType, WideString name);
  IWiaStatProperty(std::uint32_t varType, WideString name, const STATPROPSTG& record);

 private:
  std::uint32_t varType_;
  WideString name_;
};

using StatPropertyFactory =
    std::function<std::shared_ptr<IWiaStatProperty>(int propId, const WideString& name, const STATPROPSTG& record)>;
// Takes the VARTYPE already read; a u32 rather than VARENUM, since a wire
// value need not be one of the enumeration's values.
using StatPropertyDeserializer = std::function<std::shared_ptr<IWiaStatProperty>(std::uint32_t varType, ReadCursor& cursor)>;

// Raises std::logic_error when the record's vt is not the object's VARTYPE.
void CheckStatPropStgType(const IWiaStatProperty& property, const STATPROPSTG& record);

}  // namespace dromel
