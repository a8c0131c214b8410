// COM apartments: each thread's apartment, entered and left in balanced
// pairs, and the wait that serves an apartment while it blocks.
#pragma once
#include "base.h"

enum tagCOINIT {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};
using COINIT = tagCOINIT;

#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
// The callee or the channel ran out of resources for the call.
#define RPC_E_OUT_OF_RESOURCES ((HRESULT)0x80010101L)
// The callee is busy; the caller may try again later.
#define RPC_E_SERVERCALL_RETRYLATER ((HRESULT)0x8001010AL)
// The object's connection is gone; the call never reached it.
#define RPC_E_DISCONNECTED ((HRESULT)0x80010108L)

// The first initialisation of a thread answers S_OK, a further one in the
// same mode S_FALSE (and must be balanced too), one in the other mode
// RPC_E_CHANGED_MODE (and must not be balanced). The reserved argument must
// be null.
QOR_PLATFORM_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// A single-threaded apartment.
QOR_PLATFORM_API HRESULT CoInitialize(LPVOID reserved);
// Balances one successful initialisation; the last one leaves the apartment.
QOR_PLATFORM_API void CoUninitialize();

enum APTTYPE { APTTYPE_CURRENT = -1, APTTYPE_STA = 0, APTTYPE_MTA = 1, APTTYPE_NA = 2, APTTYPE_MAINSTA = 3 };
enum APTTYPEQUALIFIER { APTTYPEQUALIFIER_NONE = 0 };
// CO_E_NOTINITIALIZED (0x800401F0) when the calling thread is in no apartment.
QOR_PLATFORM_API HRESULT CoGetApartmentType(APTTYPE* type, APTTYPEQUALIFIER* qualifier);

enum tagCOWAIT_FLAGS {
  COWAIT_DEFAULT = 0x0,
  COWAIT_WAITALL = 0x1,
  COWAIT_ALERTABLE = 0x2,
  COWAIT_INPUTAVAILABLE = 0x4,
  COWAIT_DISPATCH_CALLS = 0x8,
  COWAIT_DISPATCH_WINDOW_MESSAGES = 0x10,
};
using COWAIT_FLAGS = tagCOWAIT_FLAGS;

#define RPC_S_CALLPENDING ((HRESULT)0x80010115L)
#define RPC_E_NO_SYNC ((HRESULT)0x80010120L)

// On Windows a single-threaded apartment serves incoming calls and sent
// messages while it waits here. This layer has no cross-apartment calls to
// serve and serves no sent messages here (the driver's threads that wait in
// it own no windows), so it is a plain wait, on one handle only (E_NOTIMPL
// for more).
// S_OK with *index 0 when the handle is signalled, RPC_S_CALLPENDING on
// time-out, RPC_E_NO_SYNC for no handles, E_INVALIDARG for a null array or
// index or an unknown flag.
QOR_PLATFORM_API HRESULT CoWaitForMultipleHandles(DWORD flags, DWORD milliseconds, ULONG count, LPHANDLE handles,
                                                  LPDWORD index);
