// The handlers of the enumerator of device information property storages.
#include "handlers/EnumeratorCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorEnumWIA_DEV_INFO {
namespace {

constexpr FailureLine kGetCountFailed{"Failed to retrieve the count of available WIA devices", FailureLine::kErrorIs,
                                      FailureLine::kApplicationMisbehaves};
constexpr FailureLine kNextFailed{"Failed to retrieve the next item of available WIA devices", FailureLine::kErrorIs,
                                  FailureLine::kApplicationMisbehaves};
constexpr FailureLine kResetFailed{"Failed to reset the enumeration to the beginning to retrieve available WIA devices",
                                   FailureLine::kErrorIs, FailureLine::kApplicationMisbehaves};

// Replies [method, count]; a failure answers the HRESULT alone.
COMMethodResult GetCount(IStream* object, ParamList params, ULONG) {
  return EnumeratorGetCount<IEnumWIA_DEV_INFO>(HandlerCall("QorEnumWIA_DEV_INFO::GetCount", object, params),
                                               rCOMMethods::QorEnumWIA_DEV_INFO_GetCount, kGetCountFailed);
}

// The second template argument picks the interface identifier under which the device's storage is
// marshalled. The reply is [method, fetched, object id]: a celt of 10 still brings one device, and
// at the end S_FALSE goes back with an object id of 0.
COMMethodResult Next(IStream* object, ParamList params, ULONG) {
  return EnumeratorNextObject<IEnumWIA_DEV_INFO, IWiaPropertyStorage>(
      HandlerCall("QorEnumWIA_DEV_INFO::Next", object, params), rCOMMethods::QorEnumWIA_DEV_INFO_Next, kNextFailed);
}

// Passing the method value makes a successful reply carry it; an empty optional would answer
// without bytes.
COMMethodResult Reset(IStream* object, ParamList params, ULONG) {
  return EnumeratorReset<IEnumWIA_DEV_INFO>(HandlerCall("QorEnumWIA_DEV_INFO::Reset", object, params),
                                            rCOMMethods::QorEnumWIA_DEV_INFO_Reset, kResetFailed);
}

}  // namespace

// A carried-out handler traces the name given to its own HandlerCall, not the one in this table,
// so a renamed entry has to be changed in both places.
std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorEnumWIA_DEV_INFO_Clone, "QorEnumWIA_DEV_INFO::Clone"),
      CarriedOut(rCOMMethods::QorEnumWIA_DEV_INFO_GetCount, "QorEnumWIA_DEV_INFO::GetCount", &GetCount),
      CarriedOut(rCOMMethods::QorEnumWIA_DEV_INFO_Next, "QorEnumWIA_DEV_INFO::Next", &Next),
      CarriedOut(rCOMMethods::QorEnumWIA_DEV_INFO_Reset, "QorEnumWIA_DEV_INFO::Reset", &Reset),
      NotCarriedOutEntry(rCOMMethods::QorEnumWIA_DEV_INFO_Skip, "QorEnumWIA_DEV_INFO::Skip"),
  };
  return kEntries;
}

}  // namespace dromel::QorEnumWIA_DEV_INFO
