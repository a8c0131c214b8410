// COM apartments: each thread's apartment, entered and left in balanced
// pairs. Only the per-thread state lives here so far.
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
#define RPC_E_SERVERCALL_RETRYLATER ((HRESULT)0x8001010AL)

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
