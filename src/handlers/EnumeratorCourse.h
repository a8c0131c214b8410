// The course the enumerator handlers share: the count, the next element
// handed to the host under a new object id, and the rewind, each on the
// enumerator unmarshalled afresh so that every call meets the same cursor.
#pragma once

#include <optional>

#include "handlers/HandlerCourse.h"

namespace dromel {

template <class Enumerator>
COMMethodResult EnumeratorGetCount(const HandlerCall& call, rCOMMethods method, const FailureLine& line) {
  call.TraceEntry();
  ComRef<Enumerator> target;
  if (const HRESULT hr = call.Target(target); FAILED(hr)) return {hr, {}};
  ULONG count = 0;
  const HRESULT hr = target->GetCount(&count);
  if (FAILED(hr)) return call.Failed(hr, &line);
  TRACE_INFO("count", count);
  return {hr, PackParams(in_param<rCOMMethods>(method), in_param<unsigned long>(count)).bytes};
}

// WIA is asked for one element at most (none for a celt of 0): the reply has
// room for one object id.
inline ULONG OneElementAtMost(unsigned long celt) { return celt == 0 ? 0 : 1; }

template <class Enumerator, class Element>
COMMethodResult EnumeratorNextObject(const HandlerCall& call, rCOMMethods method, const FailureLine& line) {
  call.TraceEntry();
  const unsigned long celt = call.Input<in_param<unsigned long>>(2);
  ComRef<Enumerator> target;
  if (const HRESULT hr = call.Target(target); FAILED(hr)) return {hr, {}};
  ULONG fetched = 0;
  ComRef<Element> element;
  HRESULT hr = target->Next(OneElementAtMost(celt), element.out(), &fetched);
  if (FAILED(hr)) return call.Failed(hr, &line);
  TRACE_INFO("fetched", fetched);
  int objectId = 0;
  // S_FALSE: nothing left, nothing registered.
  if (hr == S_OK && element.get()) {
    const HandlerCall::Handed handed = call.Hand(element.get());
    hr = handed.hr;
    objectId = handed.objectId;
  }
  return {hr, PackParams(in_param<rCOMMethods>(method), in_param<unsigned long>(fetched), in_param<int>(objectId)).bytes};
}

// `method` is replied alone; without one nothing is replied.
template <class Enumerator>
COMMethodResult EnumeratorReset(const HandlerCall& call, std::optional<rCOMMethods> method, const FailureLine& line) {
  call.TraceEntry();
  ComRef<Enumerator> target;
  if (const HRESULT hr = call.Target(target); FAILED(hr)) return {hr, {}};
  const HRESULT hr = target->Reset();
  if (FAILED(hr)) return call.Failed(hr, &line);
  if (!method) return {hr, {}};
  return {hr, PackParams(in_param<rCOMMethods>(*method)).bytes};
}

}  // namespace dromel
