// Texts of HRESULTs, of the last Windows error and of GUIDs for log lines.
#pragma once

#include <string>

#include "win32.h"

namespace dromel {

// The system's message for the HRESULT, as the compiler's COM support gives
// it: without the closing line break, "Unknown error 0x........" when the
// system has none.
std::string HResultText(HRESULT hr);
std::string LastErrorText();
// The braced registry form, one byte per character; "guid to str failed!"
// when the text cannot be made.
std::string GuidString(const GUID& guid);

}  // namespace dromel
