// The parameter lists the session host puts into its dispatches, written
// independently of the driver's codecs: each parameter is a one-byte type
// code and its little-endian payload, and a list is their concatenation.
// A call's list starts with the method's number and the target's object id.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "HostWire.h"

namespace testbed::params {

// The type codes of the parameter kinds the host sends.
enum TypeCode : std::uint8_t {
  kInt = 0,
  kString = 1,  // u32 count of UTF-16 units, then the units
  kLong = 2,
  kULong = 3,
  kGuid = 4,
  kPropVariant = 7,  // u32 VARTYPE, then the value's own form
  kMethod = 8,  // one byte
  kDataTransferInfo = 12,  // seven u32: size, section, buffer size, double buffer, three reserved
  kByteArray = 14,  // u32 count, then the bytes
};

// A _WIA_DATA_TRANSFER_INFO as the host fills it; by default a well-formed
// record of its own size.
struct DataTransferInfo {
  std::uint32_t size = 28;
  std::uint32_t section = 0;
  std::uint32_t bufferSize = 64 * 1024;
  std::uint32_t doubleBuffer = 0;
  std::uint32_t reserved[3] = {0, 0, 0};
};

class ParamWriter {
 public:
  ParamWriter& Int(std::int32_t v);
  ParamWriter& Long(std::int32_t v);
  ParamWriter& ULong(std::uint32_t v);
  ParamWriter& Guid(const GUID& g);
  ParamWriter& Method(std::uint8_t method);
  ParamWriter& String(std::u16string_view text);
  ParamWriter& ByteArray(std::span<const std::uint8_t> bytes);
  ParamWriter& TransferInfo(const DataTransferInfo& info);
  // A property value announcing `varType` and nothing after it: for a type
  // the wire form cannot carry, all the host can send of it.
  ParamWriter& PropertyValueOfType(std::uint32_t varType);
  const wire::Bytes& Bytes() const { return out_; }

 private:
  wire::Bytes out_;
};

// The start of every call: its method number and the object id it names.
ParamWriter Call(std::uint8_t method, std::uint32_t objectId);

// A call whose list is exactly `size` bytes long (the start of a call and a
// byte array to fill it); 0 gives an empty list. Sizes 1 to 11 cannot be
// built and raise std::invalid_argument.
wire::Bytes CallOfSize(std::uint8_t method, std::uint32_t objectId, std::size_t size);

// One parameter of a reply, as far as the host reads them: a method number,
// an int, a long or an unsigned long (each as its 32-bit value).
struct ReadParam {
  std::uint8_t code = 0;
  std::uint32_t value = 0;
};

// The records of a reply list, or nullopt when it holds a record the host
// does not read or ends part way through one.
std::optional<std::vector<ReadParam>> ReadScalars(std::span<const std::uint8_t> bytes);

}  // namespace testbed::params
