// The host's end of the driver's own requests, as the callback proxies see
// it through the C API: the engine's write function is taken over, every
// dispatch the driver writes is reassembled, and it is answered from one
// thread of the host's (as the dispatcher's reply worker would deliver it),
// in order. A test may hold the answers back and let them go one by one.
// Every wait has a time limit, so a missing request fails instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "channel/WIAVirtualChannel.h"
#include "protocol/WIACommands.h"
#include "protocol/WIAProtocol.h"
#include "remoting/ParamList.h"

namespace callbacktest {

using namespace std::chrono_literals;
inline constexpr auto kBound = 5s;

struct Request {
  std::uint32_t objectId = 0;
  std::uint32_t method = 0;
  std::vector<std::uint8_t> bytes;
};

class FakeHost {
 public:
  FakeHost() {
    instance_ = this;
    dromel::MaxDataSize = 300;  // so that large requests come in several chunks
    dromel::EngineWriteFunction = &Write;
    // The first disconnect makes the dispatcher that it resets; from then on
    // the process's threads are only the test's and the proxies'.
    dromel::WIAProtocol::GetInstance()->OnDisconnected();
    dromel::WIAProtocol::GetInstance()->OnConnected();
    answerer_ = std::thread([this] { Answer(); });
  }
  ~FakeHost() {
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    answerer_.join();
    dromel::EngineWriteFunction = &dromel::DefaultEngineWrite;
    dromel::WIAProtocol::GetInstance()->OnConnected();
    instance_ = nullptr;
  }

  // The status answered to a request; 0 unless the test chooses.
  void SetStatus(std::function<std::uint32_t(const Request&, std::size_t index)> status) {
    std::lock_guard lock(lock_);
    status_ = std::move(status);
  }
  // While held, a request is answered only when let go.
  void Hold() {
    std::lock_guard lock(lock_);
    held_ = true;
  }
  void LetGo(std::size_t count = 1) {
    {
      std::lock_guard lock(lock_);
      permits_ += count;
    }
    changed_.notify_all();
  }
  void Unhold() {
    {
      std::lock_guard lock(lock_);
      held_ = false;
    }
    changed_.notify_all();
  }

  // Forgets the requests so far (their answers must have gone out).
  void Forget() {
    std::lock_guard lock(lock_);
    requests_.clear();
    answered_ = 0;
  }

  std::vector<Request> Requests() const {
    std::lock_guard lock(lock_);
    return requests_;
  }
  bool WaitForRequests(std::size_t count) const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kBound, [&] { return requests_.size() >= count; });
  }
  // Once the answers to that many requests have been delivered.
  bool WaitForAnswered(std::size_t count) const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kBound, [&] { return answered_ >= count; });
  }

 private:
  struct Pending {
    std::uint32_t sequence;
    std::uint32_t status;
  };

  static std::uint32_t Read32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
  }

  static ULONG Write(ULONG, USHORT, const void* data, USHORT length, void*, ULONG) {
    instance_->Take(static_cast<const std::uint8_t*>(data), length);
    return 0;
  }

  void Take(const std::uint8_t* packet, std::size_t length) {
    if (length < dromel::kCommandHeaderLength) return;
    const std::uint32_t sequence = Read32(packet + 1);
    std::lock_guard lock(lock_);
    switch (packet[0]) {
      case dromel::_WIA_COMDISPATCHBEGIN::kCode: {
        Request& request = building_[sequence];
        request.objectId = Read32(packet + 7);
        request.method = Read32(packet + 11);
        break;
      }
      case dromel::_WIA_COMDISPATCHDATA::kCode: {
        std::uint16_t chunk;
        std::memcpy(&chunk, packet + 7, 2);
        auto& bytes = building_[sequence].bytes;
        bytes.insert(bytes.end(), packet + 9, packet + 9 + chunk);
        break;
      }
      case dromel::_WIA_COMDISPATCHEND::kCode: {
        Request request = std::move(building_[sequence]);
        building_.erase(sequence);
        const std::uint32_t status = status_ ? status_(request, requests_.size()) : 0;
        requests_.push_back(std::move(request));
        pending_.push_back({sequence, status});
        changed_.notify_all();
        break;
      }
      default:
        break;
    }
  }

  void Answer() {
    std::unique_lock lock(lock_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || (!pending_.empty() && (!held_ || permits_ > 0)); });
      if (stopping_) return;
      const Pending next = pending_.front();
      pending_.pop_front();
      if (held_) --permits_;
      lock.unlock();
      Deliver(next);
      lock.lock();
      ++answered_;
      changed_.notify_all();
    }
  }

  static void Deliver(const Pending& answer) {
    dromel::WIAProtocol& protocol = *dromel::WIAProtocol::GetInstance();
    dromel::_WIA_COMDISPATCHREPLYBEGIN begin;
    begin.header.sequence = answer.sequence;
    begin.status = answer.status;
    begin.dataLength = 0;
    protocol.OnCommand(nullptr, &begin, 0);
    dromel::_WIA_COMDISPATCHREPLYEND end;
    end.header.sequence = answer.sequence;
    protocol.OnCommand(nullptr, &end, 0);
  }

  static inline FakeHost* instance_ = nullptr;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::map<std::uint32_t, Request> building_;
  std::vector<Request> requests_;
  std::deque<Pending> pending_;
  std::function<std::uint32_t(const Request&, std::size_t)> status_;
  bool held_ = false;
  std::size_t permits_ = 0;
  std::size_t answered_ = 0;
  bool stopping_ = false;
  std::thread answerer_;  // last: starts once everything above exists
};

// The parameters of a captured request, decoded by the driver's own reader.
inline dromel::ParamList Decode(const Request& request) { return dromel::DeserializeParams(request.bytes); }

// The data array that closes requests 81 and 93.
inline std::vector<std::uint8_t> DataOf(const Request& request) {
  const dromel::ParamList params = Decode(request);
  return dromel::GetParamValue<dromel::in_array<unsigned char>>(params, params.size() - 1);
}

}  // namespace callbacktest
