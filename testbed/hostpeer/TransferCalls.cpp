#include "TransferCalls.h"

namespace testbed::transfers {
namespace {

// [method, int id]
ObjectAnswer ObjectCall(WiaClient& client, std::uint32_t objectId, std::uint8_t method) {
  ObjectAnswer answer;
  static_cast<CallAnswer&>(answer) = client.Call(objectId, method);
  const auto read = params::ReadScalars(answer.data);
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

RequestHandler AnswerFileBlocks(FileBlockReceiver& receiver) {
  return [&receiver](const DriverRequest& request) -> std::optional<HostAnswer> {
    return HostAnswer{receiver.Answer(request.data), 0, {}, {}};
  };
}

}  // namespace testbed::transfers
