#include "common/Event.h"

#include <stdexcept>

namespace dromel {

Event::Event(bool manualReset, bool initiallySignalled)
    : handle_(CreateEventA(nullptr, manualReset ? TRUE : FALSE, initiallySignalled ? TRUE : FALSE, nullptr)) {
  if (!handle_) throw std::runtime_error("CreateEvent failed!");
}

Event::~Event() { CloseHandle(handle_); }

void Event::Set() {
  if (!SetEvent(handle_)) throw std::runtime_error("SetEvent failed!");
}

bool Event::Wait(DWORD milliseconds) { return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0; }

}  // namespace dromel
