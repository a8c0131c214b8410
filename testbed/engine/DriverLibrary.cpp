#include "DriverLibrary.h"

#include <stdexcept>

namespace testbed {

DriverLibrary::DriverLibrary(const std::string& fileName) : module_(LoadLibraryA(fileName.c_str())) {
  if (!module_)
    throw std::runtime_error("cannot load " + fileName + " (error " + std::to_string(GetLastError()) + ")");
  load_ = LookUpExport<abi::LoadFn>(module_, "Load");
  if (!load_) {
    FreeLibrary(module_);
    throw std::runtime_error(fileName + " exports no Load");
  }
}

// The driver pins itself once its threads run, so this unmaps it only when
// it was never opened.
DriverLibrary::~DriverLibrary() { FreeLibrary(module_); }

}  // namespace testbed
