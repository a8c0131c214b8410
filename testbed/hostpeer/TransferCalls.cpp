/*
 * Builds the parameter lists of the data-transfer calls and sends them through a WiaClient, which
 * waits for the reply and sends again on retry-later. Each transfer is split in two: a list
 * function writes the bytes, and a call function hands them to CallWithList. AnswerFileBlocks
 * covers the other direction, turning a receiver into the handler for the driver's own requests.
 */
#include "TransferCalls.h"

namespace testbed::transfers {
namespace {

// [method, int id]
ObjectAnswer ObjectCall(WiaClient& client, std::uint32_t objectId, std::uint8_t method) {
  ObjectAnswer answer;
  // Assigns only the base part, so objectId stays empty until the reply proves to hold one.
  static_cast<CallAnswer&>(answer) = client.Call(objectId, method);
  const auto read = params::ReadScalars(answer.data);
  // For method 72, a reply of exactly the method scalar 72 and an int 5 gives object id 5; another
  // method number or a third scalar gives none. The id does not enter the client's held ids, so
  // DestroyAll does not reach it.
  if (read && read->size() == 2 && (*read)[0].code == params::kMethod && (*read)[0].value == method &&
      (*read)[1].code == params::kInt)
    answer.objectId = (*read)[1].value;
  return answer;
}

}  // namespace

ObjectAnswer IdtEnumFormatInfo(WiaClient& client, std::uint32_t dataTransferId) {
  return ObjectCall(client, dataTransferId, methods::kIdtEnumFormatInfo);
}

ObjectAnswer EnumFormatInfo(WiaClient& client, std::uint32_t transferId) {
  return ObjectCall(client, transferId, methods::kEnumFormatInfo);
}

CallAnswer Cancel(WiaClient& client, std::uint32_t transferId) { return client.Call(transferId, methods::kCancel); }

wire::Bytes IdtGetBandedDataList(std::uint32_t dataTransferId, std::uint32_t callbackId,
                                 const params::DataTransferInfo& info) {
  // The cast keeps the id's 32 bits: 0x80000001 travels as a negative int.
  return params::Call(methods::kIdtGetBandedData, dataTransferId)
      .Int(static_cast<std::int32_t>(callbackId))
      .TransferInfo(info)
      .Bytes();
}

wire::Bytes IdtGetDataList(std::uint32_t dataTransferId, std::uint32_t callbackId, std::uint32_t traced) {
  return params::Call(methods::kIdtGetData, dataTransferId)
      .Int(static_cast<std::int32_t>(callbackId))
      .ULong(traced)
      .Bytes();
}

wire::Bytes DownloadList(std::uint32_t transferId, std::uint32_t callbackId, std::int32_t flags) {
  return params::Call(methods::kDownload, transferId).Int(static_cast<std::int32_t>(callbackId)).Long(flags).Bytes();
}

CallAnswer IdtGetBandedData(WiaClient& client, std::uint32_t dataTransferId, std::uint32_t callbackId,
                            const params::DataTransferInfo& info) {
  return client.CallWithList(dataTransferId, methods::kIdtGetBandedData,
                             IdtGetBandedDataList(dataTransferId, callbackId, info));
}

CallAnswer IdtGetData(WiaClient& client, std::uint32_t dataTransferId, std::uint32_t callbackId) {
  return client.CallWithList(dataTransferId, methods::kIdtGetData, IdtGetDataList(dataTransferId, callbackId));
}

CallAnswer Download(WiaClient& client, std::uint32_t transferId, std::uint32_t callbackId, std::int32_t flags) {
  return client.CallWithList(transferId, methods::kDownload, DownloadList(transferId, callbackId, flags));
}

RequestHandler AnswerFileBlocks(FileBlockReceiver& receiver) {
  // Captures by reference, so copies of the handler all feed the one receiver. Every request is
  // answered, with the receiver's status, object id 0 and no data.
  return [&receiver](const DriverRequest& request) -> std::optional<HostAnswer> {
    return HostAnswer{receiver.Answer(request.data), 0, {}, {}};
  };
}

}  // namespace testbed::transfers
