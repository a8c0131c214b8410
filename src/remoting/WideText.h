// Wide (UTF-16) texts of property values and their log forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "win32.h"

namespace dromel {

// OLECHAR is wchar_t on Windows, so this is std::wstring there.
using WideString = std::basic_string<OLECHAR>;
using WideStringView = std::basic_string_view<OLECHAR>;

// The log names of objects made to be sent and made from received bytes.
inline constexpr const OLECHAR* kSerializedName = OLESTR("Serialized");
inline constexpr const OLECHAR* kDeserializedName = OLESTR("Deserialized");

// An ASCII text, such as a number's digits, as wide text.
WideString WidenAscii(std::string_view text);

// UTF-8 for narrow log and error texts; an unpaired surrogate reads "?".
std::string NarrowText(WideStringView text);

inline WideString WideDecimal(std::int64_t value) { return WidenAscii(std::to_string(value)); }
inline WideString WideUnsigned(std::uint64_t value) { return WidenAscii(std::to_string(value)); }

// The units of a BSTR by its own length; a null BSTR is empty.
inline WideString BstrText(BSTR text) { return WideString(text ? text : OLESTR(""), text ? SysStringLen(text) : 0); }

}  // namespace dromel
