// The dialog host windows as the handlers use them, called from threads that
// stand for the request workers (each in its own single-threaded apartment),
// read back through the Win32 queries.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/TraceCapture.h"
#include "channel/WIAVirtualChannel.h"
#include "handlers/DialogHostWindows.h"
#include "win32.h"

#if !defined(_WIN32)
#include "qor/wintest.h"
#endif

namespace {

using dromel::DialogHostWindow;
using dromel::DialogHostWindow2;

constexpr auto kBound = std::chrono::seconds(20);
constexpr const char* kViewportClass = "QorTestViewport";
constexpr const char* kWia1 = "WIAwindow";
constexpr const char* kWia2 = "WIAwindow2";
// WS_POPUP, WS_BORDER and WS_SYSMENU, and WS_CLIPSIBLINGS, which the system
// adds to every top-level window.
constexpr DWORD kStyle = 0x80880000 | 0x04000000;
constexpr DWORD kExStyle = 0x00080008;

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

bool ClassRegistered(const char* name) {
  WNDCLASSEXA info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExA(Exe(), name, &info) != 0;
}

// A thread that stands for a request worker: in its own single-threaded
// apartment, it runs what it is given one task at a time and, in between,
// waits on its queue without serving messages, as the dispatcher's workers
// do. A task that does not finish in time fails the test and ends the
// program instead of hanging it.
class Worker {
 public:
  Worker() : thread_([this] { Serve(); }) {}
  ~Worker() {
    Post([this] { stop_ = true; });
    thread_.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  template <class F>
  std::future<std::invoke_result_t<F>> Start(F f) {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(f));
    auto result = task->get_future();
    Post([task] { (*task)(); });
    return result;
  }

  template <class F>
  std::invoke_result_t<F> Run(F f) {
    auto result = Start(std::move(f));
    if (result.wait_for(kBound) != std::future_status::ready) {
      ADD_FAILURE() << "a worker hangs";
      std::abort();
    }
    return result.get();
  }

 private:
  void Post(std::function<void()> task) {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
    wake_.notify_one();
  }

  void Serve() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    while (!stop_) {
      std::function<void()> task;
      {
        std::unique_lock held(lock_);
        wake_.wait(held, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    CoUninitialize();
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;  // only the worker's own thread touches it
  std::thread thread_;
};

RECT RectOf(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The session's viewport window, on the test's thread, and nothing of the
// dialog host windows left behind by a test.
class DialogHostWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = Exe();
    wc.lpszClassName = kViewportClass;
    RegisterClassExA(&wc);
    viewport_ = CreateWindowExA(0, kViewportClass, nullptr, WS_POPUP, 40, 30, 640, 480, nullptr, nullptr, Exe(),
                                nullptr);
    ASSERT_NE(viewport_, nullptr);
    dromel::ParentWindow = viewport_;
#if !defined(_WIN32)
    testsupport::EnableAlwaysOnLog();
    testsupport::TakeLogLines();
#endif
  }

  void TearDown() override {
#if !defined(_WIN32)
    testsupport::DisableAlwaysOnLog();
#endif
    EXPECT_EQ(FindWindowA(kWia1, nullptr), nullptr) << "a WIAwindow is left";
    EXPECT_EQ(FindWindowA(kWia2, nullptr), nullptr) << "a WIAwindow2 is left";
    EXPECT_FALSE(ClassRegistered(kWia1));
    EXPECT_FALSE(ClassRegistered(kWia2));
    dromel::ParentWindow = nullptr;
    DestroyWindow(viewport_);
    UnregisterClassA(kViewportClass, Exe());
  }

  // Empty where the platform records nothing readable.
  std::vector<std::string> FailureLines() {
    std::vector<std::string> lines;
#if !defined(_WIN32)
    for (const auto& l : testsupport::TakeLogLines())
      if (l.logClass == 2) lines.push_back(l.message);
#endif
    return lines;
  }

  void ExpectNoFailureLines() {
    EXPECT_TRUE(FailureLines().empty());
  }

  HWND viewport_ = nullptr;
  Worker a_;  // the two request workers
  Worker b_;
};

struct Seen {
  HWND window = nullptr;
  HCURSOR cursorAfter = nullptr;
  DWORD thread = 0;
};

TEST_F(DialogHostWindows, Wia1WindowIsAHiddenAlmostTransparentTopmostPopupOverTheSessionWindow) {
  const Seen seen = a_.Run([] {
    SetCursor(nullptr);
    dromel::CreateInvisibleWindowWIA1();
    return Seen{DialogHostWindow.load(), GetCursor(), GetCurrentThreadId()};
  });
  const HWND window = seen.window;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowA(kWia1, nullptr), window);

  WNDCLASSEXA info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetClassInfoExA(Exe(), kWia1, &info));
  EXPECT_EQ(info.style, static_cast<UINT>(CS_VREDRAW));
  EXPECT_EQ(info.lpfnWndProc, &dromel::DialogHostWindowProc);
  EXPECT_EQ(info.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(info.hIcon, nullptr);
  EXPECT_EQ(info.hIconSm, nullptr);
  EXPECT_EQ(info.hbrBackground, nullptr);
  EXPECT_EQ(info.lpszMenuName, nullptr);
  EXPECT_EQ(info.cbClsExtra, 0);
  EXPECT_EQ(info.cbWndExtra, 0);

  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), kStyle);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)), kExStyle);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_TRUE(SameRect(RectOf(window), RectOf(viewport_)));
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 1);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(seen.cursorAfter, LoadCursorA(nullptr, IDC_ARROW)) << "the dialog's thread shows the arrow";
  const DWORD owner = GetWindowThreadProcessId(window, nullptr);
  EXPECT_NE(owner, seen.thread) << "owned by the thread that serves its messages, not by a worker";
  EXPECT_NE(owner, GetCurrentThreadId());

  a_.Run([] { dromel::DestroyDialogHostWindow(); });
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(DialogHostWindow.load(), nullptr);
  ExpectNoFailureLines();
}

// A successful selection keeps the window for the next dialog, which may run
// on the other worker: no second window or class, the first position kept,
// the arrow set again.
TEST_F(DialogHostWindows, KeptWia1WindowIsReusedWhereItWasMade) {
  const HWND first = a_.Run([] {
    dromel::CreateInvisibleWindowWIA1();
    dromel::HideDialogHostWindow();
    return DialogHostWindow.load();
  });
  ASSERT_NE(first, nullptr);
  const RECT where = RectOf(first);
  ASSERT_TRUE(MoveWindow(viewport_, 100, 90, 800, 600, FALSE));

  const Seen again = b_.Run([] {
    SetCursor(LoadCursorA(nullptr, IDC_IBEAM));
    dromel::CreateInvisibleWindowWIA1();
    return Seen{DialogHostWindow.load(), GetCursor(), GetCurrentThreadId()};
  });
  EXPECT_EQ(again.window, first);
  EXPECT_TRUE(IsWindow(first));
  EXPECT_FALSE(IsWindowVisible(first));
  EXPECT_TRUE(SameRect(RectOf(first), where)) << "neither moved nor resized";
  EXPECT_EQ(again.cursorAfter, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(GetForegroundWindow(), first);
  ExpectNoFailureLines();  // a second registration would have failed: the class is still there

  b_.Run([] { dromel::DestroyDialogHostWindow(); });
}

// A cancelled selection removes window and class; the next one makes both.
TEST_F(DialogHostWindows, CancelledWia1SelectionLeavesNothingAndTheNextStartsAfresh) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const HWND window = a_.Run([] {
      dromel::CreateInvisibleWindowWIA1();
      const HWND made = DialogHostWindow.load();
      dromel::DestroyDialogHostWindow();
      return made;
    });
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowA(kWia1, nullptr), nullptr);
    EXPECT_FALSE(ClassRegistered(kWia1));
    ExpectNoFailureLines();
  }
}

TEST_F(DialogHostWindows, EachWia2SelectionRegistersAndLeavesNothing) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Seen seen = a_.Run([] {
      SetCursor(LoadCursorA(nullptr, IDC_IBEAM));
      dromel::SetUpDialogHostWindow2();
      const Seen s{DialogHostWindow2.load(), GetCursor(), GetCurrentThreadId()};
      EXPECT_TRUE(ClassRegistered(kWia2));
      return s;
    });
    const HWND window = seen.window;
    ASSERT_NE(window, nullptr);
    WNDCLASSEXA info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetClassInfoExA(Exe(), kWia2, &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_VREDRAW));
    EXPECT_EQ(info.lpfnWndProc, &dromel::DialogHostWindowProc);
    EXPECT_EQ(info.hCursor, nullptr);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), kStyle);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)), kExStyle);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(SameRect(RectOf(window), RectOf(viewport_)));
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 1);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_EQ(seen.cursorAfter, LoadCursorA(nullptr, IDC_IBEAM)) << "WIAwindow2 leaves the cursor alone";

    a_.Run([] { dromel::TearDownDialogHostWindow2(); });
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(DialogHostWindow2.load(), nullptr);
    ExpectNoFailureLines();
  }
}

// Without a readable session window the window is made at 0, 0 with no size.
TEST_F(DialogHostWindows, NoSessionWindowGivesAnEmptyRectangle) {
  dromel::ParentWindow = nullptr;
  const HWND window = a_.Run([] {
    dromel::SetUpDialogHostWindow2();
    return DialogHostWindow2.load();
  });
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(SameRect(RectOf(window), RECT{0, 0, 0, 0}));
  a_.Run([] { dromel::TearDownDialogHostWindow2(); });
  ExpectNoFailureLines();
}

// Made and kept on one worker, destroyed by the other: the window goes, by
// the thread that made it, and nothing is left.
TEST_F(DialogHostWindows, WindowKeptByOneWorkerIsDestroyedFromTheOther) {
  const HWND window = a_.Run([] {
    dromel::CreateInvisibleWindowWIA1();
    dromel::HideDialogHostWindow();
    return DialogHostWindow.load();
  });
  ASSERT_NE(window, nullptr);
  b_.Run([] { dromel::DestroyDialogHostWindow(); });
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(DialogHostWindow.load(), nullptr);
  EXPECT_FALSE(ClassRegistered(kWia1));
}

// A modal dialog disables and enables its owner with messages sent to the
// owner's thread. The worker that kept the window waits on its queue and
// serves nothing meanwhile; the other worker's dialog must not hang on it.
TEST_F(DialogHostWindows, DialogOnTheOtherWorkerDoesNotWaitForTheWorkerThatKeptTheWindow) {
  const HWND window = a_.Run([] {
    dromel::CreateInvisibleWindowWIA1();
    dromel::HideDialogHostWindow();
    return DialogHostWindow.load();
  });
  ASSERT_NE(window, nullptr);
  // a_ now waits on its queue.
  const bool disabled = b_.Run([] {
    dromel::CreateInvisibleWindowWIA1();
    const HWND owner = DialogHostWindow.load();
    EnableWindow(owner, FALSE);
    const bool wasDisabled = !IsWindowEnabled(owner);
    EnableWindow(owner, TRUE);
    dromel::DestroyDialogHostWindow();
    return wasDisabled;
  });
  EXPECT_TRUE(disabled);
  EXPECT_FALSE(IsWindow(window));
}

// While one worker's dialog uses the window, the other worker's teardown
// waits for it: the owner is not destroyed under an open dialog.
TEST_F(DialogHostWindows, SharedOwnerOutlivesTheOtherWorkersTeardown) {
  struct Case {
    const char* name;
    void (*acquire)();
    void (*endSecond)();
    void (*endFirst)();
    std::atomic<HWND>* handle;
  } cases[] = {
      {"selection kept, item dialog destroys", dromel::CreateInvisibleWindowWIA1, dromel::DestroyDialogHostWindow,
       dromel::HideDialogHostWindow, &DialogHostWindow},
      {"item dialog destroys, selection cancelled", dromel::CreateInvisibleWindowWIA1,
       dromel::DestroyDialogHostWindow, dromel::DestroyDialogHostWindow, &DialogHostWindow},
      {"two WIA 2 selections", dromel::SetUpDialogHostWindow2, dromel::TearDownDialogHostWindow2,
       dromel::TearDownDialogHostWindow2, &DialogHostWindow2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HWND window = a_.Run([&c] {
      c.acquire();  // its dialog is open from here
      return c.handle->load();
    });
    ASSERT_NE(window, nullptr);
    const HWND second = b_.Run([&c] {
      c.acquire();
      const HWND used = c.handle->load();
      c.endSecond();
      return used;
    });
    EXPECT_EQ(second, window) << "both dialogs share the one owner";
    EXPECT_TRUE(IsWindow(window)) << "destroyed under the open dialog";
    a_.Run([&c] { c.endFirst(); });
    EXPECT_FALSE(IsWindow(window)) << "the last user's end removes it";
    EXPECT_EQ(c.handle->load(), nullptr);
  }
  ExpectNoFailureLines();
}

// Both workers want a dialog at once, over and over: every call returns,
// and afterwards nothing is left.
TEST_F(DialogHostWindows, BothWorkersAtOnceNeitherDeadlockNorLeak) {
  auto selections = [](bool wia2) {
    return [wia2] {
      for (int i = 0; i < 200; ++i) {
        if (wia2) {
          dromel::SetUpDialogHostWindow2();
          dromel::TearDownDialogHostWindow2();
        } else {
          dromel::CreateInvisibleWindowWIA1();
          if (i % 2)
            dromel::HideDialogHostWindow();
          else
            dromel::DestroyDialogHostWindow();
        }
      }
      if (!wia2) dromel::DestroyDialogHostWindow();
      return 0;
    };
  };
  for (bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "WIA 1 and WIA 2" : "WIA 1 on both");
    auto a = a_.Start(selections(false));
    auto b = b_.Start(selections(mixed));
    ASSERT_EQ(a.wait_for(kBound), std::future_status::ready) << "deadlock";
    ASSERT_EQ(b.wait_for(kBound), std::future_status::ready) << "deadlock";
    EXPECT_EQ(DialogHostWindow.load(), nullptr);
    EXPECT_EQ(DialogHostWindow2.load(), nullptr);
    EXPECT_EQ(FindWindowA(kWia1, nullptr), nullptr);
    EXPECT_EQ(FindWindowA(kWia2, nullptr), nullptr);
  }
  ExpectNoFailureLines();
}

#if !defined(_WIN32)
// Failed registration and creation, injected: the lines name the action and
// the system's text of the error; no window is made when creation fails.
TEST_F(DialogHostWindows, RegistrationAndCreationFailuresAreLoggedAndDoNotStopTheCaller) {
  const std::string wia1 =
      "DEVICES-TORVE-WIA: Failed to create a hidden window for hosting device selection dialog, error is: ";
  const std::string wia2Register = "DEVICES-TORVE-WIA: Failed to register a window for selecting device, error is: ";
  const std::string wia2Create = "DEVICES-TORVE-WIA: Failed to create a window for selecting device, error is: ";
  // The system's texts, line break included, as the error-text helper gives them.
  const std::string memory = "Not enough memory resources are available to process this command.\r\n";
  const std::string noClass = "Cannot find window class.\r\n";
  const std::string end = ". WIA scanning will fail unexpectedly.";
  struct Case {
    const char* name;
    bool wia2;
    bool failRegistration;
    std::vector<std::string> lines;
  } cases[] = {
      {"WIA 1 registration", false, true, {wia1 + memory + end, wia1 + noClass + end}},
      {"WIA 1 creation", false, false, {wia1 + memory + end}},
      {"WIA 2 registration", true, true, {wia2Register + memory + end, wia2Create + noClass + end}},
      {"WIA 2 creation", true, false, {wia2Create + memory + end}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failRegistration)
      qorplat::QorFailNextClassRegistrations(1, ERROR_NOT_ENOUGH_MEMORY);
    else
      qorplat::QorFailNextWindowCreations(1, ERROR_NOT_ENOUGH_MEMORY);
    const Seen seen = a_.Run([&c] {
      SetCursor(nullptr);
      if (c.wia2)
        dromel::SetUpDialogHostWindow2();
      else
        dromel::CreateInvisibleWindowWIA1();
      const Seen s{c.wia2 ? DialogHostWindow2.load() : DialogHostWindow.load(), GetCursor(), 0};
      if (c.wia2)
        dromel::TearDownDialogHostWindow2();
      else
        dromel::DestroyDialogHostWindow();
      return s;
    });
    EXPECT_EQ(seen.window, nullptr) << "the dialog goes on without an owner";
    EXPECT_EQ(seen.cursorAfter, nullptr) << "no window, no cursor change";
    EXPECT_EQ(FailureLines(), c.lines);
    // Only a window is torn down: a class registered for a window that was
    // never made stays, so the next registration reports that it exists and
    // creation succeeds all the same.
    const char* name = c.wia2 ? kWia2 : kWia1;
    EXPECT_EQ(ClassRegistered(name), !c.failRegistration);
    if (!c.failRegistration) {
      const HWND next = a_.Run([&c] {
        if (c.wia2)
          dromel::SetUpDialogHostWindow2();
        else
          dromel::CreateInvisibleWindowWIA1();
        const HWND made = c.wia2 ? DialogHostWindow2.load() : DialogHostWindow.load();
        if (c.wia2)
          dromel::TearDownDialogHostWindow2();
        else
          dromel::DestroyDialogHostWindow();
        return made;
      });
      EXPECT_NE(next, nullptr);
      const std::string exists = "Class already exists.\r\n";
      EXPECT_EQ(FailureLines(), std::vector<std::string>{(c.wia2 ? wia2Register : wia1) + exists + end});
      EXPECT_FALSE(ClassRegistered(name));
    }
  }
}
#endif

}  // namespace
