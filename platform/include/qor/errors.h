// Per-thread last error and system message texts.
#pragma once
#include "base.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

QOR_PLATFORM_API DWORD GetLastError();
QOR_PLATFORM_API void SetLastError(DWORD code);
// Only FORMAT_MESSAGE_FROM_SYSTEM is served (with or without an allocated
// buffer); the message table covers the Win32 errors and HRESULTs in use.
QOR_PLATFORM_API DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                      LPSTR buffer, DWORD size, void* arguments);
QOR_PLATFORM_API HANDLE LocalFree(HANDLE memory);
