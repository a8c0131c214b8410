/*
 * Forwards each IMarshal call to a free-threaded marshaler that the object owns, replacing the
 * destination context with the in-process one on the marshalling side. If that marshaler could not
 * be made, every call answers E_UNEXPECTED.
 */
#include "InprocMarshal.h"

#ifdef _WIN32
namespace testbed::wia {

InprocMarshal::InprocMarshal() {
  IUnknown* ftm = nullptr;
  if (FAILED(CoCreateFreeThreadedMarshaler(nullptr, &ftm))) return;
  // QueryInterface takes a reference of its own, which the destructor gives back, so the first one
  // can be released here. If it fails, `marshaler_` stays null and CanMarshal says so.
  ftm->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshaler_));
  ftm->Release();
}

InprocMarshal::~InprocMarshal() {
  if (marshaler_) marshaler_->Release();
}

// The destination context is always in-process: see the header.
STDMETHODIMP InprocMarshal::GetUnmarshalClass(REFIID riid, void* object, DWORD, void* destContextData,
                                              DWORD flags, CLSID* clsid) {
  if (!marshaler_) return E_UNEXPECTED;
  return marshaler_->GetUnmarshalClass(riid, object, MSHCTX_INPROC, destContextData, flags, clsid);
}

STDMETHODIMP InprocMarshal::GetMarshalSizeMax(REFIID riid, void* object, DWORD, void* destContextData,
                                              DWORD flags, DWORD* size) {
  if (!marshaler_) return E_UNEXPECTED;
  // The context must be the same as in GetUnmarshalClass and MarshalInterface, since the size
  // asked for here is for the data written there.
  return marshaler_->GetMarshalSizeMax(riid, object, MSHCTX_INPROC, destContextData, flags, size);
}

STDMETHODIMP InprocMarshal::MarshalInterface(IStream* stream, REFIID riid, void* object, DWORD,
                                             void* destContextData, DWORD flags) {
  if (!marshaler_) return E_UNEXPECTED;
  return marshaler_->MarshalInterface(stream, riid, object, MSHCTX_INPROC, destContextData, flags);
}

// Reading the data back involves no destination context, so nothing is replaced.
STDMETHODIMP InprocMarshal::UnmarshalInterface(IStream* stream, REFIID riid, void** object) {
  if (!marshaler_) return E_UNEXPECTED;
  return marshaler_->UnmarshalInterface(stream, riid, object);
}

STDMETHODIMP InprocMarshal::ReleaseMarshalData(IStream* stream) {
  if (!marshaler_) return E_UNEXPECTED;
  return marshaler_->ReleaseMarshalData(stream);
}

STDMETHODIMP InprocMarshal::DisconnectObject(DWORD reserved) {
  if (!marshaler_) return E_UNEXPECTED;
  return marshaler_->DisconnectObject(reserved);
}

}  // namespace testbed::wia
#endif
