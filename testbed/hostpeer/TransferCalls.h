// The scanning application's calls on the data-transfer interfaces of an
// item (IWiaDataTransfer, IWiaTransfer) as the session host makes them over
// a WiaClient, and the host's answers to the driver's file-block requests.
// A transfer names the host's callback object by the id the host gave it;
// the driver's requests to it are answered by a FileBlockReceiver (104) and
// a CallbackReceiver (81, 92, 93).
// The ids these calls hand out are the caller's to destroy.
#pragma once

#include <cstdint>

#include "CallbackReceiver.h"
#include "FileBlockReceiver.h"
#include "WiaClient.h"

namespace testbed::transfers {

// The method numbers of these calls.
namespace methods {
inline constexpr std::uint8_t kIdtEnumFormatInfo = 72;
inline constexpr std::uint8_t kIdtGetBandedData = 73;
inline constexpr std::uint8_t kIdtGetData = 74;
inline constexpr std::uint8_t kCancel = 77;
inline constexpr std::uint8_t kDownload = 78;
inline constexpr std::uint8_t kEnumFormatInfo = 79;
}  // namespace methods

// IWiaDataTransfer::idtEnumWIA_FORMAT_INFO: [72, id].
ObjectAnswer IdtEnumFormatInfo(WiaClient& client, std::uint32_t dataTransferId);
// IWiaTransfer::EnumWIA_FORMAT_INFO: [79, id].
ObjectAnswer EnumFormatInfo(WiaClient& client, std::uint32_t transferId);
// IWiaTransfer::Cancel: no bytes.
CallAnswer Cancel(WiaClient& client, std::uint32_t transferId);

// The transfers, each answered with no bytes once the driver has carried it
// out. Their lists, for a test that sends one without waiting (to cancel it,
// or to close the channel under it).
wire::Bytes IdtGetBandedDataList(std::uint32_t dataTransferId, std::uint32_t callbackId,
                                 const params::DataTransferInfo& info);
wire::Bytes IdtGetDataList(std::uint32_t dataTransferId, std::uint32_t callbackId, std::uint32_t traced = 0);
wire::Bytes DownloadList(std::uint32_t transferId, std::uint32_t callbackId, std::int32_t flags = 0);
CallAnswer IdtGetBandedData(WiaClient& client, std::uint32_t dataTransferId, std::uint32_t callbackId,
                            const params::DataTransferInfo& info = {});
CallAnswer IdtGetData(WiaClient& client, std::uint32_t dataTransferId, std::uint32_t callbackId);
CallAnswer Download(WiaClient& client, std::uint32_t transferId, std::uint32_t callbackId, std::int32_t flags = 0);

// The peer's handler for request 104, answered by `receiver` (which must
// outlive the handler's use).
RequestHandler AnswerFileBlocks(FileBlockReceiver& receiver);

}  // namespace testbed::transfers
