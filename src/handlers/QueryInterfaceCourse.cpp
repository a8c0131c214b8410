/*
 * Serves the failure exits of QueryInterfaceCall: a refused query is traced and, when the form
 * names a subject, logged; memory running out during registration becomes a result for the host.
 */
#include "handlers/QueryInterfaceCourse.h"

#include <string>

namespace dromel {

void WriteQueryInterfaceFailure(const char* what, const GUID& clsid, const GUID& iid, HRESULT hr) {
  const std::string text = ComErrorText(hr);
  // The trace makes the GUIDs' texts only when it is on.
  TRACE_ERROR("QueryInterface refused", GuidString(clsid), GuidString(iid), text);
  // A null what drops only the log line; the trace above is already made, and the format below
  // needs a real string.
  if (!what) return;
  WriteAlwaysOnLog(kLogFailure,
                   "%s: Failed to query interface about %s of WIA device, clsid is: %s, iid is: %s, error is: %s. WIA "
                   "scanning application might behave unexpectedly.",
                   kTagTorveWia, what, GuidString(clsid).c_str(), GuidString(iid).c_str(), text.c_str());
}

COMMethodResult QueryInterfaceOutOfResources(const QueryInterfaceForm& form, const std::bad_alloc& e) {
  TRACE_ERROR("registration out of resources", e.what());
  // QueryInterfaceCall comes here for kTraceOnly and kTraceAndLine; with kNotCaught the exception
  // leaves it instead.
  if (form.outOfResources == QueryInterfaceForm::kTraceAndLine)
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Failed to marshaled object because of out of resources, detail exception is: %s. WIA "
                     "scanning application might behave unexpectedly.",
                     kTagTorveWia, e.what());
  return {RPC_E_OUT_OF_RESOURCES, {}};
}

}  // namespace dromel
