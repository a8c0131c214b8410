// Release of what a PROPVARIANT owns.
#include "win32.h"

namespace {

// Frees whatever a PROPVARIANT holds, choosing the release by its type tag, then resets it to
// empty. Scalars need no release, interfaces lose one reference, strings and arrays go back to the
// allocator they belong to, and vectors of variants are cleared by recursion.
bool OwnsNothing(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BOOL: case VT_ERROR: case VT_FILETIME:
      return true;
    default:
      return false;
  }
}

// Each holds one reference; every interface starts with IUnknown's methods.
bool HoldsInterface(VARTYPE vt) {
  return vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_STREAM || vt == VT_STREAMED_OBJECT || vt == VT_STORAGE ||
         vt == VT_STORED_OBJECT;
}

}  // namespace

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (!value) return S_OK;
  const VARTYPE vt = value->vt;
  if (OwnsNothing(vt)) {
    // Vectors of these element types own only their block.
  } else if (HoldsInterface(vt)) {
    if (value->punkVal) value->punkVal->Release();
  } else if (vt == VT_BSTR) {
    SysFreeString(value->bstrVal);
  } else if (vt == VT_LPSTR || vt == VT_CLSID) {
    // Both members hold task memory; the cast to void* gives the two arms of the conditional one
    // type.
    CoTaskMemFree(vt == VT_CLSID ? static_cast<void*>(value->puuid) : value->pszVal);
  } else if ((vt & VT_VECTOR) && OwnsNothing(static_cast<VARTYPE>(vt & ~VT_VECTOR))) {
    CoTaskMemFree(value->caub.pElems);
  } else if (vt == (VT_VECTOR | VT_CLSID)) {
    CoTaskMemFree(value->cauuid.pElems);
  } else if (vt == (VT_VECTOR | VT_BSTR)) {
    // The strings go first, since their pointers live in the block freed next.
    for (ULONG i = 0; i < value->cabstr.cElems; ++i) SysFreeString(value->cabstr.pElems[i]);
    CoTaskMemFree(value->cabstr.pElems);
  } else if (vt == (VT_VECTOR | VT_VARIANT)) {
    for (ULONG i = 0; i < value->capropvar.cElems; ++i) PropVariantClear(&value->capropvar.pElems[i]);
    CoTaskMemFree(value->capropvar.pElems);
  } else {
    // An unlisted type leaves the value untouched, tag included.
    return DISP_E_BADVARTYPE;
  }
  // With the tag back at VT_EMPTY, a second clear frees nothing.
  PropVariantInit(value);
  return S_OK;
}
