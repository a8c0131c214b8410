// Between the channel and the protocol engine: copies each received packet
// into one of three queues on the engine thread and returns; one worker per
// queue validates the packet and hands the command to the listeners.
//
// Requests take the request queue that already serves their sequence number,
// else the first one that is not inside a dispatch; replies have a queue of
// their own, so a reply is handled even while both request workers wait
// inside calls that need it. A request queue is inside a dispatch from the
// routing of its DISPATCHBEGIN until its DISPATCHEND has been handled, so the
// packets of one dispatch stay on one queue and in order. A request that
// finds no request queue free is dropped; one with a reply of its own is
// handed to the listeners on the reply queue, to be answered at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/Singleton.h"
#include "protocol/IWIACommandDispatcher.h"
#include "protocol/ProcessingQueue.h"
#include "protocol/QueuedCommand.h"

namespace dromel {

class WIACommandDispatcher : public IWIACommandDispatcher, private Singleton<WIACommandDispatcher> {
 public:
  using CommandValidator = std::function<void(const BYTE* data, USHORT size)>;
  using CommandHandler = std::function<void(ITORVEVirtualChannel* channel, const BYTE* data, USHORT size, ULONG tag)>;
  using CommandQueue = ProcessingQueue<QueuedCommand>;

  static constexpr std::size_t kQueueCount = 3;
  static constexpr std::uint32_t kQueueCapacity = 16;

  using Singleton<WIACommandDispatcher>::GetInstance;

  // On the engine thread; blocks only while the chosen queue is full.
  void OnDataReceived(ITORVEVirtualChannel* channel, const BYTE* data, USHORT size, ULONG tag) override;
  void AddListener(IWIACommandDispatcherListener* listener) override;
  void ResetDispatchState() override;
  void HoldCurrentQueue() override;
  void ReleaseCurrentQueue() override;

  // Raise std::out_of_range for a code outside 1 to 13.
  const CommandValidator& GetCommandValidator(BYTE code) const;
  const CommandHandler& GetCommandHandler(BYTE code) const;

 protected:
  // The process has one instance, made by GetInstance; the constructor and
  // destructor are reachable for a local instance with its own workers.
  WIACommandDispatcher();
  // Lets each worker finish what its queue holds, then joins it.
  ~WIACommandDispatcher();

  // For a local instance that serves one run after another: returns once
  // every worker has handled what its queue held, with routing as at
  // construction (the open dispatches abandoned through the listeners).
  // Nothing may be received meanwhile.
  void Settle();

  const CommandQueue& Queue(std::size_t index) const { return queues_[index]; }
  std::thread::id WorkerId(std::size_t index) const { return workers_[index].get_id(); }

 private:
  friend class Singleton<WIACommandDispatcher>;

  template <class T>
  void NotifyListeners(ITORVEVirtualChannel* channel, const BYTE* data, USHORT size, ULONG tag);
  void ProcessCommands(std::size_t index);
  void HandleCommand(std::size_t index, const QueuedCommand& command);
  void AnswerDropped(const QueuedCommand& command, BYTE code, ULONG sequence);
  // Null when the packet must be dropped.
  CommandQueue* ChooseQueue(BYTE code, ULONG sequence);
  // Once a BEGIN that passed validation has been handled on the queue: the
  // queue's dispatch is now this one, and an older one still open there is
  // abandoned.
  void OpenDispatch(std::size_t index, ULONG sequence);
  // When the dispatch under this number can go on no longer on the queue;
  // true when it was the queue's open dispatch.
  bool CloseDispatch(std::size_t index, ULONG sequence);
  void LeaveDispatch(std::size_t index, ULONG sequence);
  void AbandonDispatch(ULONG sequence);
  void StopWorkers();
  // The request queue whose worker is the calling thread, or null.
  CommandQueue* CurrentRequestQueue();

  std::vector<IWIACommandDispatcherListener*> listeners_;
  std::map<BYTE, CommandValidator> validators_;
  std::map<BYTE, CommandHandler> handlers_;
  std::array<CommandQueue, kQueueCount> queues_;
  // Makes choosing a queue and marking it one step for every engine thread,
  // and orders the workers' leaving of a dispatch with it; never held while
  // a packet is pushed, so a full queue blocks no other routing.
  std::mutex routing_;
  // Request queues whose worker waits inside a hold; under routing_.
  std::array<bool, kQueueCount> held_{};
  // The number of the dispatch whose BEGIN each request queue has handled
  // and whose END it has not, under routing_. The listeners keep what they
  // collect for a dispatch until its END, so each dispatch that ends any
  // other way is abandoned through them: a host that keeps breaking off
  // dispatches holds no more than one collection per request queue.
  std::array<std::optional<ULONG>, kQueueCount> openDispatch_{};
  std::array<std::thread, kQueueCount> workers_;
};

template <>
CriticalSection Singleton<WIACommandDispatcher>::lock_;

}  // namespace dromel
