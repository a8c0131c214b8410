/*
 * Carries the ownership rules of PROPVARIANT: what a value owns is duplicated by CopyValue,
 * released by PropVariantClear, and moved by copying the bytes and emptying the source. CopyValue
 * and ConvertValue write over their target without clearing it, so Value clears its old content
 * before it assigns. For types that own memory, both set vt only once the allocation has
 * succeeded, so a failure leaves nothing to free. Conversions between types pass through one
 * double, read by Number and cast to the target type.
 */
#include "PropertyValue.h"

#include <cstring>
#include <string>

namespace testbed::wia {
namespace {

// The size of one element of a scalar type; 0 for a type that owns memory.
std::size_t ScalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: case VT_FILETIME: return 8;
    default: return 0;
  }
}

template <typename T>
T* Block(ULONG count) {
  // An empty block still asks for one byte, so a null result means out of memory and not an empty
  // vector.
  return static_cast<T*>(CoTaskMemAlloc(count ? count * sizeof(T) : 1));
}

}  // namespace

LPOLESTR TaskCopy(const Text& text) {
  // The extra element is the terminating null, which c_str() supplies: a text of 3 characters
  // copies 4.
  const std::size_t bytes = (text.size() + 1) * sizeof(OLECHAR);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

namespace {

// The 64-bit members are LARGE_INTEGERs in the Windows headers and plain
// integers here: reach them through the value's bytes.
// The 16 bytes after the type and the reserved words, on both layouts.
const unsigned char* Payload(const PROPVARIANT& value) {
  // The 8 bytes skipped are the 2 of vt and the three reserved words of 2 each.
  return reinterpret_cast<const unsigned char*>(&value) + 8;
}

template <typename T>
T Wide(const PROPVARIANT& value) {
  T number;
  std::memcpy(&number, Payload(value), sizeof number);
  return number;
}

template <typename T>
void SetWide(PROPVARIANT* value, T number) {
  std::memcpy(reinterpret_cast<unsigned char*>(value) + 8, &number, sizeof number);
}

// The number of `value` as a double, for the conversions between numbers.
double Number(const PROPVARIANT& value) {
  switch (value.vt) {
    case VT_I1: return value.cVal;
    case VT_UI1: return value.bVal;
    case VT_I2: return value.iVal;
    case VT_UI2: return value.uiVal;
    // True counts as 1 here although VARIANT_TRUE is stored as -1, so a true VT_BOOL converts to
    // VT_I4 as 1.
    case VT_BOOL: return value.boolVal ? 1 : 0;
    case VT_I4: case VT_INT: return value.lVal;
    case VT_UI4: case VT_UINT: return value.ulVal;
    case VT_I8: return static_cast<double>(Wide<LONGLONG>(value));
    case VT_UI8: return static_cast<double>(Wide<ULONGLONG>(value));
    case VT_R4: return value.fltVal;
    case VT_R8: return value.dblVal;
    default: return 0;
  }
}

// Payload and SetWide rely on this layout: 8 bytes of header and 16 of payload, enough for a
// vector's count and an aligned 8-byte pointer.
static_assert(sizeof(PROPVARIANT) == 24, "the 64-bit layout");

}  // namespace

// Whatever `to` held is forgotten, not freed, so a caller reusing a value clears it first. It may
// also be uninitialised, as in the copy constructor.
HRESULT CopyValue(const PROPVARIANT& from, PROPVARIANT* to) {
  PropVariantInit(to);
  const VARTYPE vt = from.vt;
  // These types own no memory, so copying the whole struct is already a deep copy. VT_EMPTY and
  // VT_NULL are named because ScalarSize gives 0 for them too.
  if (vt == VT_EMPTY || vt == VT_NULL || ScalarSize(vt)) {
    std::memcpy(static_cast<void*>(to), &from, sizeof(PROPVARIANT));
    return S_OK;
  }
  if (vt == VT_BSTR) {
    if (from.bstrVal) {
      // Copying by length keeps null characters inside the text, where SysAllocString would stop
      // at the first. A null BSTR skips this and stays null.
      to->bstrVal = SysAllocStringLen(from.bstrVal, SysStringLen(from.bstrVal));
      if (!to->bstrVal) return E_OUTOFMEMORY;
    }
    to->vt = vt;
    return S_OK;
  }
  if (vt == VT_CLSID) {
    // A null source pointer yields a zero GUID, so the copy's pointer can be followed.
    to->puuid = Block<CLSID>(1);
    if (!to->puuid) return E_OUTOFMEMORY;
    *to->puuid = from.puuid ? *from.puuid : GUID{};
    to->vt = vt;
    return S_OK;
  }
  if (!(vt & VT_VECTOR)) return DISP_E_BADVARTYPE;
  const VARTYPE element = static_cast<VARTYPE>(vt & ~VT_VECTOR);
  // The counted arrays in the union share one layout, so the count can be read through caub
  // whatever the element type.
  const ULONG count = from.caub.cElems;
  // A CLSID is flat data, but ScalarSize gives 0 for it because a lone VT_CLSID owns its block. As
  // elements, three of them are simply 48 bytes to copy.
  if (const std::size_t size = element == VT_CLSID ? sizeof(CLSID) : ScalarSize(element)) {
    void* block = CoTaskMemAlloc(count ? count * size : 1);
    if (!block) return E_OUTOFMEMORY;
    if (count) std::memcpy(block, from.caub.pElems, count * size);
    to->caub.cElems = count;
    to->caub.pElems = static_cast<UCHAR*>(block);
    to->vt = vt;
    return S_OK;
  }
  if (element == VT_BSTR) {
    BSTR* texts = Block<BSTR>(count);
    if (!texts) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i) {
      texts[i] = SysAllocStringLen(from.cabstr.pElems[i], SysStringLen(from.cabstr.pElems[i]));
      if (!texts[i] && from.cabstr.pElems[i]) {
        // Undoes the part already copied: a failure at i = 2 frees texts 0 and 1, then the array.
        // `to` is still VT_EMPTY at this point.
        for (ULONG j = 0; j < i; ++j) SysFreeString(texts[j]);
        CoTaskMemFree(texts);
        return E_OUTOFMEMORY;
      }
    }
    to->cabstr.cElems = count;
    to->cabstr.pElems = texts;
    to->vt = vt;
    return S_OK;
  }
  return DISP_E_BADVARTYPE;
}

LONG NumberOf(const PROPVARIANT& value) { return static_cast<LONG>(Number(value)); }

HRESULT ConvertValue(const PROPVARIANT& from, VARTYPE vt, PROPVARIANT* to) {
  // The same type bypasses the double, which would round a VT_I8 of 2^53 + 1 to 2^53 and reduce
  // texts and vectors to zero.
  if (vt == from.vt) return CopyValue(from, to);
  PropVariantInit(to);
  // Casting to an integer type cuts the fraction off, so 3.9 becomes 3. A source that Number does
  // not know, such as a VT_BSTR holding "12", counts as 0.
  const double number = Number(from);
  switch (vt) {
    case VT_I1: to->cVal = static_cast<CHAR>(number); break;
    case VT_UI1: to->bVal = static_cast<UCHAR>(number); break;
    case VT_I2: to->iVal = static_cast<SHORT>(number); break;
    case VT_UI2: to->uiVal = static_cast<USHORT>(number); break;
    case VT_BOOL: to->boolVal = number != 0 ? -1 : 0; break;
    case VT_I4: case VT_INT: to->lVal = static_cast<LONG>(number); break;
    case VT_UI4: case VT_UINT: to->ulVal = static_cast<ULONG>(number); break;
    case VT_I8: SetWide(to, static_cast<LONGLONG>(number)); break;
    case VT_UI8: SetWide(to, static_cast<ULONGLONG>(number)); break;
    case VT_R4: to->fltVal = static_cast<float>(number); break;
    case VT_R8: to->dblVal = number; break;
    case VT_BSTR: {
      // The fraction goes here as well: 2.75 becomes the text "2".
      const std::string digits = std::to_string(static_cast<long long>(number));
      Text text(digits.begin(), digits.end());
      to->bstrVal = SysAllocString(text.c_str());
      if (!to->bstrVal) return E_OUTOFMEMORY;
      break;
    }
    // LONG and ULONG have the same size, so one branch serves both: 7 becomes a vector with cElems
    // 1 holding 7.
    case VT_VECTOR | VT_I4: case VT_VECTOR | VT_UI4: {
      LONG* block = Block<LONG>(1);
      if (!block) return E_OUTOFMEMORY;
      block[0] = static_cast<LONG>(number);
      to->cal.cElems = 1;
      to->cal.pElems = block;
      break;
    }
    default:
      break;  // zero of the type: null pointers and empty vectors
  }
  to->vt = vt;
  return S_OK;
}

Value::Value(const Value& other) { CopyValue(other.v_, &v_); }

Value& Value::operator=(const Value& other) {
  // Without this test, self-assignment would free the memory it is about to copy.
  if (this != &other) {
    PropVariantClear(&v_);
    CopyValue(other.v_, &v_);
  }
  return *this;
}

Value::Value(Value&& other) noexcept {
  std::memcpy(static_cast<void*>(&v_), &other.v_, sizeof(PROPVARIANT));
  // Both values now point at the same memory. Emptying the source leaves one owner, or the two
  // destructors would free it twice.
  PropVariantInit(&other.v_);
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    PropVariantClear(&v_);
    std::memcpy(static_cast<void*>(&v_), &other.v_, sizeof(PROPVARIANT));
    PropVariantInit(&other.v_);
  }
  return *this;
}

Value Value::Adopt(PROPVARIANT& value) {
  Value adopted;
  std::memcpy(static_cast<void*>(&adopted.v_), &value, sizeof(PROPVARIANT));
  // The caller's variant becomes VT_EMPTY, so clearing it afterwards is harmless.
  PropVariantInit(&value);
  return adopted;
}

Value Value::I4(LONG number) {
  Value value;
  value.v_.vt = VT_I4;
  value.v_.lVal = number;
  return value;
}

Value Value::UI4(ULONG number) {
  Value value;
  value.v_.vt = VT_UI4;
  value.v_.ulVal = number;
  return value;
}

Value Value::UI1(UCHAR number) {
  Value value;
  value.v_.vt = VT_UI1;
  value.v_.bVal = number;
  return value;
}

Value Value::R8(double number) {
  Value value;
  value.v_.vt = VT_R8;
  value.v_.dblVal = number;
  return value;
}

Value Value::Bstr(const Text& text) {
  Value value;
  value.v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  value.v_.vt = VT_BSTR;
  return value;
}

Value Value::Clsid(const GUID& guid) {
  Value value;
  value.v_.puuid = Block<CLSID>(1);
  // A failed allocation returns a VT_EMPTY value, not a VT_CLSID with a null pointer.
  if (value.v_.puuid) {
    *value.v_.puuid = guid;
    value.v_.vt = VT_CLSID;
  }
  return value;
}

namespace {

// Element must match the element type in vt, since the cast to UCHAR* hides a mismatch from the
// compiler. Range is whatever has size() and iteration, here an initializer_list or a vector.
template <typename Element, typename Range>
Value Vector(VARTYPE vt, const Range& elements) {
  PROPVARIANT v;
  PropVariantInit(&v);
  const ULONG count = static_cast<ULONG>(elements.size());
  Element* block = Block<Element>(count);
  if (block) {
    ULONG i = 0;
    for (const auto& element : elements) block[i++] = element;
    v.caub.cElems = count;
    v.caub.pElems = reinterpret_cast<UCHAR*>(block);
    v.vt = vt;
  }
  return Value::Adopt(v);
}

}  // namespace

Value Value::VectorI4(std::initializer_list<LONG> numbers) { return Vector<LONG>(VT_VECTOR | VT_I4, numbers); }
Value Value::VectorI4(const std::vector<LONG>& numbers) { return Vector<LONG>(VT_VECTOR | VT_I4, numbers); }
Value Value::VectorUI1(std::initializer_list<UCHAR> numbers) { return Vector<UCHAR>(VT_VECTOR | VT_UI1, numbers); }
Value Value::VectorUI2(std::initializer_list<USHORT> numbers) { return Vector<USHORT>(VT_VECTOR | VT_UI2, numbers); }
Value Value::VectorClsid(const std::vector<GUID>& guids) { return Vector<CLSID>(VT_VECTOR | VT_CLSID, guids); }

bool operator==(const Value& a, const PROPVARIANT& b) {
  const PROPVARIANT& v = a.get();
  // No conversion takes place: a VT_I4 of 5 differs from a VT_UI4 of 5.
  if (v.vt != b.vt) return false;
  if (v.vt == VT_BSTR) {
    // A null BSTR has length 0 and therefore equals an empty one.
    const UINT length = SysStringLen(v.bstrVal);
    return length == SysStringLen(b.bstrVal) &&
           (length == 0 || std::memcmp(v.bstrVal, b.bstrVal, length * sizeof(OLECHAR)) == 0);
  }
  if (v.vt == VT_CLSID) return v.puuid && b.puuid && IsEqualGUID(*v.puuid, *b.puuid);
  // Only the bytes the type uses are compared, so leftovers in the rest of the union do not
  // matter.
  if (const std::size_t size = ScalarSize(v.vt)) return std::memcmp(Payload(v), Payload(b), size) == 0;
  return NumberOf(v) == NumberOf(b);
}

}  // namespace testbed::wia
