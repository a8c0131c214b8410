// The window table: classes, windows bound to their creating threads, the
// foreground window, and one message queue per thread that has used a
// window function. Window procedures are always called outside the table's
// lock, since they call back into it.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qor/wintest.h"
#include "win32.h"

namespace {

// Models window classes, windows and message passing inside one process. Creating a window copies
// the name and procedure out of its class, so later calls need only the handle. A message sent to
// a window of the calling thread runs the procedure directly; one for another thread is queued
// there and served when that thread gets or peeks messages, or waits in a send of its own. Posted
// messages have a separate queue, read after the sent ones. Pointers to table entries are used
// only while the lock is held.
bool SameName(const std::string& a, const char* b) {
  if (!b || a.size() != std::char_traits<char>::length(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

struct WindowClass {
  // Own copies of the strings, because the pointers inside fields belong to the caller that
  // registered the class.
  std::string name;
  std::string menuName;
  // Tells a class without a menu name from one whose name is empty.
  bool hasMenuName = false;
  WNDCLASSEXA fields{};
  ATOM atom = 0;
};

struct Window {
  std::string className;
  WNDPROC proc = nullptr;
  // Also the record of visibility and enabling, through WS_VISIBLE and WS_DISABLED; ShowWindow and
  // EnableWindow flip those bits.
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};
  DWORD thread = 0;
  // False until SetLayeredWindowAttributes succeeds; until then there are no attributes to read
  // back.
  bool layeredSet = false;
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD layeredFlags = 0;
};

struct Queue;

// A message sent to another thread's window: the sender waits until the
// window's thread has served it.
struct Sent {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Written with done under the table's lock, and read by the sender once done is true.
  LRESULT result = 0;
  bool done = false;
  // Shared ownership keeps the condition variable alive for whoever has to notify it.
  std::shared_ptr<Queue> sender;
};

struct Queue {
  DWORD thread = 0;
  // Signals new messages as well as the answer to this thread's own send, so a woken thread must
  // check again what it was waiting for.
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<Sent>> sent;
};

struct Table {
  std::mutex lock;
  // A list, so that entries stay in place as classes come and go: GetClassInfoExA hands out a
  // pointer into one.
  std::list<WindowClass> classes;
  std::map<HWND, Window> windows;
  std::map<DWORD, std::shared_ptr<Queue>> queues;
  HWND foreground = nullptr;
  std::uintptr_t nextWindow = 0x10000;
  ATOM nextAtom = 0xC000;
  unsigned failRegistrations = 0;
  DWORD registrationError = 0;
  unsigned failCreations = 0;
  DWORD creationError = 0;
};

// Never destroyed: threads may still use windows while statics go away.
Table& T() {
  static Table* table = new Table;
  return *table;
}

thread_local HCURSOR t_cursor = nullptr;

// Windows destroys a thread's windows and its queue when the thread ends;
// here they are dropped without messages, and any sender still waiting on
// the thread is released with 0.
struct QueueOwner {
  DWORD thread = 0;
  ~QueueOwner() {
    // Still 0 if the thread never made a queue, and then it owns no windows either, since creating
    // a window makes the queue first.
    if (!thread) return;
    Table& t = T();
    std::lock_guard guard(t.lock);
    auto q = t.queues.find(thread);
    if (q != t.queues.end()) {
      for (auto& s : q->second->sent) {
        // The result keeps its initial 0. Without the wakeup the sender would wait for an answer
        // that can no longer come.
        s->done = true;
        s->sender->wake.notify_all();
      }
      t.queues.erase(q);
    }
    for (auto w = t.windows.begin(); w != t.windows.end();) {
      if (w->second.thread == thread) {
        // Cleared along with the entry, so that the foreground never names a window that is gone.
        if (t.foreground == w->first) t.foreground = nullptr;
        w = t.windows.erase(w);
      } else {
        ++w;
      }
    }
  }
};
thread_local QueueOwner t_queueOwner;

// The calling thread's queue, made on first use. Lock held.
std::shared_ptr<Queue> OwnQueue(Table& t) {
  const DWORD self = GetCurrentThreadId();
  auto& q = t.queues[self];
  if (!q) {
    q = std::make_shared<Queue>();
    q->thread = self;
    // Arms the cleanup at thread exit; with thread left at 0 the destructor would return early and
    // leave the queue and windows in the table.
    t_queueOwner.thread = self;
  }
  return q;
}

Window* FindWindowEntry(Table& t, HWND window) {
  auto w = t.windows.find(window);
  return w == t.windows.end() ? nullptr : &w->second;
}

// The window, or null with the thread's last error saying the handle is not one.
Window* KnownWindow(Table& t, HWND window) {
  Window* w = FindWindowEntry(t, window);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

WindowClass* FindClass(Table& t, LPCSTR name, HINSTANCE instance) {
  // A class is identified by instance and name together, so two instances can each register the
  // same name.
  for (auto& c : t.classes)
    if (c.fields.hInstance == instance && SameName(c.name, name)) return &c;
  return nullptr;
}

// Serves every message sent to the thread's queue. Lock held on entry and exit.
void ServeSent(std::unique_lock<std::mutex>& held, Table& t, Queue& q) {
  // Tested afresh each round, because more messages can arrive while the lock is dropped for a
  // procedure.
  while (!q.sent.empty()) {
    auto s = q.sent.front();
    // Removed before the call: the procedure may send or peek and so re-enter this function, which
    // must not serve the same message twice.
    q.sent.pop_front();
    const Window* w = FindWindowEntry(t, s->window);
    // Copied out while the lock is held, since the entry may vanish once it is released. A window
    // destroyed after the message was queued gives a null procedure and the result 0.
    const WNDPROC proc = w ? w->proc : nullptr;
    held.unlock();
    const LRESULT result = proc ? proc(s->window, s->message, s->wParam, s->lParam) : 0;
    held.lock();
    s->result = result;
    s->done = true;
    s->sender->wake.notify_all();
  }
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Table& t = T();
  std::unique_lock held(t.lock);
  const Window* w = KnownWindow(t, window);
  if (!w) return 0;
  const WNDPROC proc = w->proc;
  if (w->thread == GetCurrentThreadId()) {
    // Released first because the procedure may call back into the table, whose mutex is not
    // recursive.
    held.unlock();
    return proc ? proc(window, message, wParam, lParam) : 0;
  }
  // The sender needs a queue even if it has no windows: the answer is signalled through it.
  auto self = OwnQueue(t);
  auto target = t.queues.find(w->thread);
  if (target == t.queues.end()) return 0;
  auto s = std::make_shared<Sent>(Sent{window, message, wParam, lParam, 0, false, self});
  target->second->sent.push_back(s);
  target->second->wake.notify_all();
  // While it waits the sender serves what is sent to it, as on Windows, so
  // two threads sending to each other do not deadlock.
  for (;;) {
    ServeSent(held, t, *self);
    // Checked under the same lock that guards the answer, and waiting releases that lock
    // atomically, so a reply cannot slip in between the check and the wait.
    if (s->done) return s->result;
    self->wake.wait(held);
  }
}

bool PostTo(Queue& q, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  q.posted.push_back(MSG{window, message, wParam, lParam, 0, {}});
  q.wake.notify_all();
  return true;
}

// Uses up one requested failure and reports its error. Called with the lock held, which guards the
// count.
bool TakeFailure(unsigned& count, DWORD error) {
  if (count == 0) return false;
  --count;
  SetLastError(error);
  return true;
}

// Added to the identifier to form a made-up handle: 32512 (0x7F00) becomes 0x67F00.
constexpr std::uintptr_t kCursorBase = 0x60000;
constexpr WORD kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                   32644, 32645, 32646, 32648, 32649, 32650, 32651};

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpszClassName ||
      !windowClass->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Table& t = T();
  std::lock_guard guard(t.lock);
  // Comes after the argument check, so a malformed call does not use up a requested failure.
  if (TakeFailure(t.failRegistrations, t.registrationError)) return 0;
  if (FindClass(t, windowClass->lpszClassName, windowClass->hInstance)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowClass& c = t.classes.emplace_back();
  c.name = windowClass->lpszClassName;
  c.fields = *windowClass;
  c.hasMenuName = windowClass->lpszMenuName != nullptr;
  if (c.hasMenuName) c.menuName = windowClass->lpszMenuName;
  // Atoms count up from 0xC000 and are not given back when a class is unregistered.
  c.atom = t.nextAtom++;
  return c.atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  auto c = std::find_if(t.classes.begin(), t.classes.end(), [&](const WindowClass& wc) {
    return wc.fields.hInstance == instance && SameName(wc.name, className);
  });
  if (c == t.classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Windows keep their class name for this check: a class still in use by name cannot be removed.
  for (const auto& [handle, w] : t.windows) {
    if (SameName(w.className, c->name.c_str())) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  }
  t.classes.erase(c);
  return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, LPWNDCLASSEXA windowClass) {
  if (!windowClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Table& t = T();
  std::lock_guard guard(t.lock);
  const WindowClass* c = FindClass(t, className, instance);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  const UINT size = windowClass->cbSize;
  *windowClass = c->fields;
  // The caller's cbSize survives the copy of the whole structure.
  windowClass->cbSize = size;
  // The stored pointer came from the registering caller and may no longer be valid, so the name
  // passed in now is returned instead.
  windowClass->lpszClassName = className;
  // Points into the table's own copy, which lasts until the class is unregistered.
  windowClass->lpszMenuName = c->hasMenuName ? c->menuName.c_str() : nullptr;
  return c->atom;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR, DWORD style, int x, int y, int width, int height,
                     HWND, HMENU, HINSTANCE instance, LPVOID) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  if (TakeFailure(t.failCreations, t.creationError)) return nullptr;
  const WindowClass* c = FindClass(t, className, instance);
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // Makes the queue before the window exists, so that other threads can send or post to it at once
  // and the thread's exit will clean it up.
  OwnQueue(t);
  const HWND handle = reinterpret_cast<HWND>(t.nextWindow);
  // Handles are not reused: the first is 0x10000, the next 0x10010.
  t.nextWindow += 0x10;
  Window& w = t.windows[handle];
  w.className = c->name;
  w.proc = c->fields.lpfnWndProc;
  // Windows that are not children get WS_CLIPSIBLINGS added, so the style read back can differ
  // from the one passed in.
  w.style = (style & WS_CHILD) ? style : (style | WS_CLIPSIBLINGS);
  w.exStyle = exStyle;
  // Stored as edges, not as a size: x 10 and width 100 give a right edge of 110.
  w.rect = RECT{x, y, x + width, y + height};
  w.thread = GetCurrentThreadId();
  return handle;
}

BOOL DestroyWindow(HWND window) {
  Table& t = T();
  WNDPROC proc = nullptr;
  {
    std::lock_guard guard(t.lock);
    const Window* w = KnownWindow(t, window);
    if (!w) return FALSE;
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    proc = w->proc;
  }
  // The entry stays in the table through both messages, so the procedure can still use its handle;
  // it is erased only afterwards.
  proc(window, WM_DESTROY, 0, 0);
  proc(window, WM_NCDESTROY, 0, 0);
  std::lock_guard guard(t.lock);
  t.windows.erase(window);
  if (t.foreground == window) t.foreground = nullptr;
  return TRUE;
}

LRESULT DefWindowProcA(HWND, UINT message, WPARAM, LPARAM) { return message == WM_NCCREATE ? TRUE : 0; }

BOOL IsWindow(HWND window) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  return FindWindowEntry(t, window) != nullptr;
}

BOOL IsWindowVisible(HWND window) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  const Window* w = FindWindowEntry(t, window);
  return w && (w->style & WS_VISIBLE) != 0;
}

BOOL IsWindowEnabled(HWND window) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  const Window* w = FindWindowEntry(t, window);
  return w && (w->style & WS_DISABLED) == 0;
}

// Returns the match with the lowest handle, as the map is ordered by handle. A null class name
// matches any window, and the title is ignored.
HWND FindWindowA(LPCSTR className, LPCSTR) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  for (const auto& [handle, w] : t.windows)
    if (!className || SameName(w.className, className)) return handle;
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  const Window* w = KnownWindow(t, window);
  if (!w) return 0;
  if (processId) *processId = GetCurrentProcessId();
  return w->thread;
}

LONG GetWindowLongA(HWND window, int index) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  const Window* w = KnownWindow(t, window);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  // Looked up without setting an error, because the branch below picks between a bad handle and a
  // null rectangle.
  const Window* w = FindWindowEntry(t, window);
  if (!w || !rect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = w->rect;
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  Window* w = KnownWindow(t, window);
  if (!w) return FALSE;
  w->rect = RECT{x, y, x + width, y + height};
  return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
  Table& t = T();
  bool wasVisible = false;
  bool visible = false;
  {
    std::lock_guard guard(t.lock);
    Window* w = KnownWindow(t, window);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    visible = command != SW_HIDE;
    w->style = visible ? (w->style | WS_VISIBLE) : (w->style & ~static_cast<DWORD>(WS_VISIBLE));
  }
  // Sent only when visibility changes, and after the lock is released, since Send takes it again.
  // Showing a visible window sends nothing and returns TRUE.
  if (visible != wasVisible) Send(window, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
  return wasVisible ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  Table& t = T();
  bool wasDisabled = false;
  {
    std::lock_guard guard(t.lock);
    Window* w = KnownWindow(t, window);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    w->style = enable ? (w->style & ~static_cast<DWORD>(WS_DISABLED)) : (w->style | WS_DISABLED);
  }
  // Equality here means a change: a disabled window (true) being enabled (true) gets WM_ENABLE,
  // while an enabled one (false) being enabled again does not. The return value is the earlier
  // disabled state.
  if (wasDisabled == static_cast<bool>(enable)) Send(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND window) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  // A handle that is not a window fails without touching the last error.
  if (!FindWindowEntry(t, window)) return FALSE;
  t.foreground = window;
  return TRUE;
}

HWND GetForegroundWindow() {
  Table& t = T();
  std::lock_guard guard(t.lock);
  return t.foreground;
}

BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  Window* w = KnownWindow(t, window);
  if (!w) return FALSE;
  // Needs a window created with WS_EX_LAYERED, and refuses flags other than the two known ones
  // before anything is stored.
  if (!(w->exStyle & WS_EX_LAYERED) || (flags & ~static_cast<DWORD>(LWA_COLORKEY | LWA_ALPHA))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->layeredSet = true;
  w->key = key;
  w->alpha = alpha;
  w->layeredFlags = flags;
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND window, COLORREF* key, BYTE* alpha, DWORD* flags) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  const Window* w = KnownWindow(t, window);
  if (!w) return FALSE;
  if (!(w->exStyle & WS_EX_LAYERED) || !w->layeredSet) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (key) *key = w->key;
  if (alpha) *alpha = w->alpha;
  if (flags) *flags = w->layeredFlags;
  return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
  // System cursors are named by a small integer passed in the pointer, so it is compared as a
  // number and never dereferenced.
  const auto id = reinterpret_cast<std::uintptr_t>(cursorName);
  const bool system =
      std::find(std::begin(kSystemCursors), std::end(kSystemCursors), id) != std::end(kSystemCursors);
  if (!instance && id <= 0xFFFF && system)
    return reinterpret_cast<HCURSOR>(kCursorBase + id);
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR previous = t_cursor;
  t_cursor = cursor;
  return previous;
}

HCURSOR GetCursor() { return t_cursor; }

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Send(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  const Window* w = KnownWindow(t, window);
  if (!w) return FALSE;
  // The queue was made along with the window, on the thread that created it.
  auto q = t.queues.find(w->thread);
  return q != t.queues.end() && PostTo(*q->second, window, message, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  auto q = t.queues.find(threadId);
  // A thread has no queue until it calls something that makes one, such as GetMessageA or
  // CreateWindowExA.
  if (q == t.queues.end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  // The null window means DispatchMessageA will ignore the message, so the receiving loop has to
  // handle it itself.
  return PostTo(*q->second, nullptr, message, wParam, lParam);
}

BOOL GetMessageA(LPMSG message, HWND, UINT, UINT) {
  Table& t = T();
  std::unique_lock held(t.lock);
  auto self = OwnQueue(t);
  for (;;) {
    // Sent messages are served before each look at the posted ones, and again after every wakeup,
    // so senders are answered even while nothing is posted.
    ServeSent(held, t, *self);
    if (!self->posted.empty()) {
      *message = self->posted.front();
      self->posted.pop_front();
      // WM_QUIT takes its turn in the queue, so messages posted before it are still delivered; the
      // FALSE ends the usual message loop.
      return message->message == WM_QUIT ? FALSE : TRUE;
    }
    self->wake.wait(held);
  }
}

BOOL PeekMessageA(LPMSG message, HWND, UINT, UINT, UINT remove) {
  Table& t = T();
  std::unique_lock held(t.lock);
  auto self = OwnQueue(t);
  // Runs even when nothing is posted, so a thread that only polls still answers its senders.
  ServeSent(held, t, *self);
  if (self->posted.empty()) return FALSE;
  *message = self->posted.front();
  // Without PM_REMOVE the message stays at the front, and the next call returns it again.
  if (remove & PM_REMOVE) self->posted.pop_front();
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
  if (!message || !message->hwnd) return 0;
  WNDPROC proc = nullptr;
  {
    Table& t = T();
    std::lock_guard guard(t.lock);
    const Window* w = FindWindowEntry(t, message->hwnd);
    // A procedure runs only on the thread that owns its window; a message for a window since
    // destroyed is dropped.
    if (!w || w->thread != GetCurrentThreadId()) return 0;
    proc = w->proc;
  }
  return proc(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

void PostQuitMessage(int exitCode) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  auto self = OwnQueue(t);
  // The exit code travels in wParam, where the loop finds it after GetMessageA returns FALSE.
  PostTo(*self, nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

namespace qorplat {

void QorFailNextClassRegistrations(unsigned count, DWORD error) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  // Replaces a count still pending instead of adding to it; 0 cancels the failures.
  t.failRegistrations = count;
  t.registrationError = error;
}

void QorFailNextWindowCreations(unsigned count, DWORD error) {
  Table& t = T();
  std::lock_guard guard(t.lock);
  // Checked before the class lookup, so a creation with an unknown class uses up a failure too.
  t.failCreations = count;
  t.creationError = error;
}

}  // namespace qorplat
