// Canonical texts of decoded values, so that tests and fuzz targets compare
// parameter lists deeply (what pointers point to, not the pointers) and print
// readable differences.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "remoting/ParamList.h"

namespace testsupport {

// Turns parameters into texts that are equal when the values behind them are. DescribeList hands
// each parameter to DescribeParam, which tries the known value types through DescribeIf; that
// checks the exact class with As and picks a ValueText overload. Strings, GUIDs and vectors are
// followed through their pointers and printed by content, with units and vector elements in
// zero-padded hex. A Comparison travels down the same path to relax how strings and names are
// shown. Nothing here takes ownership or releases a value.
inline std::string HexOf(std::uint64_t value, int digits) {
  char text[20];
  std::snprintf(text, sizeof(text), "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// The count comes first and each unit is printed as four digits, so zeros inside or at the end
// stay visible: A followed by a zero gives "[2] 0041 0000".
inline std::string UnitsText(const OLECHAR* units, std::size_t count) {
  std::string text = "[" + std::to_string(count) + "]";
  for (std::size_t i = 0; i < count; ++i) {
    text += ' ';
    text += HexOf(static_cast<std::uint16_t>(units[i]), 4);
  }
  return text;
}

// A BSTR by its own length; drop_reader_zero leaves out one final zero unit.
inline std::string BstrValueText(OLECHAR* text, bool drop_reader_zero = false) {
  // A null string and an empty one differ: the first gives "null", the second "bstr[0]".
  if (!text) return "null";
  std::size_t n = SysStringLen(text);
  // At most one zero goes, so a zero that the sender itself put at the end still counts in the
  // comparison.
  if (drop_reader_zero && n > 0 && text[n - 1] == 0) --n;
  return "bstr" + UnitsText(text, n);
}

// Data4 is printed as one run of 16 digits, without the hyphen that the braced form has after its
// second byte. Expected texts must be written the same way.
inline std::string ValueText(const GUID& g) {
  std::string text = HexOf(g.Data1, 8) + "-" + HexOf(g.Data2, 4) + "-" + HexOf(g.Data3, 4) + "-";
  for (int i = 0; i < 8; ++i) text += HexOf(g.Data4[i], 2);
  return text;
}

template <class E>
std::string ElementsText(ULONG count, const E* elements) {
  // A count without elements is reported, not followed, so a broken value can still be printed. A
  // count of zero gives "[0]" whether or not the pointer is null.
  if (count && !elements) return "[" + std::to_string(count) + "] null";
  std::string text = "[" + std::to_string(count) + "]";
  for (ULONG i = 0; i < count; ++i) {
    text += ' ';
    // The width is only a minimum, so a negative element must become unsigned at its own size
    // first: a four-byte -1 gives ffffffff, where widening it directly would give sixteen digits.
    text += HexOf(static_cast<std::make_unsigned_t<E>>(elements[i]), 2 * sizeof(E));
  }
  return text;
}

inline std::string ValueText(const PROPVARIANT& v) {
  std::string text = "vt " + std::to_string(v.vt) + " ";
  switch (v.vt) {
    case VT_EMPTY: return text + "empty";
    case VT_I4: return text + std::to_string(v.lVal);
    case VT_UI4: return text + std::to_string(v.ulVal);
    case VT_UI1: return text + std::to_string(v.bVal);
    case VT_BSTR: return text + BstrValueText(v.bstrVal);
    case VT_CLSID: return text + (v.puuid ? ValueText(*v.puuid) : std::string("null"));
    case VT_VECTOR | VT_I4: return text + ElementsText(v.cal.cElems, v.cal.pElems);
    case VT_VECTOR | VT_UI1: return text + ElementsText(v.caub.cElems, v.caub.pElems);
    case VT_VECTOR | VT_UI2: return text + ElementsText(v.caui.cElems, v.caui.pElems);
    // Two values of an unlisted type get the same text whatever they hold; a type must have its
    // own case before its values can be compared.
    default: return text + "?";
  }
}

// name_as_text reads the name as the zero-terminated text its type
// (LPOLESTR) makes it, which is how a record's name is sent.
inline std::string ValueText(const STATPROPSTG& s, bool name_as_text = false) {
  std::string name = BstrValueText(s.lpwstrName);
  // With units X, 0, Y the plain form shows all three, this one only X. The BSTR's length bounds
  // the search, and a null name stays "null" instead of turning into an empty text.
  if (name_as_text && s.lpwstrName) {
    std::size_t n = 0;
    while (n < SysStringLen(s.lpwstrName) && s.lpwstrName[n]) ++n;
    name = "text" + UnitsText(s.lpwstrName, n);
  }
  return "vt " + std::to_string(s.vt) + " id " + std::to_string(s.propid) + " name " + name;
}

inline std::string ValueText(int v) { return "int " + std::to_string(v); }
inline std::string ValueText(long v) { return "long " + std::to_string(v); }
inline std::string ValueText(unsigned long v) { return "ulong " + std::to_string(v); }
inline std::string ValueText(unsigned char v) { return "uchar " + std::to_string(v); }
inline std::string ValueText(dromel::rCOMMethods v) { return "method " + std::to_string(static_cast<unsigned>(v)); }
inline std::string ValueText(VARENUM v) { return "varenum " + std::to_string(static_cast<unsigned>(v)); }
inline std::string ValueText(const PROPSPEC& v) {
  // propid shares its storage with the name pointer, so it is read only when ulKind selects it;
  // another kind prints 0.
  return "propspec " + std::to_string(v.ulKind) + " " + std::to_string(v.ulKind == PRSPEC_PROPID ? v.propid : 0);
}
inline std::string ValueText(const WIA_FORMAT_INFO& v) { return ValueText(v.guidFormatID) + " tymed " + std::to_string(v.lTymed); }
// Goes field by field, so the padding at the end of the record never takes part in a comparison.
inline std::string ValueText(const WiaTransferParams& v) {
  return "msg " + std::to_string(v.lMessage) + " pct " + std::to_string(v.lPercentComplete) + " bytes " +
         std::to_string(v.ulTransferredBytes) + " hr " + HexOf(static_cast<std::uint32_t>(v.hrErrorStatus), 8);
}
inline std::string ValueText(const WIA_DATA_TRANSFER_INFO& v) {
  return "dti " + std::to_string(v.ulSize) + " " + std::to_string(v.ulSection) + " " + std::to_string(v.ulBufferSize) +
         " " + std::to_string(v.bDoubleBuffer) + " " + std::to_string(v.ulReserved1) + " " +
         std::to_string(v.ulReserved2) + " " + std::to_string(v.ulReserved3);
}

template <class P>
const P* As(const dromel::i_in_param& param) {
  // typeid demands the very class P, which is what makes the static_cast valid; another class
  // gives null.
  return param.GetParamType() == typeid(P) ? &static_cast<const P&>(param) : nullptr;
}

// How two decodings are compared: drop_reader_zero leaves out the zero unit
// that the reader adds to each string parameter; names_as_texts compares
// record names as zero-terminated texts.
struct Comparison {
  bool drop_reader_zero = false;
  bool names_as_texts = false;
};

// Not every T has both a single and an array class, so each branch is compiled only where its
// class exists. Returns false with text untouched when the parameter is neither.
template <class T>
bool DescribeIf(const dromel::i_in_param& param, const Comparison& how, std::string& text) {
  if constexpr (dromel::InParamValue<T>) {
    if (const auto* p = As<dromel::in_param<T>>(param)) {
      if constexpr (std::is_same_v<T, OLECHAR*>) text = BstrValueText(p->Value(), how.drop_reader_zero);
      else if constexpr (std::is_same_v<T, tagSTATPROPSTG>) text = ValueText(p->Value(), how.names_as_texts);
      else text = ValueText(p->Value());
      return true;
    }
  }
  if constexpr (dromel::InArrayElement<T>) {
    if (const auto* a = As<dromel::in_array<T>>(param)) {
      text = "array[" + std::to_string(a->Value().size()) + "]";
      // Elements are printed with the default settings; the Comparison affects single parameters
      // only. The bytes 9 and 8 give "array[2] {uchar 9} {uchar 8}".
      for (const T& v : a->Value()) text += " {" + ValueText(v) + "}";
      return true;
    }
  }
  return false;
}

// "<type code>: <value>"
inline std::string DescribeParam(const dromel::i_in_param& param, const Comparison& how = {}) {
  std::string text;
  // The first match ends the chain. A value type added to the wire form must be added here as
  // well, or its parameters all read "unknown class" and compare equal.
  const bool known =
      DescribeIf<int>(param, how, text) || DescribeIf<OLECHAR*>(param, how, text) || DescribeIf<long>(param, how, text) ||
      DescribeIf<unsigned long>(param, how, text) || DescribeIf<_GUID>(param, how, text) ||
      DescribeIf<tagPROPSPEC>(param, how, text) || DescribeIf<VARENUM>(param, how, text) ||
      DescribeIf<tagPROPVARIANT>(param, how, text) || DescribeIf<dromel::rCOMMethods>(param, how, text) ||
      DescribeIf<_WIA_FORMAT_INFO>(param, how, text) || DescribeIf<_WiaTransferParams>(param, how, text) ||
      DescribeIf<tagSTATPROPSTG>(param, how, text) || DescribeIf<_WIA_DATA_TRANSFER_INFO>(param, how, text) ||
      DescribeIf<unsigned char>(param, how, text);
  if (!known) return "unknown class";
  return std::to_string(dromel::GetParamTypeCode(param.GetParamType())) + ": " + text;
}

inline std::vector<std::string> DescribeList(const dromel::ParamList& list, const Comparison& how = {}) {
  std::vector<std::string> texts;
  // A null entry keeps its place, so positions in the texts match those in the list.
  for (const auto& p : list) texts.push_back(p ? DescribeParam(*p, how) : std::string("null"));
  return texts;
}

}  // namespace testsupport
