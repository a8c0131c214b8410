// OLE text units, BSTRs, task memory and the text form of GUIDs.
#pragma once
#include "base.h"

// OLE text is UTF-16 on every platform; here its unit is char16_t (on
// Windows it is wchar_t).
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
#define OLESTR(str) u##str

// The structure tag of GUID, as the Windows headers spell it.
using _GUID = GUID;
using LPCLSID = CLSID*;

#define NOERROR ((HRESULT)0)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)

// A BSTR keeps its length in bytes in the 4 bytes before its first unit and a
// zero unit after its last; the length, not the zero, bounds the text.
QOR_PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* units, UINT count);
QOR_PLATFORM_API BSTR SysAllocString(const OLECHAR* text);
QOR_PLATFORM_API UINT SysStringLen(BSTR text);
QOR_PLATFORM_API UINT SysStringByteLen(BSTR text);
QOR_PLATFORM_API void SysFreeString(BSTR text);

QOR_PLATFORM_API LPVOID CoTaskMemAlloc(SIZE_T size);
QOR_PLATFORM_API void CoTaskMemFree(LPVOID block);

// The braced upper-case form, 38 units: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
QOR_PLATFORM_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
QOR_PLATFORM_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity);
// Reads the braced form (hexadecimal digits of either case); any other text
// answers CO_E_CLASSSTRING with the GUID zeroed.
QOR_PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
