// What every handler shares: the unimplemented form, the failure line's
// shape, and the common course of a carried-out call (trace, inputs, the
// target unmarshalled from its stream, the WIA call, the failure line,
// every returned interface marshalled and registered, the reply), so that a
// handler states only its inputs, its WIA call, its reply and its texts.
#pragma once

#include <string>
#include <utility>

#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"
#include "common/ErrorText.h"
#include "remoting/COMMethodTable.h"
#include "remoting/COMObjectTable.h"
#include "remoting/ParamList.h"

namespace dromel {

// ---- The interfaces of the handler groups, by their identifiers ----

template <class I>
struct InterfaceOf;
#define DROMEL_INTERFACE_OF(I)                          \
  template <>                                           \
  struct InterfaceOf<I> {                               \
    static const IID& Id() { return IID_##I; }          \
  }
DROMEL_INTERFACE_OF(IUnknown);
DROMEL_INTERFACE_OF(IWiaDevMgr);
DROMEL_INTERFACE_OF(IWiaDevMgr2);
DROMEL_INTERFACE_OF(IEnumWIA_DEV_INFO);
DROMEL_INTERFACE_OF(IWiaPropertyStorage);
DROMEL_INTERFACE_OF(IWiaItem);
DROMEL_INTERFACE_OF(IWiaItem2);
DROMEL_INTERFACE_OF(IWiaDataTransfer);
DROMEL_INTERFACE_OF(IWiaTransfer);
DROMEL_INTERFACE_OF(IEnumWiaItem2);
DROMEL_INTERFACE_OF(IEnumWIA_FORMAT_INFO);
DROMEL_INTERFACE_OF(IEnumSTATPROPSTG);
DROMEL_INTERFACE_OF(IEnumWiaItem);
#undef DROMEL_INTERFACE_OF

// One local reference, released when it goes: no handler keeps a pointer
// after it returns (the marshal data in the object table keeps an object
// alive for the host).
template <class I>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) p_->Release();
  }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  I** out() { return &p_; }

 private:
  I* p_ = nullptr;
};

// A new callback proxy for one transfer, addressed to the host's object
// `remoteId` and held by the handler until it goes: WIA's last Release
// cannot destroy it under the handler's wait, and one that WIA never took is
// still destroyed (its thread joined) when the handler leaves.
template <class Proxy>
void MakeProxy(ComRef<Proxy>& proxy, int remoteId, ULONG tag) {
  *proxy.out() = Proxy::Create(tag);
  proxy->SetRemoteId(static_cast<ULONG>(remoteId));
}

// ---- Failure lines ----

// The shape of every failure line of the always-on log:
// "<tag>: <what failed><joint><error text>. <consequence>".
struct FailureLine {
  enum Joint { kErrorIs, kWithError };  // ", error is: " or " with error: "
  enum Consequence { kScanningFails, kApplicationMisbehaves };
  const char* what;
  Joint joint = kErrorIs;
  Consequence consequence = kScanningFails;
  const char* tag = kTagTorveWia;
};

// Class 2; cut short to the log's buffer like every line.
void WriteFailureLine(const FailureLine& line, const std::string& errorText);

// ---- The unimplemented form ----

// Traced under its log name; reads nothing, touches no object, calls no WIA
// method, writes no always-on line, and answers E_FAIL without bytes.
COMMethodResult NotCarriedOut(const char* logName);

// ---- The common course ----

// One carried-out call: the handler's log name and what the executor gave.
class HandlerCall {
 public:
  HandlerCall(const char* logName, IStream* object, const ParamList& params)
      : logName_(logName), object_(object), params_(params) {}

  const char* LogName() const { return logName_; }
  void TraceEntry() const;
  void TraceEntry(ULONG tag) const;

  // Input element `index` (2 on) as parameter class P. A list too short for
  // it raises MissingParam, one of another class std::bad_cast; both leave
  // the handler before any WIA call.
  template <class P>
  typename P::value_type Input(std::size_t index) const {
    return GetParamValue<P>(params_, index);
  }

  // The target of the call, unmarshalled afresh from its stream (which stays
  // at its start). A failure is traced; the handler answers its HRESULT.
  template <class I>
  HRESULT Target(ComRef<I>& target) const {
    const HRESULT hr = UnmarshalInterfaceFromStream(InterfaceOf<I>::Id(), object_, target.out());
    if (FAILED(hr)) TraceUnmarshalFailure(hr);
    return hr;
  }

  // A failed WIA call: the error traced, the line written (when there is
  // one) with the COM support's text, the HRESULT answered without bytes.
  COMMethodResult Failed(HRESULT hr, const FailureLine* line) const;

  // Puts a returned interface into a new stream under a new object id and
  // traces the id; the stream is registered, and the id replied, whatever
  // the marshalling returned.
  struct Handed {
    HRESULT hr;
    int objectId;
  };
  Handed Hand(const IID& iid, IUnknown* returned) const;
  template <class I>
  Handed Hand(I* returned) const {
    return Hand(InterfaceOf<I>::Id(), returned);
  }

  // The course of a method that returns one interface: target, WIA call,
  // failure, the returned interface handed to the host, reply [method, id]
  // with the marshalling's HRESULT.
  template <class Target, class Returned, class Call>
  COMMethodResult ReturningInterface(rCOMMethods method, const FailureLine& line, Call&& call) const {
    ComRef<Target> target;
    if (const HRESULT hr = this->Target(target); FAILED(hr)) return {hr, {}};
    ComRef<Returned> returned;
    const HRESULT hr = std::forward<Call>(call)(target.get(), returned.out());
    if (FAILED(hr)) return Failed(hr, &line);
    return Reply(method, Hand(returned.get()));
  }

  // [method, id] answered with the marshalling's HRESULT.
  static COMMethodResult Reply(rCOMMethods method, const Handed& handed);

 private:
  void TraceUnmarshalFailure(HRESULT hr) const;

  const char* logName_;
  IStream* object_;
  const ParamList& params_;
};

}  // namespace dromel
