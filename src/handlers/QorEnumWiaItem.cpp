// The handlers of the enumerator of WIA 1 child items.
#include "handlers/EnumeratorCourse.h"
#include "handlers/HandlerGroups.h"
#include "handlers/QueryInterfaceCourse.h"

namespace dromel::QorEnumWiaItem {
namespace {

// The same words as the WIA 2 enumerator's.
constexpr FailureLine kGetCountFailed{
    "Failed to retrieve the count of items in the enumeration of available WIA devices", FailureLine::kErrorIs,
    FailureLine::kApplicationMisbehaves};
constexpr FailureLine kNextFailed{"Failed to retrieve the next item from an enumeration of available WIA devices",
                                  FailureLine::kErrorIs, FailureLine::kApplicationMisbehaves};
// Has no counterpart beside the WIA 2 handlers, whose table lists Reset as not carried out.
constexpr FailureLine kResetFailed{
    "Failed to reset the enumerator to the beginning of the collection of available WIA devices",
    FailureLine::kErrorIs, FailureLine::kApplicationMisbehaves};
constexpr QueryInterfaceForm kQueryInterface{rCOMMethods::QorEnumWiaItem_QueryInterface, "enumerating each item",
                                             true, QueryInterfaceForm::kTraceAndLine};

COMMethodResult GetCount(IStream* object, ParamList params, ULONG) {
  return EnumeratorGetCount<IEnumWiaItem>(HandlerCall("QorEnumWiaItem::GetCount", object, params),
                                          rCOMMethods::QorEnumWiaItem_GetCount, kGetCountFailed);
}

COMMethodResult Next(IStream* object, ParamList params, ULONG) {
  // The template pair has to match: IEnumWiaItem::Next yields IWiaItem pointers, while the WIA 2
  // enumerator yields IWiaItem2. The method id and the failure line must change with them, since
  // the shared course knows this enumerator only through its arguments.
  return EnumeratorNextObject<IEnumWiaItem, IWiaItem>(HandlerCall("QorEnumWiaItem::Next", object, params),
                                                      rCOMMethods::QorEnumWiaItem_Next, kNextFailed);
}

COMMethodResult Reset(IStream* object, ParamList params, ULONG) {
  return EnumeratorReset<IEnumWiaItem>(HandlerCall("QorEnumWiaItem::Reset", object, params),
                                       rCOMMethods::QorEnumWiaItem_Reset, kResetFailed);
}

COMMethodResult QueryInterface(IStream* object, ParamList params, ULONG) {
  return QueryInterfaceCall<IEnumWiaItem>(HandlerCall("QorEnumWiaItem::QueryInterface", object, params),
                                          kQueryInterface);
}

}  // namespace

// Reads neither the object stream nor the parameters; the answer is NotCarriedOut's alone. Unlike
// the four handlers above it lies outside the unnamed namespace, so other source files can link to
// it.
COMMethodResult Clone(IStream*, ParamList, ULONG) { return NotCarriedOut("QorEnumWiaItem::Clone"); }
COMMethodResult Skip(IStream*, ParamList, ULONG) { return NotCarriedOut("QorEnumWiaItem::Skip"); }

// This table is the way to the four handlers above from other source files, since their names are
// local to this one.
std::span<const HandlerEntry> Entries() {
  // Static storage is what keeps the returned span valid: it holds only a pointer and a length,
  // and an automatic array would be gone when the function returns.
  static constexpr HandlerEntry kEntries[] = {
      CarriedOut(rCOMMethods::QorEnumWiaItem_Reset, "QorEnumWiaItem::Reset", &Reset),
      CarriedOut(rCOMMethods::QorEnumWiaItem_QueryInterface, "QorEnumWiaItem::QueryInterface", &QueryInterface),
      CarriedOut(rCOMMethods::QorEnumWiaItem_Next, "QorEnumWiaItem::Next", &Next),
      CarriedOut(rCOMMethods::QorEnumWiaItem_GetCount, "QorEnumWiaItem::GetCount", &GetCount),
  };
  return kEntries;
}

}  // namespace dromel::QorEnumWiaItem
