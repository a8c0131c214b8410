/*
 * Initialises a Windows critical section with a spin count and deletes it again; a failed
 * initialisation throws, so no unusable object exists.
 */
#include "common/CriticalSection.h"

#include <stdexcept>

namespace dromel {

CriticalSection::CriticalSection(DWORD spinCount) {
  if (!InitializeCriticalSectionAndSpinCount(&section_, spinCount))
    throw std::runtime_error("InitializeCriticalSectionAndSpinCount failed!");
}

CriticalSection::~CriticalSection() { DeleteCriticalSection(&section_); }

}  // namespace dromel
