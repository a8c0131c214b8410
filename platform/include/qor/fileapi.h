// Files by their wide (UTF-16) names, as the Windows file functions take them.
#pragma once
#include "objidl.h"
#include "oleauto.h"
#include "sync.h"

// Wide text is OLE text: UTF-16 in char16_t units here, wchar_t on Windows.
using WCHAR = OLECHAR;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

#define GENERIC_READ 0x80000000UL
#define FILE_SHARE_READ 0x00000001UL
#define FILE_SHARE_WRITE 0x00000002UL
#define OPEN_EXISTING 3UL
#define FILE_ATTRIBUTE_NORMAL 0x00000080UL
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// Opens an existing file for reading (the only access the layer carries:
// GENERIC_READ with OPEN_EXISTING; anything else is ERROR_INVALID_PARAMETER).
// INVALID_HANDLE_VALUE with the last error set on failure: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (no permission, or a folder).
// Sharing is not enforced here: every opener shares with every other.
// CloseHandle closes it.
QOR_PLATFORM_API HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode,
                                    LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                    HANDLE templateFile);
// Reads from the file's position on; at the end TRUE with 0 bytes read.
// Only synchronous reads (overlapped must be null).
QOR_PLATFORM_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
QOR_PLATFORM_API BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);

// Removes a file (not a folder). FALSE with the last error set on failure:
// ERROR_FILE_NOT_FOUND when the file is missing, ERROR_PATH_NOT_FOUND when
// its folder is, ERROR_ACCESS_DENIED when it may not be removed or names a
// folder.
QOR_PLATFORM_API BOOL DeleteFileW(LPCWSTR fileName);
