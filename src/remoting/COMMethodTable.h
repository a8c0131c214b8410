// The handler of every remoted WIA method, found by its one-byte number.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "remoting/ParamList.h"
#include "remoting/rCOMMethods.h"
#include "win32.h"

namespace dromel {

// The HRESULT of a remoted call and its serialized reply list, empty when
// the call failed.
struct COMMethodResult {
  HRESULT hr = S_OK;
  std::vector<std::uint8_t> reply;
};

// The target's marshalled stream (owned by the object table), the decoded
// parameters and the command's tag.
using COMMethodHandler = std::function<COMMethodResult(IStream* object, ParamList params, ULONG tag)>;

using COMMethodTableType = std::map<rCOMMethods, COMMethodHandler>;
// Built while the library's static objects are constructed; read only after.
extern const COMMethodTableType COMMethodTable;
COMMethodTableType InitCOMMethodTable();

// True with a copy of the entry when the value has one.
bool FindCOMMethod(rCOMMethods method, COMMethodHandler& handler);

}  // namespace dromel
