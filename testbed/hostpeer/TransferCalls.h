// The scanning application's calls on the data-transfer interfaces of an
// item (IWiaDataTransfer, IWiaTransfer) as the session host makes them over
// a WiaClient, and the host's answers to the driver's file-block requests.
// The ids these calls hand out are the caller's to destroy.
#pragma once

#include <cstdint>

#include "FileBlockReceiver.h"
#include "WiaClient.h"

namespace testbed::transfers {

// The method numbers of these calls.
namespace methods {
inline constexpr std::uint8_t kIdtEnumFormatInfo = 72;
inline constexpr std::uint8_t kCancel = 77;
inline constexpr std::uint8_t kEnumFormatInfo = 79;
}  // namespace methods

// IWiaDataTransfer::idtEnumWIA_FORMAT_INFO: [72, id].
ObjectAnswer IdtEnumFormatInfo(WiaClient& client, std::uint32_t dataTransferId);
// IWiaTransfer::EnumWIA_FORMAT_INFO: [79, id].
ObjectAnswer EnumFormatInfo(WiaClient& client, std::uint32_t transferId);
// IWiaTransfer::Cancel: no bytes.
CallAnswer Cancel(WiaClient& client, std::uint32_t transferId);

// The peer's handler for request 104, answered by `receiver` (which must
// outlive the handler's use).
RequestHandler AnswerFileBlocks(FileBlockReceiver& receiver);

}  // namespace testbed::transfers
