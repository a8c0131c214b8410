// The name record of one STATPROPSTG, written and read for the parameters
// that carry property descriptions.
#pragma once

#include "remoting/WireBytes.h"
#include "win32.h"

namespace dromel {

// Appends the record. A conversion failure is logged and raised again.
void SerializeStatPropStg(const STATPROPSTG& record, ByteSink sink);

// Reads one record and fills *record, written only when the whole record has
// converted; the caller owns the name it then holds (a BSTR, released with
// SysFreeString). A conversion failure is logged and raised again.
void DeserializeStatPropStg(ReadCursor& cursor, STATPROPSTG* record);

}  // namespace dromel
