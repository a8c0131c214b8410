// Values made by a test to be packed or compared, owned by an arena that
// releases them at its end, and the hex form of golden byte vectors.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "remoting/ParamList.h"
#include "remoting/WideText.h"

namespace testsupport {

// Builds property values and name records for tests and frees what they point to when the arena
// ends. Each PROPVARIANT maker starts from Typed and ends in Keep, which stores one copy and
// returns another sharing the same pointers. What a test receives is therefore borrowed: it must
// not clear or free it, nor use it after the arena is gone. ParseHex and ToHex translate between
// byte vectors and readable text.
class TestArena {
 public:
  TestArena() = default;
  // A copied arena would free the same pointers a second time.
  TestArena(const TestArena&) = delete;
  TestArena& operator=(const TestArena&) = delete;
  ~TestArena() {
    // PropVariantClear frees according to vt, so the makers must allocate strings with
    // SysAllocStringLen and other blocks with CoTaskMemAlloc.
    for (auto& v : values_) PropVariantClear(&v);
    for (BSTR b : bstrs_) SysFreeString(b);
  }

  BSTR Bstr(const dromel::WideString& text) {
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    bstrs_.push_back(b);
    return b;
  }

  PROPVARIANT Empty() { return Keep(Typed(VT_EMPTY)); }
  PROPVARIANT I4(LONG value) {
    PROPVARIANT v = Typed(VT_I4);
    v.lVal = value;
    return Keep(v);
  }
  PROPVARIANT UI4(ULONG value) {
    PROPVARIANT v = Typed(VT_UI4);
    v.ulVal = value;
    return Keep(v);
  }
  PROPVARIANT UI1(UCHAR value) {
    PROPVARIANT v = Typed(VT_UI1);
    v.bVal = value;
    return Keep(v);
  }
  PROPVARIANT BstrValue(const dromel::WideString& text) {
    PROPVARIANT v = Typed(VT_BSTR);
    // Not made through Bstr, since a string in both lists would be freed twice.
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return Keep(v);
  }
  // The pointer stays null from PropVariantInit, unlike BstrValue with an empty text, which
  // allocates a string.
  PROPVARIANT NullBstrValue() { return Keep(Typed(VT_BSTR)); }
  PROPVARIANT Clsid(const GUID& guid) {
    PROPVARIANT v = Typed(VT_CLSID);
    v.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
    *v.puuid = guid;
    return Keep(v);
  }
  PROPVARIANT VectorI4(std::initializer_list<LONG> elements) {
    PROPVARIANT v = Typed(VT_VECTOR | VT_I4);
    Fill(v.cal, elements);
    return Keep(v);
  }
  PROPVARIANT VectorUI1(std::initializer_list<UCHAR> elements) {
    PROPVARIANT v = Typed(VT_VECTOR | VT_UI1);
    Fill(v.caub, elements);
    return Keep(v);
  }
  PROPVARIANT VectorUI2(std::initializer_list<USHORT> elements) {
    PROPVARIANT v = Typed(VT_VECTOR | VT_UI2);
    Fill(v.caui, elements);
    return Keep(v);
  }

  STATPROPSTG Stat(VARTYPE vt, PROPID id, const OLECHAR* name) {
    STATPROPSTG s{};
    s.vt = vt;
    s.propid = id;
    // A null name stays null, so tests can tell it from an empty one.
    s.lpwstrName = name ? Bstr(name) : nullptr;
    return s;
  }

 private:
  // Takes an unsigned because VT_VECTOR | VT_I4 is an integer, 0x1003, that must be narrowed to a
  // VARTYPE.
  static PROPVARIANT Typed(unsigned vt) {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = static_cast<VARTYPE>(vt);
    return v;
  }
  template <class Array, class E>
  static void Fill(Array& array, std::initializer_list<E> elements) {
    array.cElems = static_cast<ULONG>(elements.size());
    // Sized in bytes: three LONG elements take 12.
    array.pElems = static_cast<decltype(array.pElems)>(CoTaskMemAlloc(elements.size() * sizeof(E)));
    std::size_t i = 0;
    for (E e : elements) array.pElems[i++] = e;
  }
  PROPVARIANT Keep(const PROPVARIANT& v) {
    values_.push_back(v);
    return v;
  }

  std::vector<PROPVARIANT> values_;
  std::vector<BSTR> bstrs_;
};

// Hex pairs; blanks are ignored and '|' marks the end of a record.
inline std::vector<std::uint8_t> ParseHex(const std::string& hex, std::vector<std::size_t>* boundaries = nullptr) {
  std::vector<std::uint8_t> bytes;
  // The pending first digit of a pair; -1 means none.
  int high = -1;
  for (char c : hex) {
    if (c == '|') {
      // Boundaries are end offsets: "01 02 | 03" gives 2 here and 3 after the loop.
      if (boundaries) boundaries->push_back(bytes.size());
      continue;
    }
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // Skips any other character, even between the two digits of a pair.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (boundaries) boundaries->push_back(bytes.size());
  return bytes;
}

inline std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0xF];
  }
  return text;
}

// An ASCII text as the hex of its UTF-16 units.
inline std::string Utf16Hex(const std::string& text) {
  std::string hex;
  // Low byte first, so "A" gives "41 00 "; the trailing blank lets further hex be appended
  // directly.
  for (unsigned char c : text) hex += ToHex({c, 0}) + " ";
  return hex;
}

}  // namespace testsupport
