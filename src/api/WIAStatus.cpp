/*
 * Looks up the text by index, so kTexts must follow the numeric order of WIAStatus; 8 and above
 * get the fallback.
 */
#include "api/WIAStatus.h"

namespace dromel {

const char* GetStatusText(ULONG status) {
  static constexpr const char* kTexts[] = {"Success",      "Unknown error", "Runtime error", "ZEP error",
                                           "Disconnected", "Bad parameter", "Bad callback",  "Unsupported"};
  return status < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[status] : "Invalid status code";
}

}  // namespace dromel
