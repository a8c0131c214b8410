// The window functions as the dialog host windows rely on them, read back
// through the Win32 queries; the same expectations hold for the real user32.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

#include "win32.h"

#if !defined(_WIN32)
#include "qor/wintest.h"
#endif

namespace {

// Every fixture test registers and unregisters this one name, so a test must destroy its windows
// before it ends.
constexpr const char* kClass = "QorWindowTableTest";
// An upper limit for waits that normally end at once. It is reached only when something hangs, so
// it doesn't slow a passing run.
constexpr auto kBound = std::chrono::seconds(20);

// 0 until a WM_ENABLE arrives, then 1 for disabling and 2 for enabling. Both globals are atomic
// because the window procedure may run on another thread than the test that reads them.
std::atomic<UINT> g_lastEnableMessage{0};
std::atomic<DWORD> g_enableServedOn{0};

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ENABLE) {
    g_lastEnableMessage = wParam ? 2 : 1;
    g_enableServedOn = GetCurrentThreadId();
  }
  // Every message goes on to the default procedure, including the recorded one. Creation depends
  // on it: answering WM_NCCREATE with 0 would make CreateWindowExA return null.
  return DefWindowProcA(window, message, wParam, lParam);
}

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// Runs f on a thread of its own that is left behind if f hangs, so that the
// test fails instead of hanging with it.
template <class F>
std::future<std::invoke_result_t<F>> Detached(F f) {
  // A future from std::async would block in its destructor until f returned, which is the very
  // hang to avoid; one from a packaged_task doesn't. Since f may outlive the test, it must capture
  // by value.
  std::packaged_task<std::invoke_result_t<F>()> task(std::move(f));
  // The future has to be taken before the task is moved into the thread.
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  return result;
}

class WindowTable : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA wc{};
    // RegisterClassExA rejects a structure whose size field isn't set.
    wc.cbSize = sizeof(wc);
    wc.style = CS_VREDRAW;
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = Exe();
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kClass;
    // A fatal failure in SetUp keeps the test body from running without its class.
    ASSERT_NE(RegisterClassExA(&wc), 0) << GetLastError();
  }
  // The result is ignored because a test may already have unregistered the class itself.
  void TearDown() override { UnregisterClassA(kClass, Exe()); }

  // Creates a hidden window owned by the calling thread, which is therefore the one that must
  // destroy it. Left 10, top 20, width 300 and height 200 give a rectangle from (10, 20) to (310,
  // 220).
  static HWND Make(DWORD exStyle = WS_EX_LAYERED | WS_EX_TOPMOST) {
    return CreateWindowExA(exStyle, kClass, nullptr, static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU), 10, 20,
                           300, 200, nullptr, nullptr, Exe(), nullptr);
  }
};

TEST_F(WindowTable, ClassIsRegisteredOnceAndGoesOnlyWithoutWindows) {
  WNDCLASSEXA info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetClassInfoExA(Exe(), kClass, &info));
  EXPECT_EQ(info.style, static_cast<UINT>(CS_VREDRAW));
  EXPECT_EQ(info.lpfnWndProc, &RecordingProc);
  EXPECT_EQ(info.hInstance, Exe());
  EXPECT_EQ(info.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(info.hIcon, nullptr);
  EXPECT_EQ(info.cbClsExtra, 0);
  EXPECT_EQ(info.cbWndExtra, 0);

  WNDCLASSEXA again{};
  again.cbSize = sizeof(again);
  again.lpfnWndProc = RecordingProc;
  again.hInstance = Exe();
  again.lpszClassName = kClass;
  // The name is taken since SetUp, and a second registration fails instead of replacing the first.
  EXPECT_EQ(RegisterClassExA(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  const HWND window = Make();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(UnregisterClassA(kClass, Exe()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(UnregisterClassA(kClass, Exe()));
  EXPECT_FALSE(GetClassInfoExA(Exe(), kClass, &info));
  EXPECT_FALSE(UnregisterClassA(kClass, Exe()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(WindowTable, WindowKeepsItsStylesRectangleAndLayeredAttributes) {
  const HWND window = Make();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindow(window));
  // A null title matches any title, so the class name alone must pick out the window. That works
  // while just one window of this class exists.
  EXPECT_EQ(FindWindowA(kClass, nullptr), window);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)),
            static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CLIPSIBLINGS))
      << "the system adds WS_CLIPSIBLINGS to a top-level window";
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)), static_cast<DWORD>(WS_EX_LAYERED | WS_EX_TOPMOST));
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right, 310);
  EXPECT_EQ(rect.bottom, 220);
  // The last two numbers are width and height, not corners: top 6 plus height 80 gives the bottom
  // of 86 checked below.
  ASSERT_TRUE(MoveWindow(window, 5, 6, 70, 80, FALSE));
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, 5);
  EXPECT_EQ(rect.bottom, 86);

  EXPECT_FALSE(IsWindowVisible(window)) << "created without WS_VISIBLE";
  // ShowWindow returns whether the window was visible before the call, not whether the call
  // succeeded.
  EXPECT_FALSE(ShowWindow(window, SW_HIDE)) << "was hidden";
  EXPECT_FALSE(IsWindowVisible(window));

  ASSERT_TRUE(SetLayeredWindowAttributes(window, 0, 1, LWA_ALPHA));
  // The starting values of alpha and flags differ from the expected ones, so the checks prove they
  // were written. The key isn't checked, as only LWA_ALPHA was set.
  COLORREF key = 7;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(window, &key, &alpha, &flags));
  EXPECT_EQ(alpha, 1);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));

  const HWND plain = Make(WS_EX_TOPMOST);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 1, LWA_ALPHA)) << "only layered windows";
  // Must go before the end of the test, where FindWindowA is expected to find no window of this
  // class.
  EXPECT_TRUE(DestroyWindow(plain));

  DWORD process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(window, &process), GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FindWindowA(kClass, nullptr), nullptr);
  EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(WindowTable, ForegroundAndCursor) {
  const HWND window = Make();
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  EXPECT_EQ(GetForegroundWindow(), window);

  const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  const HCURSOR ibeam = LoadCursorA(nullptr, IDC_IBEAM);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(ibeam, nullptr);
  EXPECT_NE(arrow, ibeam);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow) << "a system cursor is shared";
  // Sets a known cursor first, so that the next SetCursor has a definite previous one to return.
  SetCursor(arrow);
  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_EQ(SetCursor(ibeam), arrow) << "the previous cursor";
  EXPECT_EQ(GetCursor(), ibeam);
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_NE(GetForegroundWindow(), window);
}

// A window can be destroyed only by its own thread, and it goes with it.
TEST_F(WindowTable, OnlyTheCreatingThreadDestroysAWindow) {
  const HWND window = Make();
  ASSERT_NE(window, nullptr);
  // Starts as TRUE so that the FALSE checked below must come from the call.
  BOOL destroyed = TRUE;
  DWORD error = 0;
  std::thread([&] {
    destroyed = DestroyWindow(window);
    // The last error is kept per thread, so it has to be read here and not after the join.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(DestroyWindow(window));

  HWND orphan = nullptr;
  std::thread([&] { orphan = Make(); }).join();
  ASSERT_NE(orphan, nullptr);
  EXPECT_FALSE(IsWindow(orphan)) << "the thread's windows end with it";
}

// Sending to another thread's window waits until that thread serves its
// messages; EnableWindow does so, as a modal dialog does with its owner.
TEST_F(WindowTable, EnableWindowWaitsForTheOwnerThreadToServeIt) {
  std::promise<HWND> made;
  std::atomic<bool> stop{false};
  DWORD ownerThread = 0;
  std::thread owner([&] {
    // A plain variable is enough: it is written before set_value, and the test reads it only after
    // get() has returned, which orders the two.
    ownerThread = GetCurrentThreadId();
    made.set_value(Make());
    while (!stop) {
      MSG msg{};
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      // Keeps the polling loop from spinning while still serving messages and noticing the stop
      // flag promptly.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const HWND window = made.get_future().get();
  ASSERT_NE(window, nullptr);

  // WM_ENABLE is sent, not posted, so this call returns only once the owner's PeekMessageA has let
  // the window procedure run.
  auto disabled = Detached([window] { return EnableWindow(window, FALSE); });
  ASSERT_EQ(disabled.wait_for(kBound), std::future_status::ready) << "EnableWindow hangs";
  // EnableWindow returns whether the window was disabled before: FALSE here, TRUE for the enabling
  // call below.
  EXPECT_FALSE(disabled.get());
  EXPECT_EQ(g_lastEnableMessage.load(), 1u);
  EXPECT_EQ(g_enableServedOn.load(), ownerThread);
  EXPECT_FALSE(IsWindowEnabled(window));
  EXPECT_TRUE(EnableWindow(window, TRUE)) << "was disabled";
  EXPECT_EQ(g_lastEnableMessage.load(), 2u);
  EXPECT_TRUE(IsWindowEnabled(window));
  // Ending the owner thread also destroys its window, which lets TearDown unregister the class.
  stop = true;
  owner.join();
}

TEST(WindowMessages, ThreadMessagesNeedAQueueAndArriveInOrder) {
  std::promise<DWORD> ready;
  std::promise<std::pair<UINT, WPARAM>> first;
  std::thread receiver([&] {
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    // The id is published only once the queue exists; PostThreadMessageA fails for a thread that
    // has none.
    ready.set_value(GetCurrentThreadId());
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    first.set_value({msg.message, msg.wParam});
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE) << "WM_QUIT ends the loop";
  });
  const DWORD id = ready.get_future().get();
  // Posted before WM_QUIT, so the receiver must see this message, with its 42, first.
  ASSERT_TRUE(PostThreadMessageA(id, WM_APP + 1, 42, 0));
  ASSERT_TRUE(PostThreadMessageA(id, WM_QUIT, 0, 0));
  auto got = first.get_future();
  ASSERT_EQ(got.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(got.get(), (std::pair<UINT, WPARAM>{WM_APP + 1, 42}));
  receiver.join();
}

#if !defined(_WIN32)
TEST_F(WindowTable, InjectedFailuresCarryTheirError) {
  // Arms a single failure: the next creation returns null with this error, and the one after it
  // succeeds.
  qorplat::QorFailNextWindowCreations(1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(Make(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  const HWND window = Make();
  EXPECT_NE(window, nullptr) << "only the next one";
  DestroyWindow(window);

  qorplat::QorFailNextClassRegistrations(1, ERROR_NOT_ENOUGH_MEMORY);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = Exe();
  wc.lpszClassName = "QorWindowTableOther";
  EXPECT_EQ(RegisterClassExA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // The same structure now registers, so the refusal came from the injected failure and not from
  // its contents.
  EXPECT_NE(RegisterClassExA(&wc), 0);
  // TearDown unregisters only kClass, so this second class has to be removed here.
  EXPECT_TRUE(UnregisterClassA("QorWindowTableOther", Exe()));
}
#endif

}  // namespace
