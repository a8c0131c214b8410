// IEnumWIA_FORMAT_INFO: the format and medium pairs an item offers.
#pragma once

#include "Enumerator.h"

namespace testbed::wia {

struct FormatTraits {
  using Interface = IEnumWIA_FORMAT_INFO;
  using Element = WIA_FORMAT_INFO;
  using Out = WIA_FORMAT_INFO;
  static constexpr const char* kName = "IEnumWIA_FORMAT_INFO";
  static constexpr ObjectKind kKind = ObjectKind::FormatEnumerator;
  static HRESULT Copy(const Element& from, Out* to) {
    *to = from;
    return S_OK;
  }
  static void Release(Out*) {}
};

using FormatEnumerator = Enumerator<FormatTraits>;

// A new enumerator of the formats; E_POINTER without a place for it.
HRESULT EnumerateFormats(const std::vector<WIA_FORMAT_INFO>& formats, IEnumWIA_FORMAT_INFO** enumerator);

}  // namespace testbed::wia
