#include "protocol/WIACommandDispatcher.h"

#include <algorithm>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"
#include "common/ModulePin.h"
#include "protocol/CommandNames.h"
#include "protocol/CommandRoutingTable.h"
#include "protocol/CommandValidation.h"

namespace dromel {
namespace {

// Routing reads the code (byte 0) and the sequence number (u32 at byte 1).
constexpr USHORT kRoutingFieldsLength = 5;

ULONG ReadSequence(const BYTE* data, USHORT size) {
  if (size < kRoutingFieldsLength) {
    throw std::out_of_range("packet of " + std::to_string(size) + " byte(s) is shorter than the " +
                            std::to_string(kRoutingFieldsLength) + " bytes that routing reads");
  }
  return static_cast<ULONG>(data[1]) | static_cast<ULONG>(data[2]) << 8 | static_cast<ULONG>(data[3]) << 16 |
         static_cast<ULONG>(data[4]) << 24;
}

// The requests that have a reply kind of their own; bind messages have none.
constexpr bool AnswersWhenDropped(BYTE code) {
  return code == _WIA_COMCREATE::kCode || code == _WIA_COMDESTROY::kCode || code == _WIA_COMDISPATCHBEGIN::kCode;
}

void TraceApartment(HRESULT hr) {
  if (hr == S_OK)
    TRACE_INFO("worker entered a single-threaded apartment");
  else if (hr == S_FALSE)
    TRACE_INFO("worker's thread was already in a single-threaded apartment");
  else if (hr == RPC_E_CHANGED_MODE)
    TRACE_ERROR("worker's thread is in a multithreaded apartment already");
  else
    TRACE_ERROR("worker could not enter an apartment: 0x%08X", static_cast<ULONG>(hr));
}

void LogWorkerFailure(const char* what) {
  WriteAlwaysOnLog(kLogFailure,
                   "%s: processing cmd from virtual channel failed, exception caught: %s. WIA scanning application "
                   "might behave unexpectedly.",
                   kTagTorveWia, what);
}

void LogRoutingFailure(BYTE code, ULONG sequence, const char* what) {
  WriteAlwaysOnLog(kLogFailure,
                   "%s: failed to process command from virtual channel, command is: %s, seq number is %d, exception "
                   "caught: %s. WIA scanning application might behave unexpectedly.",
                   kTagTorveWia, GetCommandName(code), static_cast<int>(sequence), what);
}

}  // namespace

WIACommandDispatcher::WIACommandDispatcher()
    : queues_{CommandQueue(kQueueCapacity), CommandQueue(kQueueCapacity), CommandQueue(kQueueCapacity)} {
  PinThisModule();
  try {
    for (std::size_t i = 0; i < kQueueCount; ++i) workers_[i] = std::thread([this, i] { ProcessCommands(i); });
    ForEachCommandType([this]<class T>() {
      if constexpr (T::kCarriesChunk)
        validators_.emplace(T::kCode, &ValidateDataCommand<T>);
      else
        validators_.emplace(T::kCode, &ValidateCommand<T>);
    });
    ForEachCommandType([this]<class T>() {
      handlers_.emplace(T::kCode, [this](ITORVEVirtualChannel* channel, const BYTE* data, USHORT size, ULONG tag) {
        NotifyListeners<T>(channel, data, size, tag);
      });
    });
  } catch (...) {
    StopWorkers();
    throw;
  }
}

WIACommandDispatcher::~WIACommandDispatcher() { StopWorkers(); }

void WIACommandDispatcher::StopWorkers() {
  for (std::size_t i = 0; i < kQueueCount; ++i) {
    if (!workers_[i].joinable()) continue;
    queues_[i].Push(QueuedCommand::StopSentinel());
    workers_[i].join();
  }
}

void WIACommandDispatcher::AddListener(IWIACommandDispatcherListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void WIACommandDispatcher::ResetDispatchState() {
  std::vector<ULONG> abandoned;
  {
    std::lock_guard guard(routing_);
    for (std::size_t index : {kRequestQueue0, kRequestQueue1}) {
      queues_[index].SetBusy(false);
      if (openDispatch_[index]) abandoned.push_back(*std::exchange(openDispatch_[index], std::nullopt));
    }
  }
  // Outside the lock: the listeners take locks of their own.
  for (ULONG sequence : abandoned) AbandonDispatch(sequence);
  TRACE_INFO("request queues left their dispatches");
}

void WIACommandDispatcher::Settle() {
  // Only the engine thread queues, so once each worker has reached its
  // marker nothing is left anywhere.
  std::array<Semaphore, kQueueCount> settled{Semaphore(0), Semaphore(0), Semaphore(0)};
  for (std::size_t i = 0; i < kQueueCount; ++i) {
    QueuedCommand marker;
    marker.settled = &settled[i];
    queues_[i].Push(std::move(marker));
  }
  for (Semaphore& s : settled) s.Acquire();
  ResetDispatchState();
  std::lock_guard guard(routing_);
  held_.fill(false);
  for (CommandQueue& queue : queues_) queue.SetSequence(0);
}

WIACommandDispatcher::CommandQueue* WIACommandDispatcher::CurrentRequestQueue() {
  for (std::size_t index : {kRequestQueue0, kRequestQueue1})
    if (workers_[index].get_id() == std::this_thread::get_id()) return &queues_[index];
  return nullptr;
}

// A hold is kept apart from the queue's busy mark: a BEGIN routed to the
// queue before or during the hold marks it busy for its own dispatch, and
// the hold's end must not take that mark away (the dispatch's later chunks
// would find no queue).
void WIACommandDispatcher::HoldCurrentQueue() {
  std::lock_guard guard(routing_);
  if (CommandQueue* queue = CurrentRequestQueue()) held_[static_cast<std::size_t>(queue - queues_.data())] = true;
}

void WIACommandDispatcher::ReleaseCurrentQueue() {
  std::lock_guard guard(routing_);
  if (CommandQueue* queue = CurrentRequestQueue()) held_[static_cast<std::size_t>(queue - queues_.data())] = false;
}

const WIACommandDispatcher::CommandValidator& WIACommandDispatcher::GetCommandValidator(BYTE code) const {
  const auto found = validators_.find(code);
  if (found == validators_.end()) throw std::out_of_range("no validator for command code " + std::to_string(code));
  return found->second;
}

const WIACommandDispatcher::CommandHandler& WIACommandDispatcher::GetCommandHandler(BYTE code) const {
  const auto found = handlers_.find(code);
  if (found == handlers_.end()) throw std::out_of_range("no handler for command code " + std::to_string(code));
  return found->second;
}

template <class T>
void WIACommandDispatcher::NotifyListeners(ITORVEVirtualChannel* channel, const BYTE* data, USHORT size, ULONG tag) {
  const T command = DecodeCommand<T>(std::span<const BYTE>(data, size));
  for (IWIACommandDispatcherListener* listener : listeners_) listener->OnCommand(channel, &command, tag);
}

void WIACommandDispatcher::OnDataReceived(ITORVEVirtualChannel* channel, const BYTE* data, USHORT size, ULONG tag) {
  if (!data) size = 0;
  const BYTE code = size > 0 ? data[0] : 0;
  ULONG sequence = 0;
  try {
    sequence = ReadSequence(data, size);
    QueuedCommand command{channel, std::vector<BYTE>(data, data + size), tag};
    CommandQueue* queue = ChooseQueue(code, sequence);
    if (!queue) {
      TRACE_INFO("command %u, sequence %u dropped: no request queue can take it", code, sequence);
      WriteAlwaysOnLog(kLogWarning,
                       "%s: Could not process the command because all the processing queues are busy, please try to "
                       "resend the command again after a while. command is: %s, seq number is %d",
                       kTagTorveWia, GetCommandName(code), static_cast<int>(sequence));
      // A request with a reply of its own is answered from the reply
      // queue, whose worker never waits inside a call; a dispatch once, at
      // its BEGIN (its chunks and END find no queue and are dropped here).
      if (AnswersWhenDropped(code)) {
        command.dropped = true;
        queues_[kReplyQueue].Push(std::move(command));
      }
      return;
    }
    TRACE_INFO("command %u, sequence %u routed to queue %u", code, sequence,
               static_cast<ULONG>(queue - queues_.data()));
    queue->Push(std::move(command));
  } catch (const std::exception& e) {
    TRACE_ERROR("command %u, sequence %u not routed: %s", code, sequence, e.what());
    LogRoutingFailure(code, sequence, e.what());
  } catch (...) {
    LogRoutingFailure(code, sequence, "unknown exception");
  }
}

WIACommandDispatcher::CommandQueue* WIACommandDispatcher::ChooseQueue(BYTE code, ULONG sequence) {
  const auto candidates = CommandRoutingTable(code);
  const bool opensDispatch = code == _WIA_COMDISPATCHBEGIN::kCode;
  std::lock_guard guard(routing_);
  for (std::size_t index : candidates) {
    CommandQueue& queue = queues_[index];
    if (queue.GetSequence() != sequence) continue;
    if (opensDispatch) queue.SetBusy(true);
    return &queue;
  }
  // The rest of a dispatch goes only where its BEGIN went: on another queue
  // it could be handled before the BEGIN or beside it. Its BEGIN was dropped,
  // or the queue has moved on to another exchange since.
  if (code == _WIA_COMDISPATCHDATA::kCode || code == _WIA_COMDISPATCHEND::kCode) return nullptr;
  for (std::size_t index : candidates) {
    CommandQueue& queue = queues_[index];
    if (queue.IsBusy() || held_[index]) continue;
    queue.SetSequence(sequence);
    if (opensDispatch) queue.SetBusy(true);
    return &queue;
  }
  return nullptr;
}

void WIACommandDispatcher::OpenDispatch(std::size_t index, ULONG sequence) {
  std::optional<ULONG> older;
  {
    std::lock_guard guard(routing_);
    older = std::exchange(openDispatch_[index], sequence);
  }
  if (older && *older != sequence) AbandonDispatch(*older);
}

bool WIACommandDispatcher::CloseDispatch(std::size_t index, ULONG sequence) {
  std::lock_guard guard(routing_);
  if (openDispatch_[index] != sequence) return false;
  openDispatch_[index].reset();
  return true;
}

// Raises nothing: it runs where the worker has already caught what the
// command's handling raised, and on the threads that reset.
void WIACommandDispatcher::AbandonDispatch(ULONG sequence) {
  TRACE_INFO("dispatch of sequence %u abandoned", sequence);
  for (IWIACommandDispatcherListener* listener : listeners_) {
    try {
      listener->OnDispatchAbandoned(sequence);
    } catch (const std::exception& e) {
      LogWorkerFailure(e.what());
    } catch (...) {
      LogWorkerFailure("unknown exception");
    }
  }
}

void WIACommandDispatcher::LeaveDispatch(std::size_t index, ULONG sequence) {
  std::lock_guard guard(routing_);
  // After a reset the queue may have taken on a newer dispatch, which an
  // older exchange's END must not end.
  if (queues_[index].GetSequence() != sequence) return;
  queues_[index].SetBusy(false);
  TRACE_INFO("queue %u left the dispatch of sequence %u", static_cast<ULONG>(index), sequence);
}

void WIACommandDispatcher::ProcessCommands(std::size_t index) {
  const HRESULT apartment = CoInitialize(nullptr);
  TraceApartment(apartment);
  CommandQueue& queue = queues_[index];
  QueuedCommand command;
  for (;;) {
    queue.Pop(command);
    if (command.IsStopSentinel()) break;
    if (command.settled) {
      command.settled->Release();
      continue;
    }
    HandleCommand(index, command);
  }
  if (SUCCEEDED(apartment)) CoUninitialize();
}

void WIACommandDispatcher::HandleCommand(std::size_t index, const QueuedCommand& command) {
  const BYTE* data = command.packet.data();
  const auto size = static_cast<USHORT>(command.packet.size());
  if (size < kRoutingFieldsLength) return;  // routing queues none such
  const BYTE code = data[0];
  const ULONG sequence = ReadSequence(data, size);
  if (command.dropped) return AnswerDropped(command, code, sequence);
  bool accepted = false;
  bool handled = false;
  try {
    GetCommandValidator(code)(data, size);
    accepted = true;
    GetCommandHandler(code)(command.channel, data, size, command.tag);
    handled = true;
  } catch (const std::exception& e) {
    TRACE_ERROR("command %u, sequence %u dropped by queue %u: %s", code, sequence, static_cast<ULONG>(index), e.what());
    LogWorkerFailure(e.what());
  } catch (...) {
    LogWorkerFailure("unknown exception");
  }
  // Marked once handled (or raised on the way), not before: a reset that
  // comes between the listeners' collecting and the mark then leaves the
  // mark, so the collection is still abandoned later, never forgotten.
  if (code == _WIA_COMDISPATCHBEGIN::kCode && accepted) OpenDispatch(index, sequence);
  // A dispatch that lost a chunk can never be carried out whole: what was
  // collected goes at once, and its remaining packets find nothing. The
  // queue stays inside the dispatch until its END.
  if (code == _WIA_COMDISPATCHDATA::kCode && !accepted && CloseDispatch(index, sequence)) AbandonDispatch(sequence);
  // An END ends its dispatch however its handling went, and a refused BEGIN
  // never opened one: otherwise a queue could stay inside a dispatch for
  // ever and every later request be dropped. An END that was not handled
  // leaves its collection behind, so that goes too.
  if (code == _WIA_COMDISPATCHEND::kCode) {
    if (CloseDispatch(index, sequence) && !handled) AbandonDispatch(sequence);
    LeaveDispatch(index, sequence);
  }
  if (code == _WIA_COMDISPATCHBEGIN::kCode && !accepted) LeaveDispatch(index, sequence);
}

// On the reply worker. A packet that fails its check gets no answer, as
// any refused packet.
void WIACommandDispatcher::AnswerDropped(const QueuedCommand& command, BYTE code, ULONG sequence) {
  try {
    GetCommandValidator(code)(command.packet.data(), static_cast<USHORT>(command.packet.size()));
    for (IWIACommandDispatcherListener* listener : listeners_)
      listener->OnRequestDropped(command.channel, code, sequence, command.tag);
  } catch (const std::exception& e) {
    TRACE_ERROR("dropped command %u, sequence %u not answered: %s", code, sequence, e.what());
    LogWorkerFailure(e.what());
  } catch (...) {
    LogWorkerFailure("unknown exception");
  }
}

}  // namespace dromel
