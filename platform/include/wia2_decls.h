// WIA 2 declarations that Debian's MinGW-w64 headers (which stop at WIA 1)
// lack. A Windows SDK whose wia.h brings its own wia_lh.h wins: everything
// here stands behind that header's include guard.
#pragma once

#ifdef _WIN32
#ifndef __wia_lh_h__

// 20 bytes of fields and 4 of tail padding, from the 8-byte alignment of
// the byte count.
typedef struct _WiaTransferParams {
  LONG lMessage;
  LONG lPercentComplete;
  ULONG64 ulTransferredBytes;
  HRESULT hrErrorStatus;
} WiaTransferParams;

#endif  // __wia_lh_h__
#endif  // _WIN32
