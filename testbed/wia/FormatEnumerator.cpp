/*
 * Copies the formats into a shared snapshot, so later changes to the caller's vector do not reach
 * the enumerator.
 */
#include "FormatEnumerator.h"

namespace testbed::wia {

HRESULT EnumerateFormats(const std::vector<WIA_FORMAT_INFO>& formats, IEnumWIA_FORMAT_INFO** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new FormatEnumerator(std::make_shared<const std::vector<WIA_FORMAT_INFO>>(formats));
  return S_OK;
}

}  // namespace testbed::wia
