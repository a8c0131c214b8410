// Texts of HRESULTs, of the last Windows error and of GUIDs for log lines.
#pragma once

#include <string>

#include "win32.h"

namespace dromel {

// The system's message for the HRESULT as the system gives it, its closing
// line break included; "Unknown error" when the system has none.
std::string HResultText(HRESULT hr);
// The same for the calling thread's last Windows error.
std::string LastErrorText();
// The message of the compiler's COM support for the HRESULT (a _com_error
// without error information): the system's text without its line break, or
// that support's own "Unknown error 0x........" for a code the system does
// not know. Most failure lines use this one.
std::string ComErrorText(HRESULT hr);
// The braced registry form, one byte per character; "guid to str failed!"
// when the text cannot be made.
std::string GuidString(const GUID& guid);

}  // namespace dromel
