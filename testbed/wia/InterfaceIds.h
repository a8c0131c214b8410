// The identifier of each interface the service's objects offer, for the
// QueryInterface tables of ComObject.
#pragma once

#include "win32.h"

namespace testbed::wia {

// Declared without a general definition, so asking for an interface that has no specialisation
// below does not link instead of yielding a wrong identifier.
template <typename Interface>
const IID& IidOf();

// A full specialisation is not inline by itself; without the keyword, each source file including
// this header would define the function again and linking would fail.
template <>
inline const IID& IidOf<IClassFactory>() { return IID_IClassFactory; }
template <>
inline const IID& IidOf<IWiaDevMgr>() { return IID_IWiaDevMgr; }
template <>
inline const IID& IidOf<IWiaDevMgr2>() { return IID_IWiaDevMgr2; }
template <>
inline const IID& IidOf<IEnumWIA_DEV_INFO>() { return IID_IEnumWIA_DEV_INFO; }
template <>
inline const IID& IidOf<IWiaItem>() { return IID_IWiaItem; }
template <>
inline const IID& IidOf<IWiaItem2>() { return IID_IWiaItem2; }
template <>
inline const IID& IidOf<IEnumWiaItem>() { return IID_IEnumWiaItem; }
template <>
inline const IID& IidOf<IEnumWiaItem2>() { return IID_IEnumWiaItem2; }
template <>
inline const IID& IidOf<IEnumWIA_FORMAT_INFO>() { return IID_IEnumWIA_FORMAT_INFO; }
template <>
inline const IID& IidOf<IEnumSTATPROPSTG>() { return IID_IEnumSTATPROPSTG; }

}  // namespace testbed::wia
