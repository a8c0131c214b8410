// The handlers of the enumerator of transfer formats.
#include <vector>

#include "handlers/EnumeratorCourse.h"
#include "handlers/HandlerGroups.h"
#include "protocol/WIAProtocol.h"

namespace dromel::QorEnumWIA_FORMAT_INFO {
namespace {

constexpr FailureLine kGetCountFailed{"Failed to retrieve the count of available WIA supported formats",
                                      FailureLine::kErrorIs, FailureLine::kApplicationMisbehaves};
constexpr FailureLine kNextFailed{"Failed to retrieve the next item of available WIA supported formats",
                                  FailureLine::kErrorIs, FailureLine::kApplicationMisbehaves};
constexpr FailureLine kResetFailed{"Failed to reset the enumeration of available WIA supported formats",
                                   FailureLine::kErrorIs, FailureLine::kApplicationMisbehaves, kTagWia};

// The reply holds celt records whatever WIA fills, so the host's celt sizes
// both the buffer and the reply: it may ask for no more records than one
// exchange can carry back ([89, fetched, array] around them).
constexpr std::size_t kFormatRecordBytes = 20;
constexpr std::size_t kReplyFrameBytes = 2 + 5 + 5;
constexpr unsigned long kMaxFormatsPerNext = (kMaxExchangeBytes - kReplyFrameBytes) / kFormatRecordBytes;

COMMethodResult GetCount(IStream* object, ParamList params, ULONG) {
  return EnumeratorGetCount<IEnumWIA_FORMAT_INFO>(HandlerCall("QorEnumWIA_FORMAT_INFO::GetCount", object, params),
                                                  rCOMMethods::QorEnumWIA_FORMAT_INFO_GetCount, kGetCountFailed);
}

COMMethodResult Next(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorEnumWIA_FORMAT_INFO::Next", object, params);
  call.TraceEntry();
  const unsigned long celt = call.Input<in_param<unsigned long>>(2);
  if (celt > kMaxFormatsPerNext) {
    TRACE_ERROR("more formats asked for than a reply carries", static_cast<std::uint64_t>(celt));
    return {E_INVALIDARG, {}};
  }
  ComRef<IEnumWIA_FORMAT_INFO> target;
  if (const HRESULT hr = call.Target(target); FAILED(hr)) return {hr, {}};
  // Zeroed: the records WIA does not fill go out as zeros.
  std::vector<WIA_FORMAT_INFO> formats(celt);
  ULONG fetched = 0;
  const HRESULT hr = target->Next(static_cast<ULONG>(celt), formats.data(), &fetched);
  if (FAILED(hr)) return call.Failed(hr, &kNextFailed);
  TRACE_INFO("fetched", fetched);
  return {hr, PackParams(in_param<rCOMMethods>(rCOMMethods::QorEnumWIA_FORMAT_INFO_Next),
                         in_param<unsigned long>(fetched), in_array<_WIA_FORMAT_INFO>::Borrowing(formats))
                  .bytes};
}

COMMethodResult Reset(IStream* object, ParamList params, ULONG) {
  // The method value does not go back, not even on success.
  return EnumeratorReset<IEnumWIA_FORMAT_INFO>(HandlerCall("QorEnumWIA_FORMAT_INFO::Reset", object, params),
                                               std::nullopt, kResetFailed);
}

}  // namespace

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorEnumWIA_FORMAT_INFO_Clone, "QorEnumWIA_FORMAT_INFO::Clone"),
      CarriedOut(rCOMMethods::QorEnumWIA_FORMAT_INFO_GetCount, "QorEnumWIA_FORMAT_INFO::GetCount", &GetCount),
      CarriedOut(rCOMMethods::QorEnumWIA_FORMAT_INFO_Next, "QorEnumWIA_FORMAT_INFO::Next", &Next),
      CarriedOut(rCOMMethods::QorEnumWIA_FORMAT_INFO_Reset, "QorEnumWIA_FORMAT_INFO::Reset", &Reset),
      NotCarriedOutEntry(rCOMMethods::QorEnumWIA_FORMAT_INFO_Skip, "QorEnumWIA_FORMAT_INFO::Skip"),
  };
  return kEntries;
}

}  // namespace dromel::QorEnumWIA_FORMAT_INFO
