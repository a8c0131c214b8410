// The driver's dialog-host thread: it creates, keeps and destroys the dialog
// host windows and serves their messages for as long as they exist.
//
// A window can be destroyed only by the thread that created it, and the
// thread of a modal dialog's owner must serve the messages the dialog sends
// it (disabling the owner is a message sent synchronously to the owner's
// thread). The request workers cannot be that thread: between dispatches a
// worker waits on its queue and serves no messages, so a dialog on the other
// worker would hang on an owner that the first worker made, and a teardown on
// the other worker would fail and leak the window and its class. Hence one
// thread of our own owns every dialog host window; the handlers ask it
// synchronously and still run the WIA dialogs on their own workers.
#pragma once

#include <functional>

namespace dromel {

// Runs the task on the dialog-host thread and returns when it has run; the
// caller's wait serves the caller's apartment. An exception of the task is
// raised again on the caller. The thread is started on first use (the
// module pinned first) and lives until the process ends; it enters no COM
// apartment.
void RunOnDialogHostThread(const std::function<void()>& task);

}  // namespace dromel
