// The counted-array property values: VT_VECTOR with 32-bit, 8-bit and
// 16-bit elements.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "remoting/IWiaProperty.h"

namespace dromel {

// N is the element's VARTYPE and T the element as this side keeps it; the
// VT_I4 vector keeps its elements as raw 32-bit values.
template <unsigned N, class T>
class WiaVECTORProperty final : public IWiaProperty {
  // Admits just the three pairs that Array can serve; its last branch takes whatever is neither
  // VT_I4 nor VT_UI1 to be VT_UI2.
  static_assert((N == VT_I4 && sizeof(T) == 4) || (N == VT_UI1 && sizeof(T) == 1) || (N == VT_UI2 && sizeof(T) == 2),
                "a carried vector kind");

 public:
  // The vector flag joined with the element type: 0x1003 for VT_I4, 0x1011 for VT_UI1 and 0x1012
  // for VT_UI2.
  static constexpr std::uint32_t kVarType = VT_VECTOR | N;

  WiaVECTORProperty(int propId, const WideString& name, const PROPVARIANT& value)
      : IWiaProperty(static_cast<std::uint32_t>(propId), kVarType, name, value) {
    CopyFrom(value);
  }

  explicit WiaVECTORProperty(ReadCursor& cursor) : IWiaProperty(0, kVarType, kDeserializedName) {
    const auto byteLength = cursor.ReadLE<std::uint32_t>();
    // Confirms the bytes are present before the vector grows to a size taken from the wire. That
    // length counts bytes: 10 with 4-byte elements gives 2 elements and 2 bytes to skip.
    cursor.Require(byteLength);
    elements_.resize(byteLength / sizeof(T));
    for (auto& element : elements_) element = static_cast<T>(cursor.ReadLE<std::make_unsigned_t<T>>());
    // Bytes that do not make a whole element are passed over.
    cursor.Skip(byteLength % sizeof(T));
  }

  const std::vector<T>& GetValue() const { return elements_; }

  PROPVARIANT ToPropVariant() const override {
    const std::size_t bytes = elements_.size() * sizeof(T);
    // CoTaskMemAlloc returns a valid block even for 0 bytes, so an empty vector does not look like
    // a failed allocation. The caller owns the block through pElems.
    void* block = CoTaskMemAlloc(bytes);
    if (!block) throw std::bad_alloc();
    // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
    if (bytes) std::memcpy(block, elements_.data(), bytes);
    PROPVARIANT value = EmptyPropVariant();
    auto& array = Array(value);
    array.cElems = static_cast<ULONG>(elements_.size());
    array.pElems = static_cast<decltype(array.pElems)>(block);
    return value;
  }

  void FromPropVariant(const PROPVARIANT& value) override {
    CheckPropVariantType(*this, value);
    CopyFrom(value);
  }

  WideString GetValueText() const override {
    WideString text;
    for (T element : elements_) {
      // Elements read as unsigned, and a space follows the last one too: {1, 2} gives "1 2 ".
      text += WideUnsigned(static_cast<std::make_unsigned_t<T>>(element));
      text += OLECHAR(' ');
    }
    return text;
  }

  WideString ToLogString() const override { return FormatLogString(); }

  void Serialize(ByteSink sink) const override {
    SerializeVarType(sink);
    // The prefix is the size in bytes, as the reading constructor expects: two VT_UI2 elements
    // write 4, not 2.
    WriteLE(sink, static_cast<std::uint32_t>(elements_.size() * sizeof(T)));
    for (T element : elements_) WriteLE(sink, static_cast<std::make_unsigned_t<T>>(element));
  }

 private:
  // The counted array of this element kind, const with a const value.
  template <class Value>
  static auto& Array(Value& value) {
    // The counted arrays share one union in PROPVARIANT, so the member has to match N for pElems
    // to point to elements of the right width.
    if constexpr (N == VT_I4) return value.cal;
    else if constexpr (N == VT_UI1) return value.caub;
    else return value.caui;
  }

  void CopyFrom(const PROPVARIANT& value) {
    const auto& array = Array(value);
    // A null pointer is accepted with a count of 0, which makes an empty vector; with a higher
    // count there is nothing to copy from.
    if (array.cElems && !array.pElems) throw std::invalid_argument("Vector property value without elements");
    // Filled aside and moved in at the end, so elements_ is unchanged if the allocation raises.
    std::vector<T> copy(array.cElems);
    if (array.cElems) std::memcpy(copy.data(), array.pElems, copy.size() * sizeof(T));
    elements_ = std::move(copy);
  }

  std::vector<T> elements_;
};

using WiaI4VectorProperty = WiaVECTORProperty<VT_I4, unsigned int>;
using WiaUI1VectorProperty = WiaVECTORProperty<VT_UI1, unsigned char>;
using WiaUI2VectorProperty = WiaVECTORProperty<VT_UI2, unsigned short>;

}  // namespace dromel
