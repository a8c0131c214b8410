// Files by their wide (UTF-16) names, as the Windows file functions take them.
#pragma once
#include "oleauto.h"

// Wide text is OLE text: UTF-16 in char16_t units here, wchar_t on Windows.
using WCHAR = OLECHAR;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

// Removes a file (not a folder). FALSE with the last error set on failure:
// ERROR_FILE_NOT_FOUND when the file is missing, ERROR_PATH_NOT_FOUND when
// its folder is, ERROR_ACCESS_DENIED when it may not be removed or names a
// folder.
QOR_PLATFORM_API BOOL DeleteFileW(LPCWSTR fileName);
