// The name text of each command code, for log and trace lines only.
#pragma once

#include <map>

#include "win32.h"

namespace dromel {

using CommandNameMap = std::map<BYTE, const char*>;

CommandNameMap BuildCommandNames();

// Built when the library is loaded, released when it is unloaded; nothing
// changes it in between.
extern const CommandNameMap CommandNames;

// The name of codes 1 to 13, "Invalid command code" for any other value. The
// text is constant and not freed by the caller.
const char* GetCommandName(BYTE code);

}  // namespace dromel
