// Critical sections, events and waits with the Windows semantics.
#pragma once
#include "base.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Opaque storage large enough for the layer's recursive mutex; zero-filled
// by callers before initialisation, as on Windows.
struct CRITICAL_SECTION {
  alignas(16) unsigned char opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

QOR_PLATFORM_API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
QOR_PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION cs);
QOR_PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION cs);
QOR_PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION cs);
QOR_PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION cs);

QOR_PLATFORM_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                     LPCSTR name);
QOR_PLATFORM_API BOOL SetEvent(HANDLE event);
QOR_PLATFORM_API BOOL ResetEvent(HANDLE event);
QOR_PLATFORM_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
QOR_PLATFORM_API BOOL CloseHandle(HANDLE handle);
QOR_PLATFORM_API void Sleep(DWORD milliseconds);
QOR_PLATFORM_API DWORD GetCurrentThreadId();
QOR_PLATFORM_API DWORD GetCurrentProcessId();
// The pseudo handle of the calling process: the only process whose handles
// this layer can count.
QOR_PLATFORM_API HANDLE GetCurrentProcess();
QOR_PLATFORM_API BOOL GetProcessHandleCount(HANDLE process, LPDWORD count);
