/*
 * Flattens the handler groups into one map, built by InitCOMMethodTable and searched by
 * FindCOMMethod for each dispatched command.
 */
#include "remoting/COMMethodTable.h"

#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel {

COMMethodTableType InitCOMMethodTable() {
  COMMethodTableType table;
  for (const auto group : HandlerGroups()) {
    for (const HandlerEntry& entry : group) {
      if (entry.kind == HandlerEntry::kCarriedOut) {
        table.emplace(entry.method, entry.function);
      } else {
        // Copied out because the stored lambda outlives the loop's entry reference; emplace keeps
        // the first handler of a repeated method.
        const char* logName = entry.logName;
        table.emplace(entry.method, [logName](IStream*, ParamList, ULONG) { return NotCarriedOut(logName); });
      }
    }
  }
  return table;
}

bool FindCOMMethod(rCOMMethods method, COMMethodHandler& handler) {
  auto it = COMMethodTable.find(method);
  if (it == COMMethodTable.end()) return false;
  handler = it->second;
  return true;
}

}  // namespace dromel
