#include "handlers/DialogHostThread.h"

#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/DeveloperTrace.h"
#include "common/Event.h"
#include "common/ModulePin.h"
#include "common/NeverDestroyed.h"
#include "win32.h"

namespace dromel {
namespace {

// A thread message (no window) that tells the thread to run its tasks.
constexpr UINT kRunTasks = WM_APP + 0x51;

struct Task {
  const std::function<void()>* work;
  std::exception_ptr failure;
  Event done{true, false};
};

class DialogHostThread {
 public:
  DialogHostThread() {
    PinThisModule();
    Event ready(true, false);
    thread_ = std::thread([this, &ready] {
      // The first window function gives the thread its message queue, which
      // must exist before anyone posts to it.
      MSG msg{};
      PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
      threadId_ = GetCurrentThreadId();
      ready.Set();
      Serve();
    });
    ready.Wait(INFINITE);
  }

  void Run(const std::function<void()>& work) {
    Task task{&work, nullptr};
    {
      std::lock_guard guard(lock_);
      tasks_.push_back(&task);
    }
    if (!PostThreadMessageA(threadId_, kRunTasks, 0, 0)) {
      // The task may already have been taken by an earlier wake-up; if not,
      // take it back so that nothing runs it after it is gone.
      std::lock_guard guard(lock_);
      for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (*it == &task) {
          tasks_.erase(it);
          TRACE_ERROR("dialog host thread cannot be woken: %u", GetLastError());
          throw std::runtime_error("PostThreadMessage failed!");
        }
      }
    }
    task.done.Wait(INFINITE);
    if (task.failure) std::rethrow_exception(task.failure);
  }

 private:
  void Serve() {
    for (;;) {
      MSG msg{};
      const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0 || got == -1) continue;  // the thread lives until the process ends
      if (!msg.hwnd && msg.message == kRunTasks) {
        RunTasks();
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  void RunTasks() {
    for (;;) {
      Task* task = nullptr;
      {
        std::lock_guard guard(lock_);
        if (tasks_.empty()) return;
        task = tasks_.front();
        tasks_.pop_front();
      }
      try {
        (*task->work)();
      } catch (...) {
        task->failure = std::current_exception();
      }
      task->done.Set();
    }
  }

  std::mutex lock_;
  std::deque<Task*> tasks_;
  DWORD threadId_ = 0;
  std::thread thread_;
};

}  // namespace

void RunOnDialogHostThread(const std::function<void()>& task) {
  static NeverDestroyed<DialogHostThread> host;
  host->Run(task);
}

}  // namespace dromel
