// Plays the part of the driver's executor of remoted calls: callbacks
// registered once per process through the exported C API (two create
// callbacks, one destroy and one dispatch callback) record every request of
// the host and answer it through the C API's reply functions, on the request
// worker that called them, as a test chooses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Engine.h"
#include "support/DriverApi.h"

namespace protocolengine {

struct CallbackCall {
  char callback = 0;  // 'A' and 'B' the two create callbacks, 'D' destroy, 'X' dispatch
  std::uint32_t sequence = 0;
  GUID clsid{};
  GUID iid{};
  std::uint32_t objectId = 0;
  std::uint32_t method = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t tag = 0;
  std::thread::id thread;
};

// What the answering callback (B for a create) replies; nullopt sends nothing.
struct LocalAnswer {
  std::uint32_t status = 0;
  std::uint32_t objectId = 0;      // create
  std::vector<std::uint8_t> data;  // dispatch
};
using LocalAnswerFn = std::function<std::optional<LocalAnswer>(const CallbackCall&)>;

class CallbackHost {
 public:
  static CallbackHost& Instance() {
    static CallbackHost host;  // never destroyed before the driver's workers stop calling
    return host;
  }

  // Finds the C API in the engine's driver and, the first time, registers the
  // four callbacks (before any packet arrives, as the driver expects).
  const DriverApi& Attach(testbed::Engine& engine) {
    std::call_once(registered_, [&] {
      api_ = DriverApi::Resolve(engine.DriverModule());
      Check(api_.AddCOMCreateCallback(this, &CreateA, 0));
      Check(api_.AddCOMCreateCallback(this, &CreateB, 0));
      Check(api_.AddCOMDestroyCallback(this, &Destroy, 0));
      Check(api_.AddCOMDispatchCallback(this, &Dispatch, 0));
    });
    return api_;
  }
  const DriverApi& Api() const { return api_; }

  // Without an answer function every request is answered with status 0, object id 0 and no bytes.
  void SetAnswer(LocalAnswerFn answer) {
    std::lock_guard guard(lock_);
    answer_ = std::move(answer);
  }
  void Reset() {
    std::lock_guard guard(lock_);
    answer_ = nullptr;
    calls_.clear();
  }
  std::vector<CallbackCall> Calls() const {
    std::lock_guard guard(lock_);
    return calls_;
  }
  bool WaitForCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return calls_.size() >= count; });
  }

 private:
  CallbackHost() = default;

  static void Check(std::uint32_t status) {
    if (status != 0) throw std::runtime_error("registering a callback answered " + std::to_string(status));
  }

  // Records the call; answers it when `answers` is set.
  void OnCall(CallbackCall call, bool answers) {
    call.thread = std::this_thread::get_id();
    LocalAnswerFn answer;
    {
      std::lock_guard guard(lock_);
      calls_.push_back(call);
      answer = answer_;
    }
    changed_.notify_all();
    if (!answers) return;
    const std::optional<LocalAnswer> reply = answer ? answer(call) : LocalAnswer{};
    if (!reply) return;
    switch (call.callback) {
      case 'B':
        api_.COMCreateReply(call.sequence, reply->status, reply->objectId, call.tag);
        break;
      case 'D':
        api_.COMDestroyReply(call.sequence, reply->status, call.tag);
        break;
      default:
        api_.COMDispatchReply(call.sequence, reply->status, reply->data.data(),
                              static_cast<std::uint32_t>(reply->data.size()), call.tag);
        break;
    }
  }

  static void Create(void* context, char which, std::uint32_t seq, const GUID* clsid, const GUID* iid,
                     std::uint32_t tag) {
    CallbackCall c;
    c.callback = which;
    c.sequence = seq;
    c.clsid = *clsid;
    c.iid = *iid;
    c.tag = tag;
    static_cast<CallbackHost*>(context)->OnCall(std::move(c), which == 'B');
  }
  static void CreateA(void* context, std::uint32_t seq, const GUID* clsid, const GUID* iid, std::uint32_t tag) {
    Create(context, 'A', seq, clsid, iid, tag);
  }
  static void CreateB(void* context, std::uint32_t seq, const GUID* clsid, const GUID* iid, std::uint32_t tag) {
    Create(context, 'B', seq, clsid, iid, tag);
  }
  static void Destroy(void* context, std::uint32_t seq, std::uint32_t objectId, std::uint32_t tag) {
    CallbackCall c;
    c.callback = 'D';
    c.sequence = seq;
    c.objectId = objectId;
    c.tag = tag;
    static_cast<CallbackHost*>(context)->OnCall(std::move(c), true);
  }
  static void Dispatch(void* context, std::uint32_t seq, std::uint32_t objectId, std::uint32_t method,
                       const std::uint8_t* data, std::uint32_t size, std::uint32_t tag) {
    CallbackCall c;
    c.callback = 'X';
    c.sequence = seq;
    c.objectId = objectId;
    c.method = method;
    if (size) c.data.assign(data, data + size);
    c.tag = tag;
    static_cast<CallbackHost*>(context)->OnCall(std::move(c), true);
  }

  std::once_flag registered_;
  DriverApi api_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  LocalAnswerFn answer_;
  std::vector<CallbackCall> calls_;
};

}  // namespace protocolengine
