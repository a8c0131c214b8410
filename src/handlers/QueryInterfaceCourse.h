// QueryInterface of a remoted object: the result handed to the host as
// IUnknown under a new object id. The members differ only in their target,
// their failure line and what they make of a failed unmarshalling and of
// memory running out while the result is registered.
#pragma once

#include <new>

#include "handlers/HandlerCourse.h"

namespace dromel {

struct QueryInterfaceForm {
  rCOMMethods method;
  // "Failed to query interface about <what> of WIA device"; null for none.
  const char* what;
  // An object without the target's interface answered like a refused query
  // (with its line) rather than by the common course.
  bool unmarshalFailureIsRefusal;
  enum OutOfResources { kNotCaught, kTraceOnly, kTraceAndLine };
  OutOfResources outOfResources;
};

// The refusal's line, with both GUIDs' texts.
void WriteQueryInterfaceFailure(const char* what, const GUID& clsid, const GUID& iid, HRESULT hr);
// The out-of-resources answer of the members that catch it.
COMMethodResult QueryInterfaceOutOfResources(const QueryInterfaceForm& form, const std::bad_alloc& e);

template <class Target>
COMMethodResult QueryInterfaceCall(const HandlerCall& call, const QueryInterfaceForm& form) {
  call.TraceEntry();
  const GUID clsid = call.Input<in_param<_GUID>>(2);
  const GUID iid = call.Input<in_param<_GUID>>(3);
  ComRef<Target> target;
  HRESULT hr = call.Target(target);
  if (FAILED(hr) && !form.unmarshalFailureIsRefusal) return {hr, {}};
  ComRef<IUnknown> result;
  if (SUCCEEDED(hr)) hr = target->QueryInterface(iid, reinterpret_cast<void**>(result.out()));
  if (FAILED(hr)) {
    WriteQueryInterfaceFailure(form.what, clsid, iid, hr);
    return {hr, {}};
  }
  if (form.outOfResources == QueryInterfaceForm::kNotCaught)
    return HandlerCall::Reply(form.method, call.Hand(result.get()));
  try {
    return HandlerCall::Reply(form.method, call.Hand(result.get()));
  } catch (const std::bad_alloc& e) {
    return QueryInterfaceOutOfResources(form, e);
  }
}

}  // namespace dromel
