// Custom marshalling for the service's objects under Windows COM.
//
// Wine has no proxy/stub code for the WIA interfaces, and the free-threaded
// marshaler on its own only serves in-process contexts, not the local
// context that the driver marshals for. So each object's IMarshal hands the
// free-threaded marshaler an in-process destination whatever the caller
// asked: the marshal data then holds the object's own pointer, every
// apartment that unmarshals it gets the object itself, and no apartment has
// to pump messages. Table-strong data keeps its reference until
// CoReleaseMarshalData, as COM's flag rules say.
//
// Our native COM stores an in-process reference itself and never asks an
// object for IMarshal, so this exists on Windows only.
#pragma once

#ifdef _WIN32
#include "win32.h"

namespace testbed::wia {

// A base of the objects; their IUnknown methods serve it.
class InprocMarshal : public IMarshal {
 public:
  STDMETHODIMP GetUnmarshalClass(REFIID riid, void* object, DWORD destContext, void* destContextData, DWORD flags,
                                 CLSID* clsid) override;
  STDMETHODIMP GetMarshalSizeMax(REFIID riid, void* object, DWORD destContext, void* destContextData, DWORD flags,
                                 DWORD* size) override;
  STDMETHODIMP MarshalInterface(IStream* stream, REFIID riid, void* object, DWORD destContext,
                                void* destContextData, DWORD flags) override;
  STDMETHODIMP UnmarshalInterface(IStream* stream, REFIID riid, void** object) override;
  STDMETHODIMP ReleaseMarshalData(IStream* stream) override;
  STDMETHODIMP DisconnectObject(DWORD reserved) override;

 protected:
  InprocMarshal();
  ~InprocMarshal();
  InprocMarshal(const InprocMarshal&) = delete;
  InprocMarshal& operator=(const InprocMarshal&) = delete;

  // False when the free-threaded marshaler could not be made; the object
  // then does not offer IMarshal and COM marshals it as it would any other.
  bool CanMarshal() const { return marshaler_ != nullptr; }

 private:
  IMarshal* marshaler_ = nullptr;  // a free-threaded marshaler of our own, not aggregated
};

}  // namespace testbed::wia
#endif
