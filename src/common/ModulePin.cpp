/*
 * Pins the module containing PinThisModule, found by that function's own address, until process
 * exit.
 */
#include "common/ModulePin.h"

#include "win32.h"

namespace dromel {

void PinThisModule() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(&PinThisModule), &self);
}

}  // namespace dromel
