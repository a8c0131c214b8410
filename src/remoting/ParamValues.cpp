/*
 * Converts each parameter value between memory and its wire payload, one field at a time through
 * the cursor or the sink. The read_value and write_value of a type must handle the same fields in
 * the same order and widths, or the records after it are misread. For tagPROPSPEC and
 * _WIA_FORMAT_INFO, write_value goes through put_value, so single values and array elements have
 * the same bytes. PROPVARIANT and STATPROPSTG payloads are left to their codecs.
 */
#include "remoting/ParamValues.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "remoting/PropVariantCodec.h"
#include "remoting/StatPropStgCodec.h"

namespace dromel {

namespace {

// The fields take 4 + 4 + 8 + 4 = 20 bytes; the other 4 of the 24 are carried on the wire as well.
constexpr std::size_t kTransferParamsFields = 20;
static_assert(sizeof(_WiaTransferParams) == 24, "the record ends in 4 bytes of padding");

constexpr std::size_t kGuidBytes = 16;

// Needs 16 writable bytes at out: Data1 at 0, Data2 at 4, Data3 at 6 and Data4 at 8. The first
// three are little-endian numbers, while Data4 is a byte array and keeps its order.
void PutGuid(std::uint8_t* out, const _GUID& value) {
  PutLE(out, static_cast<std::uint32_t>(value.Data1));
  PutLE(out + 4, static_cast<std::uint16_t>(value.Data2));
  PutLE(out + 6, static_cast<std::uint16_t>(value.Data3));
  std::memcpy(out + 8, value.Data4, sizeof(value.Data4));
}

}  // namespace

void read_value(ReadCursor& cursor, int& value) { value = cursor.ReadLE<std::int32_t>(); }
// Reading as signed keeps the sign where long is wider: the bytes FF FF FF FF give -1, not
// 4294967295.
void read_value(ReadCursor& cursor, long& value) { value = cursor.ReadLE<std::int32_t>(); }
void read_value(ReadCursor& cursor, unsigned long& value) { value = cursor.ReadLE<std::uint32_t>(); }
void read_value(ReadCursor& cursor, unsigned char& value) { value = cursor.ReadLE<std::uint8_t>(); }
void read_value(ReadCursor& cursor, rCOMMethods& value) { value = static_cast<rCOMMethods>(cursor.ReadLE<std::uint8_t>()); }

void read_value(ReadCursor& cursor, VARENUM& value) {
  // Read unsigned, so the single upper bound also stops what would be a negative number: 0x1003
  // passes, 0x10000 and 0xFFFFFFFF raise.
  const auto raw = cursor.ReadLE<std::uint32_t>();
  // The enumeration holds 16-bit values only; a wider one cannot be kept.
  if (raw > 0xFFFFu) throw std::out_of_range("VARENUM value out of range: " + std::to_string(raw));
  value = static_cast<VARENUM>(raw);
}

void read_value(ReadCursor& cursor, _GUID& value) {
  value.Data1 = cursor.ReadLE<std::uint32_t>();
  value.Data2 = cursor.ReadLE<std::uint16_t>();
  value.Data3 = cursor.ReadLE<std::uint16_t>();
  cursor.ReadBytes(value.Data4, sizeof(value.Data4));
}

// Both fields are read before the kind is tested, and value is untouched if the test raises.
void read_value(ReadCursor& cursor, tagPROPSPEC& value) {
  const auto kind = cursor.ReadLE<std::uint32_t>();
  const auto propId = cursor.ReadLE<std::uint32_t>();
  // The wire has no room for a name: a specification by name (or of any
  // kind but a property id) would make a pointer of the id's bytes.
  if (kind != PRSPEC_PROPID)
    throw std::out_of_range("Property specification of kind " + std::to_string(kind) + " cannot be carried");
  // On a 64-bit build the union is as wide as a pointer and propid fills only 4 bytes of it, so
  // the rest and the padding are cleared first.
  std::memset(&value, 0, sizeof(value));
  value.ulKind = kind;
  value.propid = propId;
}

void read_value(ReadCursor& cursor, _WIA_FORMAT_INFO& value) {
  read_value(cursor, value.guidFormatID);
  value.lTymed = cursor.ReadLE<std::int32_t>();
}

void read_value(ReadCursor& cursor, _WiaTransferParams& value) {
  // Asks for all 24 bytes at once, so that a short record raises before value is changed.
  cursor.Require(sizeof(_WiaTransferParams));
  std::memset(&value, 0, sizeof(value));
  value.lMessage = cursor.ReadLE<std::int32_t>();
  value.lPercentComplete = cursor.ReadLE<std::int32_t>();
  value.ulTransferredBytes = cursor.ReadLE<std::uint64_t>();
  value.hrErrorStatus = cursor.ReadLE<std::int32_t>();
  // Moves over the 4 padding bytes; without this the next record would be read from offset 20
  // instead of 24.
  cursor.Skip(sizeof(_WiaTransferParams) - kTransferParamsFields);
}

// Seven 4-byte fields, 28 bytes in all, with no padding on the wire.
void read_value(ReadCursor& cursor, _WIA_DATA_TRANSFER_INFO& value) {
  value.ulSize = cursor.ReadLE<std::uint32_t>();
  value.ulSection = cursor.ReadLE<std::uint32_t>();
  value.ulBufferSize = cursor.ReadLE<std::uint32_t>();
  value.bDoubleBuffer = cursor.ReadLE<std::int32_t>();
  value.ulReserved1 = cursor.ReadLE<std::uint32_t>();
  value.ulReserved2 = cursor.ReadLE<std::uint32_t>();
  value.ulReserved3 = cursor.ReadLE<std::uint32_t>();
}

void read_value(ReadCursor& cursor, OLECHAR*& value) {
  const auto count = cursor.ReadLE<std::uint32_t>();
  // Checked before the allocation: a count of 3 needs 6 bytes, and a count larger than the data
  // raises without allocating. It also means that the loop below cannot run out of bytes and leak
  // the string. The count is widened first, since doubling 0x80000000 in 32 bits would give 0.
  cursor.Require(std::size_t{count} * 2);
  // One unit more than the wire carries, all zero before the units go in,
  // so that the text ends in a zero unit inside its own length.
  BSTR text = SysAllocStringLen(nullptr, count + 1);
  if (!text) throw std::bad_alloc();
  // For a count of 3 this clears 4 units, and SysStringLen of the result is 4. The loop then fills
  // units 0 to 2 and leaves unit 3 as the terminator.
  std::memset(text, 0, (std::size_t{count} + 1) * sizeof(OLECHAR));
  for (std::uint32_t i = 0; i < count; ++i) text[i] = static_cast<OLECHAR>(cursor.ReadLE<std::uint16_t>());
  value = text;
}

void read_value(ReadCursor& cursor, tagPROPVARIANT& value) { DeserializePropVariant(cursor, &value); }
void read_value(ReadCursor& cursor, tagSTATPROPSTG& value) { DeserializeStatPropStg(cursor, &value); }

void write_value(ByteSink& sink, int value) { WriteLE(sink, static_cast<std::int32_t>(value)); }
void write_value(ByteSink& sink, long value) { WriteLE(sink, static_cast<std::int32_t>(value)); }
void write_value(ByteSink& sink, unsigned long value) { WriteLE(sink, static_cast<std::uint32_t>(value)); }
void write_value(ByteSink& sink, unsigned char value) { WriteLE(sink, value); }
void write_value(ByteSink& sink, rCOMMethods value) { WriteLE(sink, static_cast<std::uint8_t>(value)); }
void write_value(ByteSink& sink, VARENUM value) { WriteLE(sink, static_cast<std::uint32_t>(value)); }

void write_value(ByteSink& sink, const _GUID& value) {
  std::uint8_t bytes[kGuidBytes];
  PutGuid(bytes, value);
  WriteBytes(sink, bytes, sizeof(bytes));
}

void put_value(std::uint8_t* out, int value) { PutLE(out, static_cast<std::int32_t>(value)); }
void put_value(std::uint8_t* out, unsigned long value) { PutLE(out, static_cast<std::uint32_t>(value)); }

// Fills 8 bytes: the kind at 0, the id at 4. A specification by name therefore still takes a full
// record, with 0 as its id, and read_value refuses it by its kind.
void put_value(std::uint8_t* out, const tagPROPSPEC& value) {
  PutLE(out, static_cast<std::uint32_t>(value.ulKind));
  // Only the id form has an id; the name form's pointer bits stay here.
  PutLE(out + 4, static_cast<std::uint32_t>(value.ulKind == PRSPEC_PROPID ? value.propid : 0));
}

// The GUID takes bytes 0 to 15 and lTymed 16 to 19, which makes up the 20 of kFixedWireSize. The
// two must change together, because arrays advance by that constant.
void put_value(std::uint8_t* out, const _WIA_FORMAT_INFO& value) {
  PutGuid(out, value.guidFormatID);
  PutLE(out + kGuidBytes, static_cast<std::int32_t>(value.lTymed));
}

// The buffer is sized by the same constant that arrays use as their stride, so put_value must fill
// exactly that many bytes.
void write_value(ByteSink& sink, const tagPROPSPEC& value) {
  std::uint8_t bytes[kFixedWireSize<tagPROPSPEC>];
  put_value(bytes, value);
  WriteBytes(sink, bytes, sizeof(bytes));
}

void write_value(ByteSink& sink, const _WIA_FORMAT_INFO& value) {
  std::uint8_t bytes[kFixedWireSize<_WIA_FORMAT_INFO>];
  put_value(bytes, value);
  WriteBytes(sink, bytes, sizeof(bytes));
}

void write_value(ByteSink& sink, const _WiaTransferParams& value) {
  WriteLE(sink, static_cast<std::int32_t>(value.lMessage));
  WriteLE(sink, static_cast<std::int32_t>(value.lPercentComplete));
  WriteLE(sink, static_cast<std::uint64_t>(value.ulTransferredBytes));
  WriteLE(sink, static_cast<std::int32_t>(value.hrErrorStatus));
  // The padding goes out as zeros: a copy of the record need not keep its
  // padding, so what it holds is indeterminate memory of this process, which
  // must neither reach the peer nor make the bytes differ from run to run.
  static constexpr std::uint8_t kZeroPadding[sizeof(_WiaTransferParams) - kTransferParamsFields] = {};
  WriteBytes(sink, kZeroPadding, sizeof(kZeroPadding));
}

void write_value(ByteSink& sink, const _WIA_DATA_TRANSFER_INFO& value) {
  WriteLE(sink, static_cast<std::uint32_t>(value.ulSize));
  WriteLE(sink, static_cast<std::uint32_t>(value.ulSection));
  WriteLE(sink, static_cast<std::uint32_t>(value.ulBufferSize));
  WriteLE(sink, static_cast<std::int32_t>(value.bDoubleBuffer));
  WriteLE(sink, static_cast<std::uint32_t>(value.ulReserved1));
  WriteLE(sink, static_cast<std::uint32_t>(value.ulReserved2));
  WriteLE(sink, static_cast<std::uint32_t>(value.ulReserved3));
}

// The value must be a real BSTR or null, because SysStringLen reads the length stored in front of
// the text. Zero units inside the text are therefore sent too. Null has length 0 and goes out as a
// bare count of 0, which the reader turns into an allocated string of one zero unit, not into
// null.
void write_value(ByteSink& sink, OLECHAR* value) {
  const UINT count = SysStringLen(value);
  WriteLE(sink, static_cast<std::uint32_t>(count));
  for (UINT i = 0; i < count; ++i) WriteLE(sink, static_cast<std::uint16_t>(value[i]));
}

void write_value(ByteSink& sink, const tagPROPVARIANT& value) { SerializePropVariant(value, sink); }
void write_value(ByteSink& sink, const tagSTATPROPSTG& value) { SerializeStatPropStg(value, sink); }

}  // namespace dromel
