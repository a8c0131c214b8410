/*
 * Carries WIA calls across a virtual channel in both directions, as numbered exchanges. For a call
 * of this side, a record goes into the outgoing table, the packets are written and the calling
 * thread sleeps until an OnCommand overload fills the record from the reply and signals it. For a
 * call of the host, BEGIN opens an incoming record, DATA fills it and END passes the collected
 * bytes to the registered callbacks; create and destroy go to theirs directly. One mutex guards
 * both tables, while the shared records outlive their table entries. A disconnect fails and wakes
 * every waiter. A three-step bind handshake settles the capabilities.
 */
#include "protocol/WIAProtocol.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"
#include "common/ScopedCallTimer.h"
#include "protocol/WIACommandDispatcherFactory.h"

namespace dromel {

// Atomic, so threads can draw numbers without a lock.
std::atomic<ULONG> SequenceCounter{1};

// fetch_add returns the value before the addition, so the first call gives 1 and the next 3. After
// 0xFFFFFFFF the addition wraps to 1, which keeps the numbers odd.
ULONG NextSequence() { return SequenceCounter.fetch_add(2); }

namespace {

// Counted from the start of the packet: a chunk of n data bytes makes a packet of 9 + n bytes.
constexpr USHORT kChunkHeaderLength = 9;  // command header and the u16 chunk length
// The object id of a create that made nothing.
constexpr ULONG kRefusedObjectId = 0xFFFFFFFF;

// A GUID in its registry text form, one byte per character.
std::string GuidText(const GUID& guid) {
  // StringFromCLSID allocates the text with the COM task allocator, so it goes back through
  // CoTaskMemFree. Narrowing each character loses nothing, as a GUID's text holds just hex digits,
  // hyphens and braces.
  LPOLESTR wide = nullptr;
  if (FAILED(StringFromCLSID(guid, &wide)) || !wide) throw std::bad_alloc();
  std::string text;
  for (const OLECHAR* p = wide; *p; ++p) text.push_back(static_cast<char>(*p));
  CoTaskMemFree(wide);
  return text;
}

// Appends a chunk unless the exchange would outgrow its ceiling.
bool AppendWithinCeiling(std::vector<BYTE>& data, std::span<const BYTE> chunk) {
  // Exactly 16,777,216 bytes still fit; one more is refused. The check comes before the insert, so
  // a refused chunk leaves the data as it was.
  if (data.size() + chunk.size() > kMaxExchangeBytes) return false;
  data.insert(data.end(), chunk.begin(), chunk.end());
  return true;
}

// One single-packet command through the channel's send.
template <class T>
void WriteCommand(ITORVEVirtualChannel* channel, const T& command, ULONG tag) {
  // The tag passes through unread, here and in the other senders.
  const auto packet = EncodeCommand(command);
  channel->Write(packet.data(), static_cast<USHORT>(packet.size()), tag);
}

// The announced length is a hint: an announcement of 1,000,000 reserves 65,536 bytes, and the
// vector grows past that as chunks really arrive. The sender's number alone can therefore not
// cause a large allocation.
std::shared_ptr<std::vector<BYTE>> ReservedVector(ULONG announced) {
  auto data = std::make_shared<std::vector<BYTE>>();
  data->reserve(std::min<size_t>(announced, kMaxReservedBytes));
  return data;
}

void LeaveDispatchesOfTheDispatcher() {
  WIACommandDispatcherFactory::GetInstance()->GetDispatcher()->ResetDispatchState();
}

}  // namespace

// Pending table.

bool WIAProtocol::AddCommandContext(Direction direction, ULONG sequence, Context context) {
  // The connected check must happen under the lock. OnDisconnected clears the flag before it takes
  // the same lock, so an outgoing record is either added in time to be swept and woken, or refused
  // here. Checked outside the lock, a record could slip in after the sweep and its sender would
  // wait forever. An entry already under the number is replaced, so a repeated BEGIN from the host
  // starts its collection afresh.
  std::lock_guard lock(pendingLock_);
  if (direction == Direction::Outgoing && !connected_.load()) return false;
  TableOf(direction)[sequence] = std::move(context);
  return true;
}

bool WIAProtocol::HasCommandContext(Direction direction, ULONG sequence) {
  std::lock_guard lock(pendingLock_);
  return TableOf(direction).count(sequence) != 0;
}

// Hands out a shared reference, so the record stays valid for the caller even if another thread
// removes the entry right after the lock is released. The lock covers the table, not the fields of
// the record.
WIAProtocol::Context WIAProtocol::GetCommandContext(Direction direction, ULONG sequence) {
  std::lock_guard lock(pendingLock_);
  auto& table = TableOf(direction);
  auto it = table.find(sequence);
  return it == table.end() ? nullptr : it->second;
}

// Removing a number that is not in the table does nothing, so a sender's cleanup and a disconnect
// may both try it.
void WIAProtocol::RemoveCommandContext(Direction direction, ULONG sequence) {
  std::lock_guard lock(pendingLock_);
  TableOf(direction).erase(sequence);
}

// Connection state.

void WIAProtocol::OnConnected() { connected_ = true; }

void WIAProtocol::OnDisconnected() {
  // Cleared before the sweep, so that no outgoing exchange can be added behind it; see
  // AddCommandContext.
  connected_ = false;
  {
    std::lock_guard lock(pendingLock_);
    for (auto* table : {&outgoing_, &incoming_}) {
      for (auto& [sequence, context] : *table) {
        // The flag is set before the event, so a woken waiter finds it. Incoming records have no
        // event and are just marked and dropped.
        context->failed = true;
        if (context->completion) context->completion->Set();
      }
      table->clear();
    }
  }
  // Every collection in progress is gone, so no request queue is inside a
  // dispatch any more.
  LeaveDispatchesOfTheDispatcher();
  TRACE_INFO("protocol disconnected");
}

// The callback lists have no lock of their own, so registration has to be finished before commands
// arrive. Callbacks run in the order they were added.
void WIAProtocol::AddCOMCreateCallback(COMCreateCallback callback) { createCallbacks_.push_back(std::move(callback)); }
void WIAProtocol::AddCOMDestroyCallback(COMDestroyCallback callback) {
  destroyCallbacks_.push_back(std::move(callback));
}
void WIAProtocol::AddCOMDispatchCallback(COMDispatchCallback callback) {
  dispatchCallbacks_.push_back(std::move(callback));
}

// Capabilities and the bind handshake.

void WIAProtocol::SetLocalCapabilities(const WIACapabilities& capabilities) { LocalCapabilities.Store(capabilities); }
WIACapabilities WIAProtocol::GetNegotiatedCapabilities() { return NegotiatedCapabilities.Load(); }

// Reads a list of entries, each an id byte followed by a length, low byte first: the bytes 3, 0
// mean 3. The length is counted from the id byte, so an entry with an unknown id can be stepped
// over. A list that ends before the announced count yields what was read so far, and an id listed
// twice counts once.
WIACapabilities WIAProtocol::ProcessCapabilities(const WIABindMessage& message) {
  WIACapabilities result;
  const auto entries = message.entries;
  size_t offset = 0;
  for (unsigned i = 0; i < message.count; ++i) {
    if (offset + WIACapabilityEntry::kLength > entries.size()) break;
    const BYTE id = entries[offset];
    const USHORT length = static_cast<USHORT>(entries[offset + 1] | (entries[offset + 2] << 8));
    if (id < WIACapabilities::kCount)
      result.flags[id] = 1;
    else
      TRACE_INFO("unknown capability id skipped", id);
    offset += length;
  }
  return result;
}

// Flags come out as exactly 0 or 1, whatever nonzero value marked them in the inputs.
WIACapabilities WIAProtocol::SetIntersection(const WIACapabilities& a, const WIACapabilities& b) {
  WIACapabilities result;
  for (size_t i = 0; i < WIACapabilities::kCount; ++i) result.flags[i] = (a.flags[i] && b.flags[i]) ? 1 : 0;
  return result;
}

// Writes the form that ProcessCapabilities reads, behind a leading count. With flags 0 and 2 set
// the list is the count 2, then id 0 and its length, then id 2 and its length: 7 bytes. With no
// flag set it is a single zero byte.
std::vector<BYTE> WIAProtocol::BuildWIACapResponse(const WIACapabilities& capabilities) {
  std::vector<BYTE> list{0};
  for (BYTE id = 0; id < WIACapabilities::kCount; ++id) {
    if (!capabilities.flags[id]) continue;
    list.push_back(id);
    list.push_back(static_cast<BYTE>(WIACapabilityEntry::kLength & 0xFF));
    list.push_back(static_cast<BYTE>(WIACapabilityEntry::kLength >> 8));
    ++list[0];
  }
  return list;
}

// The length field covers the header as well as the list. Each bind message draws a fresh number,
// so a response does not repeat the request's; the handshake is told apart by command codes and
// leaves no record in the tables.
void WIAProtocol::SendBind(ITORVEVirtualChannel* channel, BYTE code, const BYTE* list, USHORT length) {
  const auto total = static_cast<USHORT>(kCommandHeaderLength + length);
  std::vector<BYTE> packet;
  packet.reserve(total);
  WireWriter writer(packet);
  writer(code);
  writer(NextSequence());
  writer(total);
  packet.insert(packet.end(), list, list + length);
  channel->SendWithRetry(packet.data(), total);
}

void WIAProtocol::SendBindResponse(ITORVEVirtualChannel* channel, const BYTE* list, USHORT length) {
  SendBind(channel, _WIA_BIND_RESP::kCode, list, length);
}

void WIAProtocol::SendBindCommit(ITORVEVirtualChannel* channel, const BYTE* list, USHORT length) {
  SendBind(channel, _WIA_BIND_COM::kCode, list, length);
}

// Opens the handshake with everything this side offers. The peer's response then carries the set
// that gets stored.
void WIAProtocol::BindRequest(ITORVEVirtualChannel* channel) {
  const auto list = BuildWIACapResponse(LocalCapabilities.Load());
  SendBind(channel, _WIA_BIND_REQ::kCode, list.data(), static_cast<USHORT>(list.size()));
}

// Answers with what both sides support but stores nothing yet: the negotiated set takes effect
// when the commit arrives.
void WIAProtocol::OnCommand(ITORVEVirtualChannel* channel, const _WIA_BIND_REQ* command, ULONG) {
  const auto answer = SetIntersection(LocalCapabilities.Load(), ProcessCapabilities(*command));
  const auto list = BuildWIACapResponse(answer);
  SendBindResponse(channel, list.data(), static_cast<USHORT>(list.size()));
}

void WIAProtocol::OnCommand(ITORVEVirtualChannel* channel, const _WIA_BIND_RESP* command, ULONG) {
  // Stored before the commit goes out, so the set is in place by the time the peer can react to
  // it.
  NegotiatedCapabilities.Store(ProcessCapabilities(*command));
  // The commit repeats the response's body unchanged.
  std::vector<BYTE> body{command->count};
  body.insert(body.end(), command->entries.begin(), command->entries.end());
  SendBindCommit(channel, body.data(), static_cast<USHORT>(body.size()));
}

// The commit's list is taken as it stands, without another intersection with the local set.
void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_BIND_COM* command, ULONG) {
  NegotiatedCapabilities.Store(ProcessCapabilities(*command));
}

void WIAProtocol::OnUnknownCommand(ITORVEVirtualChannel*, const BYTE* data, USHORT size, ULONG) {
  // An empty packet is logged with code 0.
  WriteAlwaysOnLog(kLogFailure,
                   "%s: Command(code is %d) not implemented on client, returning without any action. Behavior is "
                   "undefined.",
                   kTagTorveWia, size > 0 && data ? static_cast<int>(data[0]) : 0);
}

// The host's requests.

void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_COMCREATE* command, ULONG tag) {
  WriteAlwaysOnLog(kLogInformation, "%s: Command for create WIA device manager has been received, begin to process it.",
                   kTagTorveWia);
  // No record is kept for a create or destroy request: the sequence handed to the callback is what
  // a reply must carry to be matched.
  for (const auto& registered : createCallbacks_) {
    auto callback = registered;
    callback(command->header.sequence, command->clsid, command->iid, tag);
  }
}

void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_COMDESTROY* command, ULONG tag) {
  for (const auto& registered : destroyCallbacks_) {
    auto callback = registered;
    callback(command->header.sequence, command->objectId, tag);
  }
}

// Only opens the collection; the callbacks run at END. The record has no completion event because
// nobody waits on it.
void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHBEGIN* command, ULONG) {
  auto context = std::make_shared<command_context_t>();
  context->dispatchObjectId = command->objectId;
  context->dispatchMethod = command->method;
  context->requestData = ReservedVector(command->dataLength);
  AddCommandContext(Direction::Incoming, command->header.sequence, std::move(context));
}

void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHDATA* command, ULONG) {
  const ULONG sequence = command->header.sequence;
  auto context = GetCommandContext(Direction::Incoming, sequence);
  // Data without a BEGIN, or after the exchange was dropped, is ignored.
  if (!context || !context->requestData) return;
  if (!AppendWithinCeiling(*context->requestData, command->chunk.first(command->chunkLength))) {
    // With the record gone, later DATA and the END of this number find nothing and return, so the
    // callbacks never see a truncated request.
    RemoveCommandContext(Direction::Incoming, sequence);
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Command data of seq number %u exceeds %u bytes and is dropped. WIA scanning application "
                     "might behave unexpectedly.",
                     kTagTorveWia, static_cast<unsigned>(sequence), static_cast<unsigned>(kMaxExchangeBytes));
  }
}

void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHEND* command, ULONG tag) {
  const ULONG sequence = command->header.sequence;
  auto context = GetCommandContext(Direction::Incoming, sequence);
  if (!context || !context->requestData) return;
  // The exchange ends here even when a callback raises.
  struct Remove {
    WIAProtocol* self;
    ULONG sequence;
    ~Remove() { self->RemoveCommandContext(Direction::Incoming, sequence); }
  } remove{this, sequence};
  // Holds the buffer for the duration of the loop. The callbacks get a plain pointer into it,
  // which they must copy from if they need the bytes later.
  const auto data = context->requestData;
  for (const auto& registered : dispatchCallbacks_) {
    auto callback = registered;
    callback(sequence, context->dispatchObjectId, context->dispatchMethod, data->data(),
             static_cast<ULONG>(data->size()), tag);
  }
}

void WIAProtocol::OnRequestDropped(ITORVEVirtualChannel* channel, BYTE code, ULONG sequence, ULONG tag) {
  TRACE_INFO("command %u, sequence %u answered: no request queue was free", code, sequence);
  const auto status = static_cast<ULONG>(RPC_E_SERVERCALL_RETRYLATER);
  // A dispatch is several packets but is answered for its BEGIN alone. DATA and END fall to the
  // default, so the host gets one reply per request. The refused dispatch reply has no data, so it
  // consists of BEGIN and END.
  switch (code) {
    case _WIA_COMCREATE::kCode:
      COMCreateReply(channel, sequence, status, kRefusedObjectId, tag);
      break;
    case _WIA_COMDESTROY::kCode:
      COMDestroyReply(channel, sequence, status, tag);
      break;
    case _WIA_COMDISPATCHBEGIN::kCode:
      COMDispatchReply(channel, sequence, status, nullptr, 0, tag);
      break;
    default:
      break;  // nothing else has a reply of its own
  }
}

void WIAProtocol::OnDispatchAbandoned(ULONG sequence) { RemoveCommandContext(Direction::Incoming, sequence); }

// The host's replies to this side's requests.

WIAProtocol::Context WIAProtocol::AwaitingReply(ULONG sequence, BYTE replyCode) {
  auto context = GetCommandContext(Direction::Outgoing, sequence);
  return context && context->replyCode == replyCode ? context : nullptr;
}

template <class Fill>
void WIAProtocol::Complete(ULONG sequence, BYTE replyCode, Fill&& fill) {
  auto context = AwaitingReply(sequence, replyCode);
  if (!context) return;
  // A fill that returns false leaves the exchange open and its sender waiting.
  if (!fill(*context)) return;
  // Signalled after the fill, so the sender wakes to finished fields. Removing the entry
  // afterwards is harmless, as the sender holds its own reference.
  if (context->completion) context->completion->Set();
  RemoveCommandContext(Direction::Outgoing, sequence);
}

void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_COMCREATEREPLY* command, ULONG) {
  Complete(command->header.sequence, _WIA_COMCREATEREPLY::kCode, [&](command_context_t& c) {
    c.createStatus = command->status;
    c.createObjectId = command->objectId;
    return true;
  });
}

void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_COMDESTROYREPLY* command, ULONG) {
  Complete(command->header.sequence, _WIA_COMDESTROYREPLY::kCode, [&](command_context_t& c) {
    c.destroyStatus = command->status;
    return true;
  });
}

void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHREPLYBEGIN* command, ULONG) {
  // Compared with the END code because a dispatch is registered under the reply that finishes it,
  // not the one that starts it. A second BEGIN discards the data collected so far.
  if (auto context = AwaitingReply(command->header.sequence, _WIA_COMDISPATCHREPLYEND::kCode)) {
    context->replyStatus = command->status;
    context->replyData = ReservedVector(command->dataLength);
  }
}

void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHREPLYDATA* command, ULONG) {
  const ULONG sequence = command->header.sequence;
  auto context = AwaitingReply(sequence, _WIA_COMDISPATCHREPLYEND::kCode);
  if (!context || !context->replyData) return;
  if (!AppendWithinCeiling(*context->replyData, command->chunk.first(command->chunkLength))) {
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Reply data of seq number %u exceeds %u bytes, the request fails. WIA scanning application "
                     "might behave unexpectedly.",
                     kTagTorveWia, static_cast<unsigned>(sequence), static_cast<unsigned>(kMaxExchangeBytes));
    // Set before the event, so that the woken COMDispatch sees it and throws. The failed flag
    // stays clear, as that one stands for a lost connection.
    context->oversized = true;
    if (context->completion) context->completion->Set();
    RemoveCommandContext(Direction::Outgoing, sequence);
  }
}

void WIAProtocol::OnCommand(ITORVEVirtualChannel*, const _WIA_COMDISPATCHREPLYEND* command, ULONG) {
  Complete(command->header.sequence, _WIA_COMDISPATCHREPLYEND::kCode,
           [](command_context_t& c) { return c.replyData != nullptr; });
}

// This side's requests.

template <class Send>
WIAProtocol::Context WIAProtocol::Exchange(ULONG sequence, BYTE replyCode, Send&& send) {
  auto context = std::make_shared<command_context_t>();
  context->completion.emplace(false, false);
  context->replyCode = replyCode;
  // Registered before sending, because the reply may arrive on another thread before send returns
  // and would be ignored if it found no record.
  if (!AddCommandContext(Direction::Outgoing, sequence, context)) return nullptr;
  try {
    send();
  } catch (...) {
    // Nothing will answer a request that failed to go out, so its record must not stay behind.
    RemoveCommandContext(Direction::Outgoing, sequence);
    throw;
  }
  // There is no timeout: a reply of the right kind, an oversized reply or a disconnect ends the
  // wait. The thread that delivers received commands must therefore not call this, or it would
  // wait for a reply that it alone can deliver.
  context->completion->Wait(INFINITE);
  // A reply that came in just before the connection fell is treated as lost too.
  if (context->failed.load() || !connected_.load()) return nullptr;
  return context;
}

// True means that a reply came, not that the object was made: the outcome is in status. On false,
// neither output is written.
bool WIAProtocol::COMCreate(ITORVEVirtualChannel* channel, const GUID* clsid, const GUID* iid, ULONG* status,
                            ULONG* objectId, ULONG tag) {
  ScopedCallTimer timer("%s", "WIAProtocol::COMCreate");
  // A shortcut that spares a number and the formatting. The binding check is the one under the
  // lock in AddCommandContext.
  if (!connected_.load()) return false;
  const ULONG sequence = NextSequence();
  timer.Append(" CLSID = %s, IID = %s, seq = %d", GuidText(*clsid).c_str(), GuidText(*iid).c_str(),
               static_cast<int>(sequence));
  auto context =
      Exchange(sequence, _WIA_COMCREATEREPLY::kCode, [&] { COMCreateAsync(channel, sequence, clsid, iid, tag); });
  if (!context) return false;
  *status = context->createStatus;
  *objectId = context->createObjectId;
  return true;
}

bool WIAProtocol::COMDestroy(ITORVEVirtualChannel* channel, ULONG objectId, ULONG* status, ULONG tag) {
  ScopedCallTimer timer("%s", "WIAProtocol::COMDestroy");
  if (!connected_.load()) return false;
  const ULONG sequence = NextSequence();
  timer.Append(" ID = %d, seq = %d", static_cast<int>(objectId), static_cast<int>(sequence));
  auto context =
      Exchange(sequence, _WIA_COMDESTROYREPLY::kCode, [&] { COMDestroyAsync(channel, sequence, objectId, tag); });
  if (!context) return false;
  *status = context->destroyStatus;
  return true;
}

// Ends in one of three ways: true with the host's status, false when the connection is gone, or an
// exception when sending fails, the reply is oversized or memory runs out. A reply block comes
// from malloc and belongs to the caller, who releases it with free.
bool WIAProtocol::COMDispatch(ITORVEVirtualChannel* channel, ULONG objectId, ULONG method, const BYTE* data,
                              ULONG size, ULONG* status, BYTE** reply, ULONG* replySize, ULONG tag) {
  ScopedCallTimer timer("%s ID = %d, data length = %d", "WIAProtocol::COMDispatch", static_cast<int>(objectId),
                        static_cast<int>(size));
  if (!connected_.load()) return false;
  const ULONG sequence = NextSequence();
  timer.Append(", seq = %d", static_cast<int>(sequence));
  auto context = Exchange(sequence, _WIA_COMDISPATCHREPLYEND::kCode,
                          [&] { COMDispatchAsync(channel, sequence, objectId, method, data, size, tag); });
  if (!context) {
    WriteAlwaysOnLog(kLogFailure,
                     "%s: The scanner application failed to send data back to remote side (KEP) because of "
                     "disconnection. Please check if it is connected and then try again.",
                     kTagTorveWia);
    return false;
  }
  // Logged where the reply outgrew the ceiling; a failed call of its own
  // kind, not a lost connection.
  if (context->oversized.load()) {
    throw std::length_error("the reply to seq number " + std::to_string(sequence) + " exceeds " +
                            std::to_string(kMaxExchangeBytes) + " bytes");
  }
  *status = context->replyStatus;
  const auto& bytes = *context->replyData;
  // An empty reply sets the size to 0 and leaves the reply pointer untouched, so callers must go
  // by the size.
  if (bytes.empty()) {
    *replySize = 0;
    return true;
  }
  auto* block = static_cast<BYTE*>(std::malloc(bytes.size()));
  if (!block) {
    WriteAlwaysOnLog(kLogFailure, "%s: Memory allocation failed during handling the reply data from remote side (KEP).",
                     kTagTorveWia);
    throw std::bad_alloc();
  }
  std::memcpy(block, bytes.data(), bytes.size());
  *reply = block;
  *replySize = static_cast<ULONG>(bytes.size());
  return true;
}

// Sends without registering a record. A reply is noticed only if the caller has put the sequence
// into the outgoing table first, as Exchange does for COMCreate; the same holds for the other two
// Async methods.
void WIAProtocol::COMCreateAsync(ITORVEVirtualChannel* channel, ULONG sequence, const GUID* clsid, const GUID* iid,
                                 ULONG tag) {
  _WIA_COMCREATE command;
  command.header.sequence = sequence;
  command.clsid = *clsid;
  command.iid = *iid;
  WriteCommand(channel, command, tag);
}

void WIAProtocol::COMDestroyAsync(ITORVEVirtualChannel* channel, ULONG sequence, ULONG objectId, ULONG tag) {
  _WIA_COMDESTROY command;
  command.header.sequence = sequence;
  command.objectId = objectId;
  WriteCommand(channel, command, tag);
}

void WIAProtocol::COMDispatchAsync(ITORVEVirtualChannel* channel, ULONG sequence, ULONG objectId, ULONG method,
                                   const BYTE* data, ULONG size, ULONG tag) {
  _WIA_COMDISPATCHBEGIN begin;
  begin.header.sequence = sequence;
  begin.objectId = objectId;
  begin.method = method;
  begin.dataLength = size;
  SendChunked(channel, EncodeCommand(begin), _WIA_COMDISPATCHDATA::kCode, _WIA_COMDISPATCHEND::kCode, sequence, data,
              size, tag);
}

// The sequence is the host's own, taken from its request, not one from NextSequence.
void WIAProtocol::COMCreateReply(ITORVEVirtualChannel* channel, ULONG sequence, ULONG status, ULONG objectId,
                                 ULONG tag) {
  ScopedCallTimer timer("%s status = %d, ID = %d, seq = %d", "WIAProtocol::COMCreateReply", static_cast<int>(status),
                        static_cast<int>(objectId), static_cast<int>(sequence));
  _WIA_COMCREATEREPLY command;
  command.header.sequence = sequence;
  command.status = status;
  command.objectId = objectId;
  WriteCommand(channel, command, tag);
}

void WIAProtocol::COMDestroyReply(ITORVEVirtualChannel* channel, ULONG sequence, ULONG status, ULONG tag) {
  ScopedCallTimer timer("%s status = %d, seq = %d", "WIAProtocol::COMDestroyReply", static_cast<int>(status),
                        static_cast<int>(sequence));
  _WIA_COMDESTROYREPLY command;
  command.header.sequence = sequence;
  command.status = status;
  WriteCommand(channel, command, tag);
}

// Data may be null when size is 0, since no chunk is built then.
void WIAProtocol::COMDispatchReply(ITORVEVirtualChannel* channel, ULONG sequence, ULONG status, const BYTE* data,
                                   ULONG size, ULONG tag) {
  ScopedCallTimer timer("%s status = %d, data length = %d, seq = %d", "WIAProtocol::COMDispatchReply",
                        static_cast<int>(status), static_cast<int>(size), static_cast<int>(sequence));
  _WIA_COMDISPATCHREPLYBEGIN begin;
  begin.header.sequence = sequence;
  begin.status = status;
  begin.dataLength = size;
  SendChunked(channel, EncodeCommand(begin), _WIA_COMDISPATCHREPLYDATA::kCode, _WIA_COMDISPATCHREPLYEND::kCode,
              sequence, data, size, tag);
}

// Sends BEGIN, as many DATA packets as the size needs, then END. Every packet carries the
// sequence, by which the receiving side collects them. With size 0 there are just BEGIN and END.
void WIAProtocol::SendChunked(ITORVEVirtualChannel* channel, std::vector<BYTE> begin, BYTE dataCode, BYTE endCode,
                              ULONG sequence, const BYTE* data, ULONG size, ULONG tag) {
  channel->Write(begin.data(), static_cast<USHORT>(begin.size()), tag);
  // One buffer for every chunk of the call and its END, sized at once for
  // the largest packet a chunk can need (the channel's size is read per
  // chunk, so it is not asked here).
  std::vector<BYTE> packet;
  packet.reserve(std::min<size_t>(size_t{kChunkHeaderLength} + size, 0xFFFF));
  ULONG remaining = size;
  const BYTE* position = data;
  while (remaining != 0) {
    const USHORT maximum = channel->GetMaxDataSize();  // read again for every chunk
    // At a maximum of 9 each chunk would be empty and the loop would never end; below 9 the
    // negative difference would turn into a huge unsigned count.
    if (maximum <= kChunkHeaderLength) throw std::length_error("the channel's packet size leaves no room for data");
    // With a maximum of 1600, 4000 bytes go out as chunks of 1591, 1591 and 818.
    const auto n = static_cast<USHORT>(std::min<ULONG>(remaining, maximum - kChunkHeaderLength));
    // Empties the buffer but keeps its capacity, so later chunks do not allocate again.
    packet.clear();
    WireWriter writer(packet);
    writer(dataCode);
    writer(sequence);
    // Two lengths follow each other: the whole packet, then the data alone. A full packet of 1600
    // bytes states 1600 and 1591.
    writer(static_cast<USHORT>(kChunkHeaderLength + n));
    writer(n);
    packet.insert(packet.end(), position, position + n);
    channel->Write(packet.data(), static_cast<USHORT>(packet.size()), tag);
    position += n;
    remaining -= n;
  }
  packet.clear();
  WireWriter writer(packet);
  writer(endCode);
  writer(sequence);
  // END is a bare header, so its length field is the header's own.
  writer(kCommandHeaderLength);
  channel->Write(packet.data(), static_cast<USHORT>(packet.size()), tag);
}

}  // namespace dromel
