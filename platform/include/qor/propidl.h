// Property values, property specifications and property name records.
#pragma once
#include <cstring>

#include "oleauto.h"

using VARTYPE = unsigned short;
using PROPID = ULONG;
using VARIANT_BOOL = short;
using SCODE = LONG;

// No fixed underlying type, as on Windows: the values span 0 to 0xFFFF.
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_FILETIME = 64,
  VT_BLOB = 65,
  VT_STREAM = 66,
  VT_STORAGE = 67,
  VT_STREAMED_OBJECT = 68,
  VT_STORED_OBJECT = 69,
  VT_BLOB_OBJECT = 70,
  VT_CF = 71,
  VT_CLSID = 72,
  VT_VERSIONED_STREAM = 73,
  VT_BSTR_BLOB = 0xfff,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xffff,
  VT_ILLEGALMASKED = 0xfff,
  VT_TYPEMASK = 0xfff
};

#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)

// The interface kinds a value can hold; their declarations live elsewhere.
struct IUnknown;
struct IDispatch;
struct IStream;
struct IStorage;

struct tagPROPVARIANT;
using PROPVARIANT = tagPROPVARIANT;

// Counted arrays: the element count, then the block.
struct tagCAC { ULONG cElems; CHAR* pElems; };
struct tagCAUB { ULONG cElems; UCHAR* pElems; };
struct tagCAI { ULONG cElems; SHORT* pElems; };
struct tagCAUI { ULONG cElems; USHORT* pElems; };
struct tagCAL { ULONG cElems; LONG* pElems; };
struct tagCAUL { ULONG cElems; ULONG* pElems; };
struct tagCACLSID { ULONG cElems; CLSID* pElems; };
struct tagCABSTR { ULONG cElems; BSTR* pElems; };
struct tagCAPROPVARIANT { ULONG cElems; PROPVARIANT* pElems; };
using CAC = tagCAC;
using CAUB = tagCAUB;
using CAI = tagCAI;
using CAUI = tagCAUI;
using CAL = tagCAL;
using CAUL = tagCAUL;
using CACLSID = tagCACLSID;
using CABSTR = tagCABSTR;
using CAPROPVARIANT = tagCAPROPVARIANT;

// The Windows layout: the type, three reserved words, then a 16-byte value.
struct tagPROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    CHAR cVal;
    UCHAR bVal;
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    LONGLONG hVal;
    ULONGLONG uhVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CLSID* puuid;
    BSTR bstrVal;
    LPSTR pszVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    IStream* pStream;
    IStorage* pStorage;
    CAC cac;
    CAUB caub;
    CAI cai;
    CAUI caui;
    CAL cal;
    CAUL caul;
    CACLSID cauuid;
    CABSTR cabstr;
    CAPROPVARIANT capropvar;
  };
};
using LPPROPVARIANT = PROPVARIANT*;
using REFPROPVARIANT = const PROPVARIANT&;
static_assert(sizeof(PROPVARIANT) == 24, "PROPVARIANT has the 64-bit Windows size");

inline void PropVariantInit(PROPVARIANT* value) { std::memset(value, 0, sizeof(PROPVARIANT)); }

// Releases what the value owns (BSTRs, the GUID block, vector blocks and
// their BSTR or PROPVARIANT elements, the reference of an interface kind:
// VT_UNKNOWN, VT_DISPATCH, VT_STREAM, VT_STREAMED_OBJECT, VT_STORAGE,
// VT_STORED_OBJECT) and leaves it VT_EMPTY. A type that
// cannot own memory is simply emptied; one this layer does not know answers
// DISP_E_BADVARTYPE and is left as it was.
QOR_PLATFORM_API HRESULT PropVariantClear(PROPVARIANT* value);

#define PRSPEC_INVALID 0xffffffffu
#define PRSPEC_LPWSTR 0u
#define PRSPEC_PROPID 1u

struct tagPROPSPEC {
  ULONG ulKind;
  union {
    PROPID propid;
    LPOLESTR lpwstr;
  };
};
using PROPSPEC = tagPROPSPEC;

struct tagSTATPROPSTG {
  LPOLESTR lpwstrName;
  PROPID propid;
  VARTYPE vt;
};
using STATPROPSTG = tagSTATPROPSTG;
