// The WIA records that travel inside remoted calls.
#pragma once
#include "base.h"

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
