// The one way the driver blocks on a handle. A thread in a single-threaded
// apartment (the dispatcher's workers) must serve calls into its objects and
// messages sent to its windows while it waits: callback proxies, streams and
// dialog owner windows live there and are called by other threads and by
// the WIA service, which would otherwise wait for the worker, or for ever.
#pragma once

#include "win32.h"

namespace dromel {

// True exactly when the handle is signalled within the time (INFINITE waits
// without limit); false on time-out or failure.
bool WaitServingApartment(HANDLE handle, DWORD milliseconds);

}  // namespace dromel
