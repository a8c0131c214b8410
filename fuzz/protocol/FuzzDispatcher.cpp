// Arbitrary bytes through routing, validation and handling. The input is a
// series of packets, each a length byte and up to that many bytes; they go to
// a dispatcher of the target's own, whose workers hand what passes validation
// to a listener that checks each command against its wire layout and reads
// every byte the command refers to. A validator also sees the whole input as
// one packet, longer than any packet of the series can be: that of the kind
// the input's last byte names (modulo 16), so that each input pays for one
// refusal at most.
//
// One dispatcher serves every input, as its workers and their apartments are
// what a run costs most: after an input it settles (every queued packet
// handled, open dispatches abandoned, routing as when it was made), so no
// input sees what an earlier one left. The log lines are formatted whether
// or not anyone records them, so no session records them here: decoding them
// into records would cost more than the rest of a run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "protocol/CommandNames.h"
#include "protocol/CommandValidation.h"
#include "support/DispatcherHarness.h"

using namespace dromel;

namespace {

[[noreturn]] void Broken() { __builtin_trap(); }

class CheckingListener final : public IWIACommandDispatcherListener {
 public:
  void OnUnknownCommand(ITORVEVirtualChannel*, const BYTE*, USHORT, ULONG) override { Broken(); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHREPLYEND* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHREPLYDATA* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHREPLYBEGIN* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHEND* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHDATA* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHBEGIN* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_COMDESTROYREPLY* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_COMDESTROY* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_COMCREATEREPLY* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_COMCREATE* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_BIND_COM* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_BIND_RESP* c, ULONG) override { Check(*c); }
  void OnCommand(ITORVEVirtualChannel*, const _WIA_BIND_REQ* c, ULONG) override { Check(*c); }
  void OnRequestDropped(ITORVEVirtualChannel*, BYTE code, ULONG, ULONG) override {
    if (code != _WIA_COMCREATE::kCode && code != _WIA_COMDESTROY::kCode && code != _WIA_COMDISPATCHBEGIN::kCode)
      Broken();
  }
  void OnDispatchAbandoned(ULONG) override {}

 private:
  static void Touch(std::span<const BYTE> bytes) {
    volatile BYTE sink = 0;
    for (BYTE b : bytes) sink = static_cast<BYTE>(sink ^ b);
  }

  template <class T>
  void Check(const T& c) {
    if (c.header.code != T::kCode || c.header.totalLength < T::kLength) Broken();
    if constexpr (std::is_base_of_v<WIABindMessage, T>) {
      if (c.entries.size() != c.header.totalLength - 8u) Broken();
      // Walk the capability list by its own lengths, as its reader does,
      // inside the message only.
      std::size_t at = 0;
      for (int i = 0; i < c.count && at + WIACapabilityEntry::kLength <= c.entries.size(); ++i) {
        const USHORT length = static_cast<USHORT>(c.entries[at + 1] | c.entries[at + 2] << 8);
        if (length == 0) break;
        at += length;
      }
      Touch(c.entries);
    } else if constexpr (T::kCarriesChunk) {
      if (c.chunkLength == 0 || c.chunk.size() != c.chunkLength || c.header.totalLength != 9u + c.chunkLength)
        Broken();
      Touch(c.chunk);
    }
  }
};

void ValidateAsKindOfLastByte(const BYTE* data, USHORT size) {
  if (size == 0) return;
  const BYTE kind = data[size - 1] % 16;
  ForEachCommandType([&]<class T>() {
    if (T::kCode != kind) return;
    try {
      if constexpr (T::kCarriesChunk)
        ValidateDataCommand<T>(data, size);
      else
        ValidateCommand<T>(data, size);
      if (size < T::kLength) Broken();
      (void)DecodeCommand<T>(std::span<const BYTE>(data, size));
    } catch (const std::logic_error&) {
    }
  });
  (void)GetCommandName(data[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ValidateAsKindOfLastByte(data, static_cast<USHORT>(size > 0xFFFF ? 0xFFFF : size));

  // Never destroyed: the workers would be joined while libFuzzer exits.
  static CheckingListener& listener = *new CheckingListener;
  static protocoltest::NullChannel& channel = *new protocoltest::NullChannel;
  static protocoltest::LocalDispatcher& dispatcher = [&]() -> protocoltest::LocalDispatcher& {
    auto* made = new protocoltest::LocalDispatcher;
    made->AddListener(&listener);
    return *made;
  }();
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    ++at;
    // Each packet in an allocation of its own exact size, so that a read
    // beyond it is caught.
    std::vector<BYTE> packet(data + at, data + at + length);
    packet.shrink_to_fit();
    dispatcher.OnDataReceived(&channel, packet.empty() ? nullptr : packet.data(), static_cast<USHORT>(packet.size()),
                              static_cast<ULONG>(at));
    at += length;
  }
  dispatcher.Settle();
  return 0;
}
