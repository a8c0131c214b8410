// Property values the service keeps and hands out: an owning PROPVARIANT
// with deep copies for every type the service stores, and the conversion
// that an injected value type applies on the way out.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "win32.h"

namespace testbed::wia {

using Text = std::basic_string<OLECHAR>;

// Deep copy of the types the service stores: the scalars, VT_BSTR,
// VT_CLSID and vectors of scalars, VT_CLSID or VT_BSTR. E_OUTOFMEMORY or
// DISP_E_BADVARTYPE leave `to` VT_EMPTY.
HRESULT CopyValue(const PROPVARIANT& from, PROPVARIANT* to);

// `from` as type vt: numbers between the numeric types, a number's text as
// VT_BSTR, one-element vectors; any other type comes as zero of that type
// (null pointers for those that own memory, which clearing accepts).
HRESULT ConvertValue(const PROPVARIANT& from, VARTYPE vt, PROPVARIANT* to);

// A value of a type with a number in it, as a LONG; 0 for others.
LONG NumberOf(const PROPVARIANT& value);

// The text in memory from CoTaskMemAlloc, for the caller to free; null
// when out of memory.
LPOLESTR TaskCopy(const Text& text);

class Value {
 public:
  Value() { PropVariantInit(&v_); }
  ~Value() { PropVariantClear(&v_); }
  Value(const Value& other);
  Value& operator=(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(Value&& other) noexcept;

  static Value I4(LONG number);
  static Value UI4(ULONG number);
  static Value UI1(UCHAR number);
  static Value R8(double number);
  static Value Bstr(const Text& text);
  static Value Clsid(const GUID& guid);
  static Value VectorI4(std::initializer_list<LONG> numbers);
  static Value VectorI4(const std::vector<LONG>& numbers);
  static Value VectorUI1(std::initializer_list<UCHAR> numbers);
  static Value VectorUI2(std::initializer_list<USHORT> numbers);
  static Value VectorClsid(const std::vector<GUID>& guids);
  // Takes over what `value` owns.
  static Value Adopt(PROPVARIANT& value);

  const PROPVARIANT& get() const { return v_; }
  VARTYPE vt() const { return v_.vt; }

 private:
  PROPVARIANT v_;
};

bool operator==(const Value& a, const PROPVARIANT& b);

}  // namespace testbed::wia
