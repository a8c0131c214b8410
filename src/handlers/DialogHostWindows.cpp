// The dialog host windows live on the dialog-host thread (DialogHostThread.h),
// which alone creates and destroys them, so creation, reuse and teardown never
// interleave between the two request workers and every window is destroyed
// by the thread that created it.
//
// Both workers may have a dialog open on the same owner window at once (a
// WIA 1 selection and an item dialog, or two WIA 2 selections). A window in
// use as an owner is therefore not destroyed under the other worker's open
// dialog: each window keeps the set of worker threads whose dialog uses it,
// and a destroy asked for while another worker still uses the window is
// deferred until that worker is done with it. Nothing waits for a dialog to
// close, so the workers never wait on each other. A worker is recorded by its
// thread, so a use that an exception left open is closed by that worker's
// next call instead of keeping the window for ever.
#include "handlers/DialogHostWindows.h"

#include <set>
#include <string>

#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"
#include "common/ErrorText.h"
#include "channel/WIAVirtualChannel.h"
#include "handlers/DialogHostThread.h"

namespace dromel {

std::atomic<HWND> DialogHostWindow{nullptr};
std::atomic<HWND> DialogHostWindow2{nullptr};

namespace {

constexpr BYTE kAlmostTransparent = 1;
constexpr DWORD kExStyle = WS_EX_LAYERED | WS_EX_TOPMOST;
constexpr DWORD kStyle = static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU);

struct WindowKind {
  const char* className;
  bool arrowCursor;  // the class's cursor, and set whenever the window is made or reused
  const char* registerFailure;  // the failed actions named in the log lines
  const char* createFailure;
};

constexpr WindowKind kWia1{"WIAwindow", true, "Failed to create a hidden window for hosting device selection dialog",
                           "Failed to create a hidden window for hosting device selection dialog"};
constexpr WindowKind kWia2{"WIAwindow2", false, "Failed to register a window for selecting device",
                           "Failed to create a window for selecting device"};

// One window's state, touched only on the dialog-host thread; the handle is
// also published for the handlers, which pass it to WIA as the owner.
struct HostedWindow {
  const WindowKind& kind;
  std::atomic<HWND>& handle;
  std::set<DWORD> users;
  bool destroyPending = false;
};

HostedWindow& Wia1() {
  static HostedWindow window{kWia1, DialogHostWindow, {}, false};
  return window;
}

HostedWindow& Wia2() {
  static HostedWindow window{kWia2, DialogHostWindow2, {}, false};
  return window;
}

void LogWindowFailure(const char* action) {
  // The trace could change the thread's last error before its text is read.
  const DWORD error = GetLastError();
  TRACE_ERROR("dialog host window failure, last error %u", error);
  SetLastError(error);
  WriteAlwaysOnLog(kLogFailure, "%s: %s, error is: %s. WIA scanning will fail unexpectedly.", kTagTorveWia, action,
                   LastErrorText().c_str());
}

// Registers the class and creates the window over the session's window;
// failures are logged and leave the handle null.
void Make(HostedWindow& w) {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_VREDRAW;
  wc.lpfnWndProc = DialogHostWindowProc;
  wc.hInstance = instance;
  wc.hCursor = w.kind.arrowCursor ? LoadCursorA(nullptr, IDC_ARROW) : nullptr;
  wc.lpszClassName = w.kind.className;
  // A failed registration does not stop creation, which succeeds while the
  // class is still registered from before.
  if (!RegisterClassExA(&wc)) LogWindowFailure(w.kind.registerFailure);

  RECT parent{};
  GetWindowRect(ParentWindow.load(), &parent);
  const HWND window = CreateWindowExA(kExStyle, w.kind.className, nullptr, kStyle, parent.left, parent.top,
                                      parent.right - parent.left, parent.bottom - parent.top, nullptr, nullptr,
                                      instance, nullptr);
  if (!window) {
    LogWindowFailure(w.kind.createFailure);
    return;
  }
  TRACE_INFO("dialog host window %p created", static_cast<void*>(window));
  w.handle = window;
  SetForegroundWindow(window);
  SetLayeredWindowAttributes(window, 0, kAlmostTransparent, LWA_ALPHA);
}

void DestroyNow(HostedWindow& w) {
  const HWND window = w.handle.exchange(nullptr);
  w.destroyPending = false;
  if (!window) return;
  if (!DestroyWindow(window))
    TRACE_ERROR("dialog host window %p not destroyed: %u", static_cast<void*>(window), GetLastError());
  if (!UnregisterClassA(w.kind.className, GetModuleHandleA(nullptr)))
    TRACE_ERROR("dialog host window class not unregistered: %u", GetLastError());
}

// The caller's use of the window ends; the window goes when it was to go
// and no other dialog uses it.
void EndUse(HostedWindow& w, DWORD caller, bool destroy) {
  w.users.erase(caller);
  if (!w.handle.load()) return;
  if (destroy) w.destroyPending = true;
  if (w.destroyPending && w.users.empty()) {
    DestroyNow(w);
    return;
  }
  if (!destroy) ShowWindow(w.handle.load(), SW_HIDE);
}

void SetArrowCursor() { SetCursor(LoadCursorA(nullptr, IDC_ARROW)); }

}  // namespace

LRESULT CALLBACK DialogHostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

void CreateInvisibleWindowWIA1() {
  const DWORD caller = GetCurrentThreadId();
  bool exists = false;
  RunOnDialogHostThread([&] {
    HostedWindow& w = Wia1();
    if (const HWND kept = w.handle.load()) {
      // Reused as it is: neither moved, resized nor shown.
      TRACE_INFO("dialog host window %p reused", static_cast<void*>(kept));
      SetForegroundWindow(kept);
      w.destroyPending = false;
    } else {
      Make(w);
    }
    exists = w.handle.load() != nullptr;
    if (exists) w.users.insert(caller);
  });
  // The cursor belongs to the input state of the thread that runs the
  // dialog, which is the caller's.
  if (exists) SetArrowCursor();
}

void HideDialogHostWindow() {
  const DWORD caller = GetCurrentThreadId();
  RunOnDialogHostThread([&] { EndUse(Wia1(), caller, false); });
}

void DestroyDialogHostWindow() {
  const DWORD caller = GetCurrentThreadId();
  RunOnDialogHostThread([&] { EndUse(Wia1(), caller, true); });
}

void SetUpDialogHostWindow2() {
  const DWORD caller = GetCurrentThreadId();
  RunOnDialogHostThread([&] {
    HostedWindow& w = Wia2();
    w.users.erase(caller);
    // A window whose dialog is still open on the other worker is shared;
    // one left from an earlier call is made afresh.
    if (w.handle.load() && !w.users.empty()) {
      w.users.insert(caller);
      return;
    }
    DestroyNow(w);
    Make(w);
    if (w.handle.load()) w.users.insert(caller);
  });
}

void TearDownDialogHostWindow2() {
  const DWORD caller = GetCurrentThreadId();
  RunOnDialogHostThread([&] { EndUse(Wia2(), caller, true); });
}

}  // namespace dromel
