// The handlers of the enumerator of property descriptions.
#include <exception>

#include "handlers/EnumeratorCourse.h"
#include "handlers/HandlerGroups.h"
#include "handlers/QueryInterfaceCourse.h"
#include "remoting/WideText.h"

namespace dromel::QorEnumSTATPROPSTG {
namespace {

constexpr FailureLine kNextFailed{"Failed to retrieve the next properties of WIA device", FailureLine::kErrorIs,
                                  FailureLine::kApplicationMisbehaves};
constexpr QueryInterfaceForm kQueryInterface{rCOMMethods::QorEnumSTATPROPSTG_QueryInterface, "properties", true,
                                             QueryInterfaceForm::kTraceOnly};

// The name WIA hands back is ours to free, whichever way the call ends.
class ReturnedName {
 public:
  // Holds a reference because it is built before WIA fills the element: the destructor must read
  // the name pointer as it stands at the end, not as it was here.
  explicit ReturnedName(STATPROPSTG& element) : element_(element) {}
  ~ReturnedName() { CoTaskMemFree(element_.lpwstrName); }
  ReturnedName(const ReturnedName&) = delete;
  ReturnedName& operator=(const ReturnedName&) = delete;

 private:
  STATPROPSTG& element_;
};

// Fetches one property description and replies [method, element, fetched]. S_FALSE is not a
// failure, so the end of the enumeration is replied the same way.
COMMethodResult Next(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorEnumSTATPROPSTG::Next", object, params);
  call.TraceEntry();
  const unsigned long celt = call.Input<in_param<unsigned long>>(2);
  ComRef<IEnumSTATPROPSTG> target;
  if (const HRESULT hr = call.Target(target); FAILED(hr)) return {hr, {}};
  // Zeroed so that the name is null if WIA fills nothing; CoTaskMemFree ignores null.
  STATPROPSTG element{};
  // Declared after the element and before the call, so the name is freed on each return below,
  // while the element still exists and after the reply has been packed.
  const ReturnedName name(element);
  ULONG fetched = 0;
  // A celt of 5 asks for 1 element and a celt of 0 for none, since there is room for a single
  // element here.
  const HRESULT hr = target->Next(OneElementAtMost(celt), &element, &fetched);
  if (FAILED(hr)) return call.Failed(hr, &kNextFailed);
  // A string cannot be built from a null pointer, so a missing name becomes an empty one. The copy
  // also serves the failure line below.
  const WideString nameText = element.lpwstrName ? WideString(element.lpwstrName) : WideString();
  TRACE_INFO("fetched", fetched);
  TRACE_INFO("property", nameText.c_str(), element.propid, static_cast<std::uint32_t>(element.vt));
  // The element before the count.
  try {
    return {hr, PackParams(in_param<rCOMMethods>(rCOMMethods::QorEnumSTATPROPSTG_Next),
                           in_param<tagSTATPROPSTG>(element), in_param<unsigned long>(fetched))
                    .bytes};
  } catch (const std::exception& e) {
    TRACE_ERROR("property name not serialized", e.what());
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Failed to serialize a property(name is %s) of WIA device, error is: %s. WIA scanning "
                     "application might behave unexpectedly.",
                     kTagTorveWia, NarrowText(nameText).c_str(), e.what());
    // `hr` is still WIA's success code here: the host gets a well-formed reply with a zeroed
    // element and a count of 0 instead of an exception leaving the handler.
    return {hr, PackParams(in_param<rCOMMethods>(rCOMMethods::QorEnumSTATPROPSTG_Next),
                           in_param<tagSTATPROPSTG>(STATPROPSTG{}), in_param<unsigned long>(0))
                    .bytes};
  }
}

COMMethodResult QueryInterface(IStream* object, ParamList params, ULONG) {
  return QueryInterfaceCall<IEnumSTATPROPSTG>(HandlerCall("QorEnumSTATPROPSTG::QueryInterface", object, params),
                                              kQueryInterface);
}

}  // namespace

// The table is static because the returned span only points at it.
std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorEnumSTATPROPSTG_Clone, "QorEnumSTATPROPSTG::Clone"),
      CarriedOut(rCOMMethods::QorEnumSTATPROPSTG_Next, "QorEnumSTATPROPSTG::Next", &Next),
      NotCarriedOutEntry(rCOMMethods::QorEnumSTATPROPSTG_Reset, "QorEnumSTATPROPSTG::Reset"),
      NotCarriedOutEntry(rCOMMethods::QorEnumSTATPROPSTG_Skip, "QorEnumSTATPROPSTG::Skip"),
      CarriedOut(rCOMMethods::QorEnumSTATPROPSTG_QueryInterface, "QorEnumSTATPROPSTG::QueryInterface",
                 &QueryInterface),
  };
  return kEntries;
}

}  // namespace dromel::QorEnumSTATPROPSTG
