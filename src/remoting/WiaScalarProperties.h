// The property values without allocations: VT_EMPTY and the 1- and 4-byte
// numbers.
#pragma once

#include <cstdint>

#include "remoting/IWiaProperty.h"

namespace dromel {

// Stands for a value with no content: there is no field to fill, and two objects of this class
// differ only in what the base keeps.
class WiaEMPTYProperty final : public IWiaProperty {
 public:
  WiaEMPTYProperty(int propId, const WideString& name, const PROPVARIANT& value);
  explicit WiaEMPTYProperty(ReadCursor& cursor);

  PROPVARIANT ToPropVariant() const override;
  void FromPropVariant(const PROPVARIANT& value) override;
  WideString GetValueText() const override;
  WideString ToLogString() const override;
  void Serialize(ByteSink sink) const override;
};

// What distinguishes the number classes: their VARTYPE, their wire width and
// the PROPVARIANT member that holds them.
struct I4Member {
  static constexpr VARTYPE kVarType = VT_I4;
  using Value = std::int32_t;
  static Value Get(const PROPVARIANT& v) { return static_cast<Value>(v.lVal); }
  // Sets the value member alone; v.vt stays as it was. The same holds for the other two Set
  // functions.
  static void Set(PROPVARIANT& v, Value x) { v.lVal = x; }
};
struct UI4Member {
  static constexpr VARTYPE kVarType = VT_UI4;
  using Value = std::uint32_t;
  static Value Get(const PROPVARIANT& v) { return static_cast<Value>(v.ulVal); }
  static void Set(PROPVARIANT& v, Value x) { v.ulVal = x; }
};
struct UI1Member {
  static constexpr VARTYPE kVarType = VT_UI1;
  using Value = std::uint8_t;
  static Value Get(const PROPVARIANT& v) { return v.bVal; }
  static void Set(PROPVARIANT& v, Value x) { v.bVal = x; }
};

// Holds one number and does all the work of the final classes below, which add only their
// constructors. Member decides the VARTYPE, the PROPVARIANT member and, through Value, the wire
// width: a VT_I4 of -2 follows its type as FE FF FF FF, a VT_UI1 of 7 as the single byte 07.
template <class Member>
class WiaNumberProperty : public IWiaProperty {
 public:
  using Value = typename Member::Value;

  // Takes exactly sizeof(Value) bytes, 4 or 1, and raises std::out_of_range if fewer remain. The
  // VARTYPE must have been read already, because the class fixes it and does not look for it in
  // the cursor.
  explicit WiaNumberProperty(ReadCursor& cursor)
      : IWiaProperty(0, Member::kVarType, kDeserializedName), value_(cursor.ReadLE<Value>()) {}

  Value GetValue() const { return value_; }

  PROPVARIANT ToPropVariant() const override {
    PROPVARIANT value = EmptyPropVariant();
    Member::Set(value, value_);
    return value;
  }
  void FromPropVariant(const PROPVARIANT& value) override {
    // Checked before the read, because Get picks the union member by class and not by value.vt; if
    // the check raises, value_ keeps its old number.
    CheckPropVariantType(*this, value);
    value_ = Member::Get(value);
  }
  // WideDecimal takes a 64-bit signed number, so a VT_UI4 of 4294967295 does not turn negative and
  // a VT_UI1 of 65 reads "65", not "A".
  WideString GetValueText() const override { return WideDecimal(value_); }
  WideString ToLogString() const override { return FormatLogString(); }
  void Serialize(ByteSink sink) const override {
    SerializeVarType(sink);
    WriteLE(sink, value_);
  }

 protected:
  // Protected, so a final class offers sending only if it declares a public constructor that calls
  // this one.
  WiaNumberProperty(int propId, const WideString& name, const PROPVARIANT& value)
      : IWiaProperty(static_cast<std::uint32_t>(propId), Member::kVarType, name, value), value_(Member::Get(value)) {}

 private:
  Value value_;
};

class WiaI4Property final : public WiaNumberProperty<I4Member> {
 public:
  WiaI4Property(int propId, const WideString& name, const PROPVARIANT& value) : WiaNumberProperty(propId, name, value) {}
  explicit WiaI4Property(ReadCursor& cursor) : WiaNumberProperty(cursor) {}
};

class WiaUI4Property final : public WiaNumberProperty<UI4Member> {
 public:
  WiaUI4Property(int propId, const WideString& name, const PROPVARIANT& value) : WiaNumberProperty(propId, name, value) {}
  explicit WiaUI4Property(ReadCursor& cursor) : WiaNumberProperty(cursor) {}
};

// Received from the host only: there is no way to build one for sending.
class WiaUI1Property final : public WiaNumberProperty<UI1Member> {
 public:
  explicit WiaUI1Property(ReadCursor& cursor) : WiaNumberProperty(cursor) {}
};

}  // namespace dromel
