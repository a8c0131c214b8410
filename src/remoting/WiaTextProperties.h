// The property values held as text: VT_BSTR and VT_CLSID (the GUID's braced
// text).
#pragma once

#include "remoting/IWiaProperty.h"

namespace dromel {

class WiaBSTRProperty final : public IWiaProperty {
 public:
  WiaBSTRProperty(int propId, const WideString& name, const PROPVARIANT& value);
  explicit WiaBSTRProperty(ReadCursor& cursor);

  const WideString& GetValue() const { return text_; }

  PROPVARIANT ToPropVariant() const override;
  void FromPropVariant(const PROPVARIANT& value) override;
  WideString GetValueText() const override;
  WideString ToLogString() const override;
  void Serialize(ByteSink sink) const override;

 private:
  WideString text_;
};

class WiaCLSIDProperty final : public IWiaProperty {
 public:
  WiaCLSIDProperty(int propId, const WideString& name, const PROPVARIANT& value);
  explicit WiaCLSIDProperty(ReadCursor& cursor);

  const WideString& GetValue() const { return text_; }

  PROPVARIANT ToPropVariant() const override;
  void FromPropVariant(const PROPVARIANT& value) override;
  WideString GetValueText() const override;
  WideString ToLogString() const override;
  void Serialize(ByteSink sink) const override;

 private:
  WideString text_;
};

// The braced text of the GUID that a VT_CLSID value points to. A value
// without a GUID block raises std::invalid_argument; no memory for the text,
// std::bad_alloc.
WideString ClsidToText(const PROPVARIANT& value);

// A text on the wire: u32 byte length L, then L bytes holding L / 2 units.
// An odd last byte is passed over.
WideString ReadWireText(ReadCursor& cursor);
void WriteWireText(ByteSink& sink, WideStringView text);

}  // namespace dromel
