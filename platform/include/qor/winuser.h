// Window classes, windows and their message queues: one process-wide window
// table, as the system keeps it, with each window bound to the thread that
// created it. Only top-level windows; no painting, input or child windows.
#pragma once
#include "base.h"

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;

using ATOM = WORD;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using COLORREF = DWORD;
using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct POINT {
  LONG x;
  LONG y;
};

struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};
using LPWNDCLASSEXA = WNDCLASSEXA*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_DISABLED 0x08000000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_LAYERED 0x00080000L

#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x000A
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_USER 0x0400
#define WM_APP 0x8000

#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// Classes are the calling process's, found by name (case-insensitive) and
// instance. cbSize must be the size of the structure.
QOR_PLATFORM_API ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
// Fails with ERROR_CLASS_HAS_WINDOWS while a window of the class exists.
QOR_PLATFORM_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
QOR_PLATFORM_API BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, LPWNDCLASSEXA windowClass);

// The window belongs to the calling thread, which gets a message queue. As
// on Windows, a top-level window always has WS_CLIPSIBLINGS.
// Creation data and parent are kept only as given; the window procedure sees
// the messages sent and dispatched to it and the destruction messages.
QOR_PLATFORM_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                                      int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                      LPVOID param);
// Only the creating thread may destroy a window (ERROR_ACCESS_DENIED).
QOR_PLATFORM_API BOOL DestroyWindow(HWND window);
QOR_PLATFORM_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QOR_PLATFORM_API BOOL IsWindow(HWND window);
QOR_PLATFORM_API BOOL IsWindowVisible(HWND window);
QOR_PLATFORM_API BOOL IsWindowEnabled(HWND window);
QOR_PLATFORM_API HWND FindWindowA(LPCSTR className, LPCSTR windowName);
QOR_PLATFORM_API DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
QOR_PLATFORM_API LONG GetWindowLongA(HWND window, int index);
QOR_PLATFORM_API BOOL GetWindowRect(HWND window, LPRECT rect);
QOR_PLATFORM_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// The previous visibility; a change is sent (WM_SHOWWINDOW) to the window's
// thread and waits until that thread has served it.
QOR_PLATFORM_API BOOL ShowWindow(HWND window, int command);
// Whether the window was disabled before; a change is sent (WM_ENABLE) to the
// window's thread and waits until that thread has served it, which is why a
// modal dialog hangs when its owner's thread serves no messages.
QOR_PLATFORM_API BOOL EnableWindow(HWND window, BOOL enable);
QOR_PLATFORM_API BOOL SetForegroundWindow(HWND window);
QOR_PLATFORM_API HWND GetForegroundWindow();

// Only for windows with WS_EX_LAYERED (else ERROR_INVALID_PARAMETER); the
// attributes read back fail until they have been set.
QOR_PLATFORM_API BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags);
QOR_PLATFORM_API BOOL GetLayeredWindowAttributes(HWND window, COLORREF* key, BYTE* alpha, DWORD* flags);

// System cursors only (no instance). The current cursor is the calling
// thread's, as it is each input queue's on Windows.
QOR_PLATFORM_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName);
QOR_PLATFORM_API HCURSOR SetCursor(HCURSOR cursor);
QOR_PLATFORM_API HCURSOR GetCursor();

// Messages. Sent messages to a window of another thread wait until that
// thread serves them inside GetMessageA, PeekMessageA or its own
// SendMessageA; window and range filters are not supported (null, 0, 0).
QOR_PLATFORM_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QOR_PLATFORM_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// ERROR_INVALID_THREAD_ID when the thread has no message queue yet.
QOR_PLATFORM_API BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// 0 for WM_QUIT, else 1.
QOR_PLATFORM_API BOOL GetMessageA(LPMSG message, HWND window, UINT first, UINT last);
QOR_PLATFORM_API BOOL PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
QOR_PLATFORM_API LRESULT DispatchMessageA(const MSG* message);
QOR_PLATFORM_API BOOL TranslateMessage(const MSG* message);
QOR_PLATFORM_API void PostQuitMessage(int exitCode);
