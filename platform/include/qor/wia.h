// The WIA records that travel inside remoted calls, the storage medium of
// file transfers, and (through the two headers included at the end) the WIA
// constants and interfaces.
#pragma once
#include "objidl.h"

// Same alias as a later base type would give: redeclaring it is harmless.
using ULONG64 = std::uint64_t;

struct _WIA_FORMAT_INFO {
  GUID guidFormatID;
  LONG lTymed;
};
using WIA_FORMAT_INFO = _WIA_FORMAT_INFO;
using PWIA_FORMAT_INFO = _WIA_FORMAT_INFO*;

struct _WIA_DATA_TRANSFER_INFO {
  ULONG ulSize;
  ULONG ulSection;
  ULONG ulBufferSize;
  BOOL bDoubleBuffer;
  ULONG ulReserved1;
  ULONG ulReserved2;
  ULONG ulReserved3;
};
using WIA_DATA_TRANSFER_INFO = _WIA_DATA_TRANSFER_INFO;
using PWIA_DATA_TRANSFER_INFO = _WIA_DATA_TRANSFER_INFO*;

// 20 bytes of fields and 4 of tail padding, from the 8-byte alignment of
// the byte count.
struct _WiaTransferParams {
  LONG lMessage;
  LONG lPercentComplete;
  ULONG64 ulTransferredBytes;
  HRESULT hrErrorStatus;
};
using WiaTransferParams = _WiaTransferParams;

// The header of the first banded-data callback of a transfer (IT_MSG_DATA_HEADER).
struct _WIA_DATA_CALLBACK_HEADER {
  LONG lSize;
  GUID guidFormatID;
  LONG lBufferSize;
  LONG lPageCount;
};
using WIA_DATA_CALLBACK_HEADER = _WIA_DATA_CALLBACK_HEADER;
using PWIA_DATA_CALLBACK_HEADER = _WIA_DATA_CALLBACK_HEADER*;

struct _WIA_EXTENDED_TRANSFER_INFO {
  ULONG ulSize;
  ULONG ulMinBufferSize;
  ULONG ulOptimalBufferSize;
  ULONG ulMaxBufferSize;
  ULONG ulNumBuffers;
};
using WIA_EXTENDED_TRANSFER_INFO = _WIA_EXTENDED_TRANSFER_INFO;
using PWIA_EXTENDED_TRANSFER_INFO = _WIA_EXTENDED_TRANSFER_INFO*;

// Storage media: only the kinds a WIA transfer hands out are spelled out;
// the union keeps the Windows size and offsets.
enum tagTYMED {
  TYMED_NULL = 0,
  TYMED_HGLOBAL = 1,
  TYMED_FILE = 2,
  TYMED_ISTREAM = 4,
  TYMED_ISTORAGE = 8,
  TYMED_GDI = 16,
  TYMED_MFPICT = 32,
  TYMED_ENHMF = 64,
};
using TYMED = tagTYMED;

struct tagSTGMEDIUM {
  DWORD tymed;
  union {
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    void* pstg;  // IStorage, which nothing here uses
  };
  IUnknown* pUnkForRelease;
};
using STGMEDIUM = tagSTGMEDIUM;
using LPSTGMEDIUM = STGMEDIUM*;
static_assert(sizeof(STGMEDIUM) == 24, "STGMEDIUM has the 64-bit Windows size");

// Frees a medium as its provider asked. Without a release object the
// receiver owns it: a file is deleted and its name freed (CoTaskMemFree), a
// stream or storage released. With one, the provider owns the medium: only
// the name is freed (streams and storages released), then the release
// object is released. This layer hands out no global-memory or GDI media,
// so those kinds are not freed here.
QOR_PLATFORM_API void ReleaseStgMedium(STGMEDIUM* medium);

#include "wia_constants.h"
#include "wia_properties.h"
#include "wia_interfaces.h"
