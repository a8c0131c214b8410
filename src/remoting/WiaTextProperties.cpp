/*
 * Keeps string and GUID values as wide text, so both travel in one form: the type, then a text
 * with its byte length. A GUID becomes text when it is taken from a PROPVARIANT and is parsed
 * again only in ToPropVariant, so a received GUID text is stored as it came. The PROPVARIANTs
 * returned hold newly allocated memory that passes to the caller.
 */
#include "remoting/WiaTextProperties.h"

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace dromel {

namespace {

// 32 hexadecimal digits, 4 hyphens and 2 braces.
constexpr std::size_t kGuidTextUnits = 38;

// Only a text of the braced form goes to CLSIDFromString: on Windows any
// other text would be looked up as a program id in the registry.
bool HasBracedGuidShape(const WideString& text) {
  return text.size() == kGuidTextUnits && text.front() == OLECHAR('{') && text.back() == OLECHAR('}');
}

struct TaskMemFree {
  void operator()(void* block) const { CoTaskMemFree(block); }
};

}  // namespace

WideString ReadWireText(ReadCursor& cursor) {
  const auto byteLength = cursor.ReadLE<std::uint32_t>();
  // Checked before the text is allocated, so a false length such as 0xFFFFFFFF raises
  // std::out_of_range instead of first asking for gigabytes.
  cursor.Require(byteLength);
  // The length counts bytes: 5 gives 2 units, and the Skip below steps over the one byte left so
  // that the next field starts in the right place.
  WideString text(byteLength / 2, OLECHAR(0));
  for (auto& unit : text) unit = static_cast<OLECHAR>(cursor.ReadLE<std::uint16_t>());
  cursor.Skip(byteLength % 2);
  return text;
}

void WriteWireText(ByteSink& sink, WideStringView text) {
  // The prefix is bytes, not units, and no terminator is written: "Hi" becomes 04 00 00 00 48 00
  // 69 00.
  WriteLE(sink, static_cast<std::uint32_t>(text.size() * 2));
  for (OLECHAR unit : text) WriteLE(sink, static_cast<std::uint16_t>(unit));
}

WideString ClsidToText(const PROPVARIANT& value) {
  if (!value.puuid) throw std::invalid_argument("VT_CLSID value without a GUID");
  LPOLESTR raw = nullptr;
  const HRESULT hr = StringFromCLSID(*value.puuid, &raw);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr) || !raw) throw std::runtime_error("StringFromCLSID failed");
  // Takes over the block from StringFromCLSID, so it is freed even if building the returned string
  // raises.
  const std::unique_ptr<OLECHAR, TaskMemFree> text(raw);
  return WideString(text.get());
}

WiaBSTRProperty::WiaBSTRProperty(int propId, const WideString& name, const PROPVARIANT& value)
    : IWiaProperty(static_cast<std::uint32_t>(propId), VT_BSTR, name, value), text_(BstrText(value.bstrVal)) {}

WiaBSTRProperty::WiaBSTRProperty(ReadCursor& cursor)
    : IWiaProperty(0, VT_BSTR, kDeserializedName), text_(ReadWireText(cursor)) {}

PROPVARIANT WiaBSTRProperty::ToPropVariant() const {
  PROPVARIANT value = EmptyPropVariant();
  // Passing the length keeps embedded null units. Empty text yields a BSTR of length 0, so null
  // means out of memory.
  value.bstrVal = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
  if (!value.bstrVal) throw std::bad_alloc();
  return value;
}

void WiaBSTRProperty::FromPropVariant(const PROPVARIANT& value) {
  CheckPropVariantType(*this, value);
  text_ = BstrText(value.bstrVal);
}

WideString WiaBSTRProperty::GetValueText() const { return text_; }

WideString WiaBSTRProperty::ToLogString() const { return FormatLogString(); }

void WiaBSTRProperty::Serialize(ByteSink sink) const {
  SerializeVarType(sink);
  WriteWireText(sink, text_);
}

WiaCLSIDProperty::WiaCLSIDProperty(int propId, const WideString& name, const PROPVARIANT& value)
    : IWiaProperty(static_cast<std::uint32_t>(propId), VT_CLSID, name, value), text_(ClsidToText(value)) {}

WiaCLSIDProperty::WiaCLSIDProperty(ReadCursor& cursor)
    : IWiaProperty(0, VT_CLSID, kDeserializedName), text_(ReadWireText(cursor)) {}

PROPVARIANT WiaCLSIDProperty::ToPropVariant() const {
  // A text that is no GUID leaves the block zeroed (GUID_NULL), never
  // uninitialised.
  std::unique_ptr<CLSID, TaskMemFree> block(static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID))));
  if (!block) throw std::bad_alloc();
  std::memset(block.get(), 0, sizeof(CLSID));
  if (HasBracedGuidShape(text_)) {
    // Parsed into a local first, so a failed parse cannot leave the block partly written.
    CLSID parsed{};
    if (SUCCEEDED(CLSIDFromString(text_.c_str(), &parsed))) *block = parsed;
  }
  PROPVARIANT value = EmptyPropVariant();
  // Given up only once nothing further can raise; until then block frees the memory. From here it
  // is the caller's, to be released with CoTaskMemFree.
  value.puuid = block.release();
  return value;
}

void WiaCLSIDProperty::FromPropVariant(const PROPVARIANT& value) {
  CheckPropVariantType(*this, value);
  // ClsidToText raises before the assignment if the GUID is absent, so the old text survives.
  text_ = ClsidToText(value);
}

WideString WiaCLSIDProperty::GetValueText() const { return text_; }

WideString WiaCLSIDProperty::ToLogString() const { return FormatLogString(); }

void WiaCLSIDProperty::Serialize(ByteSink sink) const {
  SerializeVarType(sink);
  WriteWireText(sink, text_);
}

}  // namespace dromel
