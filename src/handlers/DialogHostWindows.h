// The owner windows of the WIA dialogs: hidden, all but transparent topmost
// popups laid over the session's viewport window, since the application
// that asks for a dialog runs in the remote session.
//
// DialogHostWindow ("WIAwindow") serves the WIA 1 device selection and the
// item dialog and may be kept, hidden, between calls; DialogHostWindow2
// ("WIAwindow2") lives only during one WIA 2 device selection.
//
// The windows belong to the driver's dialog-host thread, which serves their
// messages; each function below asks that thread and waits for it, serving
// the caller's apartment meanwhile. Each worker's use of a window runs from
// its make-sure or set-up call to its hide, destroy or teardown call; a
// destroy or teardown while the other worker's dialog still uses the window
// takes effect when that use ends.
#pragma once

#include <atomic>

#include "win32.h"

namespace dromel {

extern std::atomic<HWND> DialogHostWindow;
extern std::atomic<HWND> DialogHostWindow2;

// The window procedure of both classes: every message to DefWindowProcA.
LRESULT CALLBACK DialogHostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Makes sure DialogHostWindow exists (creates it, or brings the kept one to
// the foreground with the arrow cursor). A failure is logged; the handle
// then stays null and the dialog is shown without an owner.
void CreateInvisibleWindowWIA1();
// After a successful WIA 1 device selection: the window is kept, hidden.
void HideDialogHostWindow();
// Destroys DialogHostWindow and unregisters its class, if it exists.
void DestroyDialogHostWindow();
// Before the WIA 2 device selection: DialogHostWindow2 made afresh.
void SetUpDialogHostWindow2();
// On every way out of the WIA 2 device selection.
void TearDownDialogHostWindow2();

}  // namespace dromel
