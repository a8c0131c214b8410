// The handlers of the enumerator of WIA 2 child items.
#include "handlers/EnumeratorCourse.h"
#include "handlers/HandlerGroups.h"
#include "handlers/QueryInterfaceCourse.h"

namespace dromel::QorEnumWiaItem2 {
namespace {

constexpr FailureLine kGetCountFailed{
    "Failed to retrieve the count of items in the enumeration of available WIA devices", FailureLine::kErrorIs,
    FailureLine::kApplicationMisbehaves};
constexpr FailureLine kNextFailed{"Failed to retrieve the next item from an enumeration of available WIA devices",
                                  FailureLine::kErrorIs, FailureLine::kApplicationMisbehaves};
constexpr QueryInterfaceForm kQueryInterface{rCOMMethods::QorEnumWiaItem2_QueryInterface,
                                             "enumerating each item", true, QueryInterfaceForm::kTraceAndLine};

// Shares its course with the WIA 1 enumerator; the template argument picks the interface asked of
// the object, while the method id and the failure line are this interface's own.
COMMethodResult GetCount(IStream* object, ParamList params, ULONG) {
  return EnumeratorGetCount<IEnumWiaItem2>(HandlerCall("QorEnumWiaItem2::GetCount", object, params),
                                           rCOMMethods::QorEnumWiaItem2_GetCount, kGetCountFailed);
}

COMMethodResult Next(IStream* object, ParamList params, ULONG) {
  // IWiaItem2 is the type a WIA 2 enumerator hands out; pairing IEnumWiaItem2 with IWiaItem would
  // not fit the signature of its Next.
  return EnumeratorNextObject<IEnumWiaItem2, IWiaItem2>(HandlerCall("QorEnumWiaItem2::Next", object, params),
                                                        rCOMMethods::QorEnumWiaItem2_Next, kNextFailed);
}

COMMethodResult QueryInterface(IStream* object, ParamList params, ULONG) {
  return QueryInterfaceCall<IEnumWiaItem2>(HandlerCall("QorEnumWiaItem2::QueryInterface", object, params),
                                           kQueryInterface);
}

}  // namespace

// Six methods are listed, three of them with a handler. A handler added for Clone, Reset or Skip
// has to replace its NotCarriedOutEntry, as a second entry for the same id would leave two answers
// for one method.
std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorEnumWiaItem2_Clone, "QorEnumWiaItem2::Clone"),
      CarriedOut(rCOMMethods::QorEnumWiaItem2_GetCount, "QorEnumWiaItem2::GetCount", &GetCount),
      CarriedOut(rCOMMethods::QorEnumWiaItem2_Next, "QorEnumWiaItem2::Next", &Next),
      NotCarriedOutEntry(rCOMMethods::QorEnumWiaItem2_Reset, "QorEnumWiaItem2::Reset"),
      NotCarriedOutEntry(rCOMMethods::QorEnumWiaItem2_Skip, "QorEnumWiaItem2::Skip"),
      CarriedOut(rCOMMethods::QorEnumWiaItem2_QueryInterface, "QorEnumWiaItem2::QueryInterface", &QueryInterface),
  };
  // The span views the static array without copying it, so it stays valid after the return and
  // callers own nothing.
  return kEntries;
}

}  // namespace dromel::QorEnumWiaItem2
