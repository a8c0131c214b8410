// The status codes of the exported C API.
#pragma once

#include "win32.h"

namespace dromel {

enum WIAStatus : ULONG {
  kWIASuccess = 0,
  kWIAUnknownError = 1,
  kWIARuntimeError = 2,
  kWIAZepError = 3,
  kWIADisconnected = 4,
  kWIABadParameter = 5,
  kWIABadCallback = 6,
  kWIAUnsupported = 7,
  // Used inside the registrations to say that a callback may be added; never returned.
  kWIAValidCallback = 9,
};

const char* GetStatusText(ULONG status);

}  // namespace dromel
