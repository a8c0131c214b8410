// The protocol engine of the "QORWIA" channel: gives each received command
// its meaning and sends every command this side originates.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/Event.h"
#include "common/Singleton.h"
#include "protocol/IWIAProtocol.h"

namespace dromel {

// This side numbers its exchanges 1, 3, 5, ...; the counter wraps and stays odd.
extern std::atomic<ULONG> SequenceCounter;
ULONG NextSequence();

// The most data one exchange may collect. Host requests carry parameter
// lists of a few kilobytes and the host's replies to this side's callbacks
// less; the ceiling leaves ample room and keeps sizes far from wrapping the
// 32-bit lengths of the callbacks.
inline constexpr size_t kMaxExchangeBytes = 16u << 20;
// An announced length only reserves capacity, and no more than this.
inline constexpr size_t kMaxReservedBytes = 64u << 10;

class WIAProtocol final : public IWIAProtocol, private Singleton<WIAProtocol> {
 public:
  using Singleton<WIAProtocol>::GetInstance;

  // One open exchange, shared by the table and every thread working on it.
  struct command_context_t {
    // Made only for this side's requests, whose sender waits on it: the
    // host's exchanges have nobody waiting, and a kernel object for each of
    // its calls would cost every call two system-wide table changes.
    std::optional<Event> completion;
    ULONG createStatus = 0;
    ULONG createObjectId = 0;
    ULONG destroyStatus = 0;
    ULONG dispatchObjectId = 0;
    ULONG dispatchMethod = 0;
    std::shared_ptr<std::vector<BYTE>> requestData;
    ULONG replyStatus = 0;
    std::shared_ptr<std::vector<BYTE>> replyData;
    // Set when a disconnect ended the exchange, so the waiter fails even if
    // the connection is marked connected again before it looks.
    std::atomic<bool> failed{false};
    // Set when the host's reply outgrew kMaxExchangeBytes: the call fails,
    // but the connection stands.
    std::atomic<bool> oversized{false};
    // For this side's requests, the code of the reply that ends the exchange
    // (CREATEREPLY, DESTROYREPLY or REPLYEND): a reply of another kind under
    // the same number is ignored instead of ending it with fields it never set.
    BYTE replyCode = 0;
  };
  using Context = std::shared_ptr<command_context_t>;

  // The host's numbers and this side's are kept apart: a host dispatch that
  // happens to use the number of one of this side's calls must not replace it.
  enum class Direction { Outgoing, Incoming };

  void OnUnknownCommand(ITORVEVirtualChannel* channel, const BYTE* data, USHORT size, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHREPLYEND* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHREPLYDATA* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHREPLYBEGIN* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHEND* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHDATA* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHBEGIN* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDESTROYREPLY* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDESTROY* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMCREATEREPLY* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMCREATE* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_BIND_COM* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_BIND_RESP* command, ULONG tag) override;
  void OnCommand(ITORVEVirtualChannel* channel, const _WIA_BIND_REQ* command, ULONG tag) override;
  // Answers with RPC_E_SERVERCALL_RETRYLATER in the request's own reply kind.
  void OnRequestDropped(ITORVEVirtualChannel* channel, BYTE code, ULONG sequence, ULONG tag) override;
  void OnDispatchAbandoned(ULONG sequence) override;

  void OnConnected() override;
  void OnDisconnected() override;
  void AddCOMCreateCallback(COMCreateCallback callback) override;
  void AddCOMDestroyCallback(COMDestroyCallback callback) override;
  void AddCOMDispatchCallback(COMDispatchCallback callback) override;
  void SetLocalCapabilities(const WIACapabilities& capabilities) override;
  WIACapabilities GetNegotiatedCapabilities() override;
  void BindRequest(ITORVEVirtualChannel* channel) override;
  void SendBindResponse(ITORVEVirtualChannel* channel, const BYTE* list, USHORT length) override;
  void SendBindCommit(ITORVEVirtualChannel* channel, const BYTE* list, USHORT length) override;
  bool COMCreate(ITORVEVirtualChannel* channel, const GUID* clsid, const GUID* iid, ULONG* status, ULONG* objectId,
                 ULONG tag) override;
  void COMCreateAsync(ITORVEVirtualChannel* channel, ULONG sequence, const GUID* clsid, const GUID* iid,
                      ULONG tag) override;
  void COMCreateReply(ITORVEVirtualChannel* channel, ULONG sequence, ULONG status, ULONG objectId,
                      ULONG tag) override;
  bool COMDestroy(ITORVEVirtualChannel* channel, ULONG objectId, ULONG* status, ULONG tag) override;
  void COMDestroyAsync(ITORVEVirtualChannel* channel, ULONG sequence, ULONG objectId, ULONG tag) override;
  void COMDestroyReply(ITORVEVirtualChannel* channel, ULONG sequence, ULONG status, ULONG tag) override;
  bool COMDispatch(ITORVEVirtualChannel* channel, ULONG objectId, ULONG method, const BYTE* data, ULONG size,
                   ULONG* status, BYTE** reply, ULONG* replySize, ULONG tag) override;
  void COMDispatchAsync(ITORVEVirtualChannel* channel, ULONG sequence, ULONG objectId, ULONG method,
                        const BYTE* data, ULONG size, ULONG tag) override;
  void COMDispatchReply(ITORVEVirtualChannel* channel, ULONG sequence, ULONG status, const BYTE* data, ULONG size,
                        ULONG tag) override;

  bool IsConnected() const { return connected_.load(); }

  // Pending table operations; each takes the pending lock for itself.
  // Adding an outgoing exchange fails (false) once the protocol is
  // disconnected, so no caller can start waiting after the disconnect that
  // would have woken it.
  bool AddCommandContext(Direction direction, ULONG sequence, Context context);
  bool HasCommandContext(Direction direction, ULONG sequence);
  Context GetCommandContext(Direction direction, ULONG sequence);
  void RemoveCommandContext(Direction direction, ULONG sequence);

  static WIACapabilities ProcessCapabilities(const WIABindMessage& message);
  static WIACapabilities SetIntersection(const WIACapabilities& a, const WIACapabilities& b);
  static std::vector<BYTE> BuildWIACapResponse(const WIACapabilities& capabilities);

 private:
  friend class Singleton<WIAProtocol>;
  WIAProtocol() = default;
  ~WIAProtocol() = default;

  using Table = std::map<ULONG, Context>;
  Table& TableOf(Direction direction) { return direction == Direction::Outgoing ? outgoing_ : incoming_; }
  // Runs one request of this side: registers its record, sends, waits.
  template <class Send>
  Context Exchange(ULONG sequence, BYTE replyCode, Send&& send);
  // This side's exchange under that number when it awaits replies of that
  // kind, else null.
  Context AwaitingReply(ULONG sequence, BYTE replyCode);
  // Fills and ends one of this side's exchanges; a reply for a number that
  // is not pending, or pending for another kind of reply, is ignored.
  template <class Fill>
  void Complete(ULONG sequence, BYTE replyCode, Fill&& fill);
  void SendBind(ITORVEVirtualChannel* channel, BYTE code, const BYTE* list, USHORT length);
  void SendChunked(ITORVEVirtualChannel* channel, std::vector<BYTE> begin, BYTE dataCode, BYTE endCode,
                   ULONG sequence, const BYTE* data, ULONG size, ULONG tag);

  std::vector<COMCreateCallback> createCallbacks_;
  std::vector<COMDestroyCallback> destroyCallbacks_;
  std::vector<COMDispatchCallback> dispatchCallbacks_;
  Table outgoing_;
  Table incoming_;
  std::mutex pendingLock_;
  std::atomic<bool> connected_{false};
};

template <>
CriticalSection Singleton<WIAProtocol>::lock_;

}  // namespace dromel
