/*
 * Supplies the steps a handler call shares: tracing, the failure answer, and turning a returned
 * interface into an object id for the reply. A failed WIA call ends in Failed, which answers its
 * HRESULT without bytes. A returned interface goes through Hand and then Reply, so the HRESULT
 * answered there is the marshalling's, not the WIA call's.
 */
#include "handlers/HandlerCourse.h"

namespace dromel {

// The format supplies the period after the error text, so `what` "X failed" with text "E" gives "X
// failed, error is: E. WIA scanning will fail unexpectedly."
void WriteFailureLine(const FailureLine& line, const std::string& errorText) {
  const char* joint = line.joint == FailureLine::kErrorIs ? ", error is: " : " with error: ";
  const char* consequence = line.consequence == FailureLine::kScanningFails
                                ? "WIA scanning will fail unexpectedly."
                                : "WIA scanning application might behave unexpectedly.";
  WriteAlwaysOnLog(kLogFailure, "%s: %s%s%s. %s", line.tag, line.what, joint, errorText.c_str(), consequence);
}

COMMethodResult NotCarriedOut(const char* logName) {
  TRACE_INFO("method not carried out", logName);
  return {E_FAIL, {}};
}

void HandlerCall::TraceEntry() const { TRACE_INFO("handler", logName_); }

void HandlerCall::TraceEntry(ULONG tag) const { TRACE_INFO("handler", logName_, tag); }

void HandlerCall::TraceUnmarshalFailure(HRESULT hr) const {
  TRACE_ERROR("target not unmarshalled", static_cast<std::int32_t>(hr));
}

// A null `line` leaves the failure in the trace only.
COMMethodResult HandlerCall::Failed(HRESULT hr, const FailureLine* line) const {
  const std::string text = ComErrorText(hr);
  TRACE_ERROR("WIA call failed", static_cast<std::int32_t>(hr), text);
  if (line) WriteFailureLine(*line, text);
  return {hr, {}};
}

HandlerCall::Handed HandlerCall::Hand(const IID& iid, IUnknown* returned) const {
  IStream* stream = nullptr;
  const HRESULT hr = MarshalInterfaceToStream(iid, &stream, returned);
  const LONG objectId = RegisterCOMObject(stream);
  TRACE_INFO("object registered", objectId, static_cast<std::int32_t>(hr));
  return {hr, static_cast<int>(objectId)};
}

COMMethodResult HandlerCall::Reply(rCOMMethods method, const Handed& handed) {
  return {handed.hr, PackParams(in_param<rCOMMethods>(method), in_param<int>(handed.objectId)).bytes};
}

}  // namespace dromel
