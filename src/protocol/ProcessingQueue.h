// A bounded blocking first-in-first-out buffer from producing threads to one
// consuming worker. Elements are moved in and out; the slots are allocated
// once. Besides the buffer it carries the busy mark and the sequence number
// that the command dispatcher keeps per queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "common/Semaphore.h"

namespace dromel {

template <class T>
class ProcessingQueue {
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>,
                "push and pop raise nothing");

 public:
  explicit ProcessingQueue(std::uint32_t capacity)
      : capacity_(capacity), freeSlots_(capacity), usedSlots_(0), storage_(Allocate(capacity)) {}

  ~ProcessingQueue() {
    while (count_ != 0) {
      std::destroy_at(storage_ + readIndex_);
      readIndex_ = (readIndex_ + 1) % capacity_;
      --count_;
    }
    std::allocator<T>().deallocate(storage_, capacity_);
  }

  ProcessingQueue(const ProcessingQueue&) = delete;
  ProcessingQueue& operator=(const ProcessingQueue&) = delete;

  // Waits for a free slot.
  void Push(T&& element) {
    freeSlots_.Acquire();
    {
      std::lock_guard guard(lock_);
      std::construct_at(storage_ + writeIndex_, std::move(element));
      writeIndex_ = (writeIndex_ + 1) % capacity_;
      ++count_;
    }
    usedSlots_.Release();
  }

  // Waits for an element and moves the oldest one out.
  void Pop(T& element) {
    usedSlots_.Acquire();
    {
      std::lock_guard guard(lock_);
      T* slot = storage_ + readIndex_;
      element = std::move(*slot);
      std::destroy_at(slot);
      readIndex_ = (readIndex_ + 1) % capacity_;
      --count_;
    }
    freeSlots_.Release();
  }

  std::uint32_t GetSequence() const { return sequence_.load(); }
  void SetSequence(std::uint32_t sequence) { sequence_.store(sequence); }
  bool IsBusy() const { return busy_.load(); }
  void SetBusy(bool busy) { busy_.store(busy); }

  std::uint32_t Capacity() const { return capacity_; }
  std::uint32_t Count() const { return Locked(count_); }
  std::uint32_t WriteIndex() const { return Locked(writeIndex_); }
  std::uint32_t ReadIndex() const { return Locked(readIndex_); }

 private:
  static T* Allocate(std::uint32_t capacity) {
    if (capacity == 0) throw std::invalid_argument("a processing queue holds at least one element");
    return std::allocator<T>().allocate(capacity);
  }

  std::uint32_t Locked(const std::uint32_t& field) const {
    std::lock_guard guard(lock_);
    return field;
  }

  const std::uint32_t capacity_;
  std::uint32_t writeIndex_ = 0;
  std::uint32_t readIndex_ = 0;
  std::uint32_t count_ = 0;
  // Before the storage: a semaphore whose event cannot be made leaves
  // nothing allocated behind.
  Semaphore freeSlots_;
  Semaphore usedSlots_;
  T* storage_;  // raw slots; constructed only between a push and its pop
  mutable std::mutex lock_;
  std::atomic<bool> busy_{false};
  std::atomic<std::uint32_t> sequence_{0};
};

}  // namespace dromel
