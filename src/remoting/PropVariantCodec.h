// The property record of one PROPVARIANT, written and read for the
// parameters that carry property values.
#pragma once

#include "remoting/WireBytes.h"
#include "win32.h"

namespace dromel {

// Appends the value's record. A conversion failure is logged and raised
// again.
void SerializePropVariant(const PROPVARIANT& value, ByteSink sink);

// Reads one record and fills *value, written only when the whole record has
// converted; the caller owns what it then holds (PropVariantClear releases
// it). A conversion failure is logged and raised again.
void DeserializePropVariant(ReadCursor& cursor, PROPVARIANT* value);

}  // namespace dromel
