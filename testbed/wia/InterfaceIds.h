// The identifier of each interface the service's objects offer, for the
// QueryInterface tables of ComObject.
#pragma once

#include "win32.h"

namespace testbed::wia {

template <typename Interface>
const IID& IidOf();

template <>
inline const IID& IidOf<IClassFactory>() { return IID_IClassFactory; }
template <>
inline const IID& IidOf<IWiaDevMgr>() { return IID_IWiaDevMgr; }
template <>
inline const IID& IidOf<IWiaDevMgr2>() { return IID_IWiaDevMgr2; }
template <>
inline const IID& IidOf<IEnumWIA_DEV_INFO>() { return IID_IEnumWIA_DEV_INFO; }

}  // namespace testbed::wia
