/*
 * Converts a PROPVARIANT to and from bytes through a temporary property object, which the tables
 * choose by VARTYPE.
 */
#include "remoting/PropVariantCodec.h"

#include <exception>

#include "common/AlwaysOnLog.h"
#include "remoting/PropertyTables.h"

namespace dromel {

void SerializePropVariant(const PROPVARIANT& value, ByteSink sink) {
  try {
    // A PROPVARIANT has neither property id nor name, so 0 and kSerializedName fill those
    // arguments.
    const auto property = GetPropertyFactory(value.vt)(0, kSerializedName, value);
    property->Serialize(sink);
  } catch (const std::exception& e) {
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Failed to serialize WIA variant property data, exception caught: %s. WIA scanning will "
                     "fail unexpectedly. Variable Type = 0x%x",
                     kTagTorveWia, e.what(), static_cast<unsigned>(value.vt));
    throw;
  }
}

void DeserializePropVariant(ReadCursor& cursor, PROPVARIANT* value) {
  // Read outside the try, so a record too short for its VARTYPE raises without a log entry. The
  // deserializer gets the cursor already past these 4 bytes.
  const auto varType = cursor.ReadLE<std::uint32_t>();
  try {
    const auto property = GetPropertyDeserializer(varType)(cursor);
    *value = property->ToPropVariant();
  } catch (const std::exception& e) {
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Failed to deserialize WIA variant property data, exception caught: %s. WIA scanning will "
                     "fail unexpectedly. type = 0x%x",
                     kTagTorveWia, e.what(), static_cast<unsigned>(varType));
    throw;
  }
}

}  // namespace dromel
