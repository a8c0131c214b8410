// Keeps the driver mapped until the process ends. A component that starts a
// thread calls it first: unloading the library under a running thread would
// unmap the code it runs.
#pragma once

namespace dromel {

void PinThisModule();

}  // namespace dromel
