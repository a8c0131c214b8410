// Each thread's COM apartment: its threading mode and how many successful
// initialisations are still to be balanced; and the apartment's wait.
#include "win32.h"

namespace {

struct Apartment {
  // Meaningful only while entries is not 0; after the last CoUninitialize it keeps its old value
  // and is overwritten on the next entry.
  DWORD mode = 0;
  ULONG entries = 0;  // 0: the thread is in no apartment
};

thread_local Apartment t_apartment;

// Only this bit decides the threading mode. Other COINIT bits are dropped, so two calls that
// differ just in those do not count as a change of mode.
constexpr DWORD kModeMask = COINIT_APARTMENTTHREADED;

}  // namespace

QOR_PLATFORM_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved) return E_INVALIDARG;
  const DWORD mode = coInit & kModeMask;
  Apartment& apartment = t_apartment;
  if (apartment.entries == 0) {
    apartment.mode = mode;
    apartment.entries = 1;
    return S_OK;
  }
  // Returns before the count goes up: a refused call must not be balanced by CoUninitialize.
  if (apartment.mode != mode) return RPC_E_CHANGED_MODE;
  ++apartment.entries;
  // S_FALSE is still a success and must be balanced. Two calls give S_OK then S_FALSE and leave
  // entries at 2, so the thread leaves its apartment at the second CoUninitialize.
  return S_FALSE;
}

QOR_PLATFORM_API HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

QOR_PLATFORM_API void CoUninitialize() {
  Apartment& apartment = t_apartment;
  // A surplus call is ignored; without the test the unsigned count would wrap and the thread would
  // seem initialised.
  if (apartment.entries != 0) --apartment.entries;
}

QOR_PLATFORM_API HRESULT CoGetApartmentType(APTTYPE* type, APTTYPEQUALIFIER* qualifier) {
  if (!type || !qualifier) return E_INVALIDARG;
  const Apartment& apartment = t_apartment;
  *qualifier = APTTYPEQUALIFIER_NONE;
  if (apartment.entries == 0) return CO_E_NOTINITIALIZED;
  *type = apartment.mode == COINIT_APARTMENTTHREADED ? APTTYPE_STA : APTTYPE_MTA;
  return S_OK;
}

QOR_PLATFORM_API HRESULT CoWaitForMultipleHandles(DWORD flags, DWORD milliseconds, ULONG count, LPHANDLE handles,
                                                  LPDWORD index) {
  constexpr DWORD kKnownFlags = COWAIT_WAITALL | COWAIT_ALERTABLE | COWAIT_INPUTAVAILABLE | COWAIT_DISPATCH_CALLS |
                                COWAIT_DISPATCH_WINDOW_MESSAGES;
  if (!handles || !index || (flags & ~kKnownFlags) != 0) return E_INVALIDARG;
  if (count == 0) return RPC_E_NO_SYNC;
  if (count > 1) return E_NOTIMPL;
  switch (WaitForSingleObject(handles[0], milliseconds)) {
    case WAIT_OBJECT_0:
      *index = 0;
      return S_OK;
    case WAIT_TIMEOUT:
      // The index is left unwritten on a timeout.
      return RPC_S_CALLPENDING;
    default:
      return E_HANDLE;
  }
}
