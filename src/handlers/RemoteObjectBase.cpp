/*
 * Sends a proxy's requests to the host through the C API, one blocking call each.
 * SendQueuedRequest puts the proxy's DeliveryFailure around SendHostRequest, so the first
 * undelivered request stops the later ones.
 */
#include "handlers/RemoteObjectBase.h"

#include "api/WIAStatus.h"
#include "api/WiaApi.h"

namespace dromel {

RequestOutcome SendHostRequest(ULONG remoteId, rCOMMethods method, std::span<const std::uint8_t> request, ULONG tag) {
  std::uint32_t status = 0;
  std::uint8_t* reply = nullptr;
  std::uint32_t replySize = 0;
  const std::uint32_t result = WIA_COMDispatch(remoteId, static_cast<std::uint32_t>(method), request.data(),
                                               static_cast<std::uint32_t>(request.size()), &status, &reply,
                                               &replySize, tag);
  // Freed before result is looked at, so that neither return below can leak it.
  if (reply) WIA_FreeMemory(reply);
  if (result != kWIASuccess) {
    TRACE_ERROR("request %u to object %u could not be delivered: %s", static_cast<unsigned>(method), remoteId,
                GetStatusText(result));
    return {kRequestNotDelivered, false};
  }
  TRACE_INFO("request %u to object %u answered with 0x%08X", static_cast<unsigned>(method), remoteId, status);
  // A failure status from the host still counts as delivered: 0x80004005 gives {E_FAIL, true},
  // which Note ignores, so later requests are still sent.
  return {static_cast<HRESULT>(status), true};
}

void SendQueuedRequest(ULONG remoteId, rCOMMethods method, std::span<const std::uint8_t> request, ULONG tag,
                       DeliveryFailure& failure) noexcept {
  if (failure.IsSet()) {
    TRACE_ERROR("request %u to object %u dropped after an undelivered one", static_cast<unsigned>(method), remoteId);
    return;
  }
  failure.Note(SendHostRequest(remoteId, method, request, tag));
}

}  // namespace dromel
