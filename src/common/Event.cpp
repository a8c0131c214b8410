/*
 * Wraps a kernel event handle owned from construction to destruction; failed creation, set or
 * reset raises a runtime_error.
 */
#include "common/Event.h"

#include <stdexcept>

#include "common/ApartmentWait.h"

namespace dromel {

Event::Event(bool manualReset, bool initiallySignalled)
    : handle_(CreateEventA(nullptr, manualReset ? TRUE : FALSE, initiallySignalled ? TRUE : FALSE, nullptr)) {
  // Throwing here skips the destructor, so CloseHandle never sees a null handle.
  if (!handle_) throw std::runtime_error("CreateEvent failed!");
}

Event::~Event() { CloseHandle(handle_); }

void Event::Set() {
  if (!SetEvent(handle_)) throw std::runtime_error("SetEvent failed!");
}

void Event::Reset() {
  if (!ResetEvent(handle_)) throw std::runtime_error("ResetEvent failed!");
}

bool Event::Wait(DWORD milliseconds) { return WaitServingApartment(handle_, milliseconds); }

}  // namespace dromel
