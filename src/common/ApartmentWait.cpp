#include "common/ApartmentWait.h"

namespace dromel {
namespace {

bool InSingleThreadedApartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;
  return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

}  // namespace

bool WaitServingApartment(HANDLE handle, DWORD milliseconds) {
  // Only a single-threaded apartment has calls to serve; in the
  // multithreaded one, and outside any, a plain wait is all COM would do.
  if (!InSingleThreadedApartment()) return WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
  // An STA's modal loop serves incoming calls and sent messages by default;
  // the flag asks the same of an application STA.
  DWORD index = 0;
  return CoWaitForMultipleHandles(COWAIT_DISPATCH_CALLS, milliseconds, 1, &handle, &index) == S_OK && index == 0;
}

}  // namespace dromel
