/*
 * Converts one STATPROPSTG to bytes and back through a short-lived property object chosen by its
 * VARTYPE. The VARTYPE leads the record, so reading takes it first and then passes it on with the
 * cursor, which by then stands at the name. Either way a failure is logged with that VARTYPE and
 * raised again.
 */
#include "remoting/StatPropStgCodec.h"

#include <exception>
#include <string>

#include "common/AlwaysOnLog.h"
#include "remoting/WiaStatProperties.h"

namespace dromel {

void SerializeStatPropStg(const STATPROPSTG& record, ByteSink sink) {
  try {
    const auto property = GetStatPropertyFactory(record.vt)(0, kSerializedName, record);
    property->Serialize(sink);
  } catch (const std::exception& e) {
    const std::string name = record.lpwstrName ? NarrowText(record.lpwstrName) : std::string("(null)");
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Failed to serialize WIA static property data for property %s ,type = 0x%x . exception "
                     "caught: %s. WIA scanning will fail unexpectedly.",
                     kTagTorveWia, name.c_str(), static_cast<unsigned>(record.vt), e.what());
    throw;
  }
}

void DeserializeStatPropStg(ReadCursor& cursor, STATPROPSTG* record) {
  // Read outside the try: a record too short for its VARTYPE raises std::out_of_range without the
  // log line, which would have no type to report.
  const auto varType = cursor.ReadLE<std::uint32_t>();
  try {
    const auto property = GetStatPropertyDeserializer(varType)(varType, cursor);
    *record = property->ToStatPropStg();
  } catch (const std::exception& e) {
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Failed to deserialize WIA static property data, exception caught: %s. WIA scanning will "
                     "fail unexpectedly. type = 0x%x",
                     kTagTorveWia, e.what(), static_cast<unsigned>(varType));
    throw;
  }
}

}  // namespace dromel
