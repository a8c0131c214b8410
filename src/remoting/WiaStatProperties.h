// The two property name record classes and the choice between them.
#pragma once

#include "remoting/IWiaStatProperty.h"

namespace dromel {

// VARTYPE 0: neither name nor property id is carried.
class WiaStatEMPTYProperty final : public IWiaStatProperty {
 public:
  WiaStatEMPTYProperty(int propId, const WideString& name, const STATPROPSTG& record);
  WiaStatEMPTYProperty(std::uint32_t varType, ReadCursor& cursor);

  STATPROPSTG ToStatPropStg() const override;
  void FromStatPropStg(const STATPROPSTG& record) override;
  std::uint32_t GetPropId() const override { return 0; }
  WideString GetValueText() const override;
  WideString ToLogString() const override;
  void Serialize(ByteSink sink) const override;
};

class WiaStatProperty final : public IWiaStatProperty {
 public:
  // The id argument is not used: the record's own propid is kept.
  WiaStatProperty(int propId, const WideString& name, const STATPROPSTG& record);
  WiaStatProperty(std::uint32_t varType, ReadCursor& cursor);

  STATPROPSTG ToStatPropStg() const override;
  void FromStatPropStg(const STATPROPSTG& record) override;
  std::uint32_t GetPropId() const override { return propId_; }
  WideString GetValueText() const override;
  WideString ToLogString() const override;
  void Serialize(ByteSink sink) const override;

 private:
  WideString propertyName_;
  std::uint32_t propId_ = 0;
};

// Accepted: 0, and every 16-bit VARTYPE whose value without the VT_VECTOR
// bit is at most VT_CLSID. Otherwise std::logic_error
// "Unsupported property value type: <vt>\n", the VARTYPE in hexadecimal when
// sending and in decimal when receiving.
StatPropertyFactory GetStatPropertyFactory(std::uint32_t varType);
StatPropertyDeserializer GetStatPropertyDeserializer(std::uint32_t varType);

}  // namespace dromel
