// Arbitrary packets through validation into the protocol engine: bind lists
// with any counts and lengths, interleaved exchanges, data without a begin,
// ends twice, replies for numbers never used. Each input is a series of
// records: a length byte, then that many packet bytes; a length of 0 is a
// disconnect followed by a reconnect.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "protocol/CommandValidation.h"
#include "protocol/WIAProtocol.h"
#include "protocol_engine/support/RecordingChannel.h"

using namespace dromel;

namespace {

WIAProtocol& Protocol() {
  static WIAProtocol* protocol = [] {
    WIAProtocol* p = WIAProtocol::GetInstance();
    WIACapabilities all;
    all.flags.fill(1);
    p->SetLocalCapabilities(all);
    // Every host dispatch is answered with its own bytes, cut into chunks.
    p->AddCOMDispatchCallback([p](ULONG sequence, ULONG, ULONG, const BYTE* data, ULONG size, ULONG tag) {
      static protocolengine::RecordingChannel sink;
      sink.SetMaxDataSizes({20, 100, 10});
      p->COMDispatchReply(&sink, sequence, 0, data, size, tag);
      sink.TakeSent();
    });
    p->AddCOMCreateCallback([](ULONG, GUID, GUID, ULONG) {});
    p->AddCOMDestroyCallback([](ULONG, ULONG, ULONG) {});
    return p;
  }();
  return *protocol;
}

template <class T>
void Deliver(protocolengine::RecordingChannel& channel, std::span<const BYTE> packet) {
  const auto size = static_cast<USHORT>(packet.size());
  if constexpr (T::kCarriesChunk)
    ValidateDataCommand<T>(packet.data(), size);
  else
    ValidateCommand<T>(packet.data(), size);
  const T command = DecodeCommand<T>(packet);
  Protocol().OnCommand(&channel, &command, 0);
}

void Handle(protocolengine::RecordingChannel& channel, std::span<const BYTE> packet) {
  switch (packet.empty() ? 0 : packet[0]) {
    case 1: return Deliver<_WIA_BIND_REQ>(channel, packet);
    case 2: return Deliver<_WIA_BIND_RESP>(channel, packet);
    case 3: return Deliver<_WIA_BIND_COM>(channel, packet);
    case 4: return Deliver<_WIA_COMCREATE>(channel, packet);
    case 5: return Deliver<_WIA_COMCREATEREPLY>(channel, packet);
    case 6: return Deliver<_WIA_COMDESTROY>(channel, packet);
    case 7: return Deliver<_WIA_COMDESTROYREPLY>(channel, packet);
    case 8: return Deliver<_WIA_COMDISPATCHBEGIN>(channel, packet);
    case 9: return Deliver<_WIA_COMDISPATCHDATA>(channel, packet);
    case 10: return Deliver<_WIA_COMDISPATCHEND>(channel, packet);
    case 11: return Deliver<_WIA_COMDISPATCHREPLYBEGIN>(channel, packet);
    case 12: return Deliver<_WIA_COMDISPATCHREPLYDATA>(channel, packet);
    case 13: return Deliver<_WIA_COMDISPATCHREPLYEND>(channel, packet);
    default: return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static protocolengine::RecordingChannel channel;
  channel.SetMaxDataSizes({64});
  Protocol().OnConnected();
  std::size_t offset = 0;
  while (offset < size) {
    const std::size_t length = data[offset++];
    if (length == 0) {
      Protocol().OnDisconnected();
      Protocol().OnConnected();
      continue;
    }
    const std::size_t take = std::min(length, size - offset);
    try {
      Handle(channel, std::span<const BYTE>(data + offset, take));
    } catch (const std::logic_error&) {
      // refused by its validator, as the dispatcher's worker would drop it
    }
    offset += take;
  }
  // Nothing of this input may be left for the next one.
  Protocol().OnDisconnected();
  channel.TakeSent();
  return 0;
}
