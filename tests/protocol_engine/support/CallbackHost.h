// Callbacks registered once per process through the exported C API that
// record every request of the host. Beside the driver's own executor they
// only observe; where no executor is registered (a unit test of the protocol
// engine) they play its part: two create callbacks, one destroy and one
// dispatch callback, which answer through the C API's reply functions on the
// thread that called them, as a test chooses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/DriverApi.h"

namespace protocolengine {

struct CallbackCall {
  char callback = 0;  // 'A' and 'B' the two create callbacks ('B' only where answering), 'D' destroy, 'X' dispatch
  std::uint32_t sequence = 0;
  GUID clsid{};
  GUID iid{};
  std::uint32_t objectId = 0;
  std::uint32_t method = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t tag = 0;
  std::thread::id thread;
};

// Whether the callbacks answer the host's requests or only watch the
// executor's answers go by.
enum class CallbackRole { Observe, Answer };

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

  // The first time, registers the callbacks through `api` (before any
  // packet arrives, as the driver expects); the role stays for the process.
  const DriverApi& Attach(const DriverApi& api, CallbackRole role) {
    std::call_once(registered_, [&] {
      api_ = api;
      role_ = role;
      Check(api_.AddCOMCreateCallback(this, &CreateA, 0));
      if (role == CallbackRole::Answer) Check(api_.AddCOMCreateCallback(this, &CreateB, 0));
      Check(api_.AddCOMDestroyCallback(this, &Destroy, 0));
      Check(api_.AddCOMDispatchCallback(this, &Dispatch, 0));
    });
    return api_;
  }
  const DriverApi& Api() const { return api_; }

  // Where answering: without an answer function every request is answered
  // with status 0, object id 0 and no bytes.
  void SetAnswer(LocalAnswerFn answer) {
    std::lock_guard guard(lock_);
    answer_ = std::move(answer);
  }
  // Runs on the worker for every call once it is recorded, before any
  // answer (a test holds a worker inside its dispatch with it).
  void SetHook(std::function<void(const CallbackCall&)> hook) {
    std::lock_guard guard(lock_);
    hook_ = std::move(hook);
  }
  void Reset() {
    std::lock_guard guard(lock_);
    answer_ = nullptr;
    hook_ = nullptr;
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

  // Records the call; answers it when `answers` is set and the role is to answer.
  void OnCall(CallbackCall call, bool answers) {
    answers = answers && role_ == CallbackRole::Answer;
    call.thread = std::this_thread::get_id();
    LocalAnswerFn answer;
    std::function<void(const CallbackCall&)> hook;
    {
      std::lock_guard guard(lock_);
      calls_.push_back(call);
      answer = answer_;
      hook = hook_;
    }
    changed_.notify_all();
    if (hook) hook(call);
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
  CallbackRole role_ = CallbackRole::Observe;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  LocalAnswerFn answer_;
  std::function<void(const CallbackCall&)> hook_;
  std::vector<CallbackCall> calls_;
};

}  // namespace protocolengine
