// The payload of each parameter value type: read from the received bytes and
// written to a reply or request, field by field in little-endian order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "remoting/WireBytes.h"
#include "remoting/rCOMMethods.h"
#include "win32.h"

namespace dromel {

// int and long both travel as i32 and unsigned long as u32, also where long
// is 64 bits wide.
void read_value(ReadCursor& cursor, int& value);
void read_value(ReadCursor& cursor, long& value);
void read_value(ReadCursor& cursor, unsigned long& value);
void read_value(ReadCursor& cursor, unsigned char& value);
void read_value(ReadCursor& cursor, rCOMMethods& value);
void read_value(ReadCursor& cursor, VARENUM& value);
void read_value(ReadCursor& cursor, _GUID& value);
void read_value(ReadCursor& cursor, tagPROPSPEC& value);
void read_value(ReadCursor& cursor, _WIA_FORMAT_INFO& value);
void read_value(ReadCursor& cursor, _WiaTransferParams& value);
void read_value(ReadCursor& cursor, _WIA_DATA_TRANSFER_INFO& value);
// These allocate what they read into the value (a BSTR, the contents of a
// PROPVARIANT, the name of a STATPROPSTG) and only once the whole payload
// has been read.
void read_value(ReadCursor& cursor, OLECHAR*& value);
void read_value(ReadCursor& cursor, tagPROPVARIANT& value);
void read_value(ReadCursor& cursor, tagSTATPROPSTG& value);

void write_value(ByteSink& sink, int value);
void write_value(ByteSink& sink, long value);
void write_value(ByteSink& sink, unsigned long value);
void write_value(ByteSink& sink, unsigned char value);
void write_value(ByteSink& sink, rCOMMethods value);
void write_value(ByteSink& sink, VARENUM value);
void write_value(ByteSink& sink, const _GUID& value);
void write_value(ByteSink& sink, const tagPROPSPEC& value);
void write_value(ByteSink& sink, const _WIA_FORMAT_INFO& value);
void write_value(ByteSink& sink, const _WiaTransferParams& value);
void write_value(ByteSink& sink, const _WIA_DATA_TRANSFER_INFO& value);
void write_value(ByteSink& sink, OLECHAR* value);
void write_value(ByteSink& sink, const tagPROPVARIANT& value);
void write_value(ByteSink& sink, const tagSTATPROPSTG& value);

// The element types whose records all take the same bytes on the wire (0
// for the others): an array of them is sized once and each record written
// in place by put_value, which writes exactly what write_value appends.
template <class T>
inline constexpr std::size_t kFixedWireSize = 0;
template <>
inline constexpr std::size_t kFixedWireSize<int> = 4;
template <>
inline constexpr std::size_t kFixedWireSize<unsigned long> = 4;
template <>
inline constexpr std::size_t kFixedWireSize<tagPROPSPEC> = 8;
template <>
inline constexpr std::size_t kFixedWireSize<_WIA_FORMAT_INFO> = 20;

void put_value(std::uint8_t* out, int value);
void put_value(std::uint8_t* out, unsigned long value);
void put_value(std::uint8_t* out, const tagPROPSPEC& value);
void put_value(std::uint8_t* out, const _WIA_FORMAT_INFO& value);

// The fewest bytes one array element takes on the wire, which bounds an
// array's count by the bytes that remain.
template <class T>
inline constexpr std::size_t kMinWireSize = 4;
template <>
inline constexpr std::size_t kMinWireSize<unsigned char> = 1;
template <>
inline constexpr std::size_t kMinWireSize<tagPROPSPEC> = 8;
template <>
inline constexpr std::size_t kMinWireSize<_WIA_FORMAT_INFO> = 20;

// What the reader allocated inside a value of T, and how it is given back.
template <class T>
struct ReadValueRelease {
  static constexpr bool kAllocates = false;
};
template <>
struct ReadValueRelease<OLECHAR*> {
  static constexpr bool kAllocates = true;
  static void Release(OLECHAR* value) { SysFreeString(value); }
};
template <>
struct ReadValueRelease<tagPROPVARIANT> {
  static constexpr bool kAllocates = true;
  static void Release(tagPROPVARIANT value) { PropVariantClear(&value); }
};
template <>
struct ReadValueRelease<tagSTATPROPSTG> {
  static constexpr bool kAllocates = true;
  static void Release(const tagSTATPROPSTG& value) { SysFreeString(value.lpwstrName); }
};

}  // namespace dromel
