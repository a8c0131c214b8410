/*
 * Builds and reads lists of type-coded parameters. Each ParamWriter method appends one code and
 * its payload to the same buffer and returns the writer, so the order of chained calls is the
 * order on the wire. Call starts a list, CallOfSize pads one to a chosen length, and ReadScalars
 * walks a reply back into codes and values.
 */
#include "HostParams.h"

#include <stdexcept>
#include <vector>

namespace testbed::params {

ParamWriter& ParamWriter::Int(std::int32_t v) {
  wire::Writer(out_).U8(kInt).U32(static_cast<std::uint32_t>(v));
  return *this;
}

ParamWriter& ParamWriter::Long(std::int32_t v) {
  wire::Writer(out_).U8(kLong).U32(static_cast<std::uint32_t>(v));
  return *this;
}

ParamWriter& ParamWriter::ULong(std::uint32_t v) {
  wire::Writer(out_).U8(kULong).U32(v);
  return *this;
}

ParamWriter& ParamWriter::Guid(const GUID& g) {
  wire::Writer(out_).U8(kGuid).Guid(g);
  return *this;
}

ParamWriter& ParamWriter::Method(std::uint8_t method) {
  wire::Writer(out_).U8(kMethod).U8(method);
  return *this;
}

ParamWriter& ParamWriter::String(std::u16string_view text) {
  wire::Writer w(out_);
  // Counts UTF-16 units, not bytes or characters: a surrogate pair counts as two.
  w.U8(kString).U32(static_cast<std::uint32_t>(text.size()));
  for (char16_t unit : text) w.U16(static_cast<std::uint16_t>(unit));
  return *this;
}

ParamWriter& ParamWriter::ByteArray(std::span<const std::uint8_t> bytes) {
  wire::Writer(out_).U8(kByteArray).U32(static_cast<std::uint32_t>(bytes.size())).Raw(bytes);
  return *this;
}

ParamWriter& ParamWriter::TransferInfo(const DataTransferInfo& info) {
  // The size field is sent as the caller set it; the parameter takes 29 bytes with its code
  // whatever that field says.
  wire::Writer(out_)
      .U8(kDataTransferInfo)
      .U32(info.size)
      .U32(info.section)
      .U32(info.bufferSize)
      .U32(info.doubleBuffer)
      .U32(info.reserved[0])
      .U32(info.reserved[1])
      .U32(info.reserved[2]);
  return *this;
}

ParamWriter& ParamWriter::PropertyValueOfType(std::uint32_t varType) {
  wire::Writer(out_).U8(kPropVariant).U32(varType);
  return *this;
}

ParamWriter Call(std::uint8_t method, std::uint32_t objectId) {
  ParamWriter w;
  w.Method(method).Int(static_cast<std::int32_t>(objectId));
  return w;
}

wire::Bytes CallOfSize(std::uint8_t method, std::uint32_t objectId, std::size_t size) {
  // Method (2 bytes), object id (5), byte array header (5).
  constexpr std::size_t kFixed = 2 + 5 + 5;
  if (size == 0) return {};
  if (size < kFixed) throw std::invalid_argument("a call of " + std::to_string(size) + " bytes cannot be built");
  std::vector<std::uint8_t> fill(size - kFixed);
  // A size of 20 leaves 8 fill bytes, 0 to 7; past 255 the pattern starts again at 0.
  for (std::size_t i = 0; i < fill.size(); ++i) fill[i] = static_cast<std::uint8_t>(i);
  return Call(method, objectId).ByteArray(fill).Bytes();
}

// An empty list gives an empty vector, not nullopt. The bytes 8, 48, 0, 5, 0, 0, 0 give {8, 48}
// and {0, 5}.
std::optional<std::vector<ReadParam>> ReadScalars(std::span<const std::uint8_t> bytes) {
  std::vector<ReadParam> params;
  std::size_t at = 0;
  while (at < bytes.size()) {
    ReadParam param{bytes[at++], 0};
    if (param.code == kMethod) {
      if (at + 1 > bytes.size()) return std::nullopt;
      param.value = bytes[at++];
    } else if (param.code == kInt || param.code == kLong || param.code == kULong) {
      const auto value = wire::ReadU32(bytes, at);
      if (!value) return std::nullopt;
      param.value = *value;
      at += 4;
    } else {
      // The code decides the payload's length, so after an unread code the next record cannot be
      // located.
      return std::nullopt;
    }
    params.push_back(param);
  }
  return params;
}

}  // namespace testbed::params
