/*
 * Turns calls on property storages and enumerators into parameter bytes, and the replies back into
 * typed answers. Fixed parameters are written by a lambda handed to client.Call; calls with arrays
 * build their whole list, from CallStart onward, for CallWithList. The raw reply stays in the
 * CallAnswer part of each answer, and a ReplyReader walks it in wire order. The optional fields
 * are filled once the reader stands at the end without a failed read, so a caller finds the full
 * set of them or none.
 */
#include "PropertyCalls.h"

namespace testbed {
namespace {

// Tag bytes that open an array or a name record. An array's tag is followed by its count, then by
// its elements without tags of their own.
enum ArrayCode : std::uint8_t {
  kStatPropStg = 11,
  kULongArray = 15,
  kPropSpecArray = 16,
  kPropVariantArray = 17,
  kFormatArray = 18,
};
constexpr std::uint32_t kKindPropId = 1;  // PRSPEC_PROPID

// Reads a reply's records in order; any misfit leaves it failed.
class ReplyReader {
 public:
  explicit ReplyReader(const wire::Bytes& bytes) : bytes_(bytes) {}

  bool Ok() const { return ok_; }
  // Leftover bytes count against a reply as much as a failed read does, so callers can run their
  // reads one after another and ask once here.
  bool AtEnd() const { return ok_ && at_ == bytes_.size(); }

  bool Code(std::uint8_t code) {
    const auto b = Byte();
    // A missing byte is an empty optional, which equals no code, so running out of input fails in
    // the same way as a wrong tag.
    return ok_ = ok_ && b == code;
  }
  bool Method(std::uint8_t method) { return Code(params::kMethod) && Byte() == method && ok_; }
  std::optional<std::uint32_t> Scalar(std::uint8_t code) {
    if (!Code(code)) return std::nullopt;
    return U32();
  }
  // The payload keeps the length field in front of the data, so that AppendValue writes back the
  // same bytes. A VT_BSTR of two characters arrives as its type, the length 4 and 4 bytes of text,
  // and leaves a payload of 8 bytes. A VT_I4 has no length field and leaves 4.
  std::optional<WireValue> Value() {
    const auto vt = U32();
    if (!vt) return std::nullopt;
    WireValue value{*vt, {}};
    std::size_t size = 0;
    if (*vt == VT_EMPTY) size = 0;
    else if (*vt == VT_I4 || *vt == VT_UI4) size = 4;
    else if (*vt == VT_UI1) size = 1;
    else if (*vt == VT_BSTR || *vt == VT_CLSID || (*vt & VT_VECTOR)) {
      const auto length = U32();
      if (!length) return std::nullopt;
      wire::Writer(value.payload).U32(*length);
      size = *length;
    } else {
      // Without a known size nothing behind this value could be located, so the whole reply fails.
      return Fail<WireValue>();
    }
    if (!Take(size, value.payload)) return std::nullopt;
    return value;
  }
  std::optional<std::vector<WireValue>> Values() {
    const auto count = ArrayCount(kPropVariantArray);
    if (!count) return std::nullopt;
    std::vector<WireValue> values;
    // The count comes from the reply, so no room is reserved by it; the loop ends at the first
    // value the bytes cannot supply.
    for (std::uint32_t i = 0; i < *count; ++i) {
      auto value = Value();
      if (!value) return std::nullopt;
      values.push_back(*value);
    }
    return values;
  }
  std::optional<std::vector<std::uint32_t>> ULongs() {
    const auto count = ArrayCount(kULongArray);
    if (!count) return std::nullopt;
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < *count; ++i) {
      const auto v = U32();
      if (!v) return std::nullopt;
      values.push_back(*v);
    }
    return values;
  }
  std::optional<WireName> Name() {
    if (!Code(kStatPropStg)) return std::nullopt;
    const auto vt = U32();
    if (!vt) return std::nullopt;
    WireName name{*vt, {}, 0};
    // An empty record ends after its type: no length, name or id is read for it.
    if (*vt == VT_EMPTY) return name;
    const auto length = U32();
    // The length counts bytes and a UTF-16 unit takes two: 6 gives three units, while 7 fits no
    // name.
    if (!length || *length % 2) return Fail<WireName>();
    for (std::uint32_t i = 0; i < *length / 2; ++i) {
      const auto unit = U16();
      if (!unit) return std::nullopt;
      name.name.push_back(static_cast<char16_t>(*unit));
    }
    const auto propid = U32();
    if (!propid) return std::nullopt;
    name.propid = *propid;
    return name;
  }
  std::optional<std::vector<WireFormat>> Formats() {
    const auto count = ArrayCount(kFormatArray);
    if (!count) return std::nullopt;
    std::vector<WireFormat> formats;
    for (std::uint32_t i = 0; i < *count; ++i) {
      // Each record takes 20 bytes, a GUID of 16 and a tymed of 4. ReadGuid does not move at_, so
      // the step over it follows separately.
      const auto guid = at_ + 16 <= bytes_.size() ? wire::ReadGuid(bytes_, at_) : std::nullopt;
      if (!guid) return Fail<std::vector<WireFormat>>();
      at_ += 16;
      const auto tymed = U32();
      if (!tymed) return std::nullopt;
      formats.push_back({*guid, static_cast<std::int32_t>(*tymed)});
    }
    return formats;
  }

 private:
  template <class T>
  std::optional<T> Fail() {
    ok_ = false;
    return std::nullopt;
  }
  std::optional<std::uint32_t> ArrayCount(std::uint8_t code) {
    if (!Code(code)) return std::nullopt;
    return U32();
  }
  std::optional<std::uint8_t> Byte() {
    if (!ok_ || at_ >= bytes_.size()) return Fail<std::uint8_t>();
    return bytes_[at_++];
  }
  std::optional<std::uint16_t> U16() {
    const auto v = ok_ ? wire::ReadU16(bytes_, at_) : std::nullopt;
    if (!v) return Fail<std::uint16_t>();
    at_ += 2;
    return v;
  }
  std::optional<std::uint32_t> U32() {
    const auto v = ok_ ? wire::ReadU32(bytes_, at_) : std::nullopt;
    if (!v) return Fail<std::uint32_t>();
    at_ += 4;
    return v;
  }
  bool Take(std::size_t size, wire::Bytes& out) {
    // at_ advances only past bytes that were there, so the subtraction cannot wrap. Comparing what
    // is left with size also avoids adding a large length from the reply to at_.
    if (!ok_ || bytes_.size() - at_ < size) return ok_ = false;
    out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
               bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
    at_ += size;
    return true;
  }

  // Held by reference: the reply bytes must outlive the reader and stay unchanged while it reads.
  const wire::Bytes& bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

wire::Bytes CallStart(std::uint8_t method, std::uint32_t object) { return params::Call(method, object).Bytes(); }

void AppendValue(wire::Bytes& out, const WireValue& value) {
  wire::Writer(out).U32(value.vt).Raw(value.payload);
}

ObjectAnswer ObjectReply(CallAnswer call, std::uint8_t method) {
  ObjectAnswer answer;
  // Only the base part is assigned, so objectId stays empty until the reply has proved to fit.
  // This has to come before the reader starts on answer.data.
  static_cast<CallAnswer&>(answer) = std::move(call);
  ReplyReader r(answer.data);
  r.Method(method);
  const auto id = r.Scalar(params::kInt);
  if (r.AtEnd()) answer.objectId = id;
  return answer;
}

}  // namespace

WireValue WireValue::I4(std::int32_t v) {
  WireValue value{VT_I4, {}};
  wire::Writer(value.payload).U32(static_cast<std::uint32_t>(v));
  return value;
}

WireValue WireValue::Bstr(std::u16string_view text) {
  WireValue value{VT_BSTR, {}};
  wire::Writer w(value.payload);
  // The length is in bytes and no terminator is written: three characters give 6, then three
  // units.
  w.U32(static_cast<std::uint32_t>(text.size() * 2));
  for (const char16_t unit : text) w.U16(static_cast<std::uint16_t>(unit));
  return value;
}

WireValue WireValue::UI1(std::uint8_t v) { return {VT_UI1, {v}}; }

std::optional<std::int32_t> WireValue::AsInt() const {
  if ((vt != VT_I4 && vt != VT_UI4) || payload.size() != 4) return std::nullopt;
  // The bits are kept, so a VT_UI4 above 2147483647 comes out negative: 0xFFFFFFFF is returned as
  // -1.
  return static_cast<std::int32_t>(*wire::ReadU32(payload, 0));
}

std::optional<std::u16string> WireValue::AsText() const {
  if ((vt != VT_BSTR && vt != VT_CLSID) || payload.size() < 4) return std::nullopt;
  std::u16string text;
  // Starts behind the 4-byte length and goes by the payload's real size, not by what that length
  // says; an odd last byte is left out.
  for (std::size_t at = 4; at + 2 <= payload.size(); at += 2) text.push_back(static_cast<char16_t>(*wire::ReadU16(payload, at)));
  return text;
}

wire::Bytes PropSpecArray(std::span<const std::uint32_t> propids) {
  wire::Bytes out;
  wire::Writer w(out);
  // Each id takes 8 bytes, its kind and then the id, so two ids make 1 + 4 + 16 = 21 bytes.
  w.U8(kPropSpecArray).U32(static_cast<std::uint32_t>(propids.size()));
  for (const std::uint32_t id : propids) w.U32(kKindPropId).U32(id);
  return out;
}

wire::Bytes PropVariantArray(std::span<const WireValue> values) {
  wire::Bytes out;
  wire::Writer(out).U8(kPropVariantArray).U32(static_cast<std::uint32_t>(values.size()));
  for (const WireValue& value : values) AppendValue(out, value);
  return out;
}

CountAnswer EnumeratorGetCount(WiaClient& client, std::uint32_t enumerator, std::uint8_t method) {
  CountAnswer answer;
  static_cast<CallAnswer&>(answer) = client.Call(enumerator, method);
  ReplyReader r(answer.data);
  r.Method(method);
  const auto count = r.Scalar(params::kULong);
  if (r.AtEnd()) answer.count = count;
  return answer;
}

NextAnswer EnumeratorNext(WiaClient& client, std::uint32_t enumerator, std::uint8_t method, std::uint32_t celt) {
  NextAnswer answer;
  static_cast<CallAnswer&>(answer) = client.Call(enumerator, method, [&](params::ParamWriter& w) { w.ULong(celt); });
  ReplyReader r(answer.data);
  r.Method(method);
  // The reader cannot go back, so the reads must follow the wire order: the count first, then the
  // id.
  const auto fetched = r.Scalar(params::kULong);
  const auto id = r.Scalar(params::kInt);
  if (r.AtEnd()) {
    answer.fetched = fetched;
    answer.objectId = id;
  }
  return answer;
}

CallAnswer EnumeratorReset(WiaClient& client, std::uint32_t enumerator, std::uint8_t method) {
  return client.Call(enumerator, method);
}

NameAnswer NextPropertyName(WiaClient& client, std::uint32_t enumerator, std::uint32_t celt) {
  NameAnswer answer;
  static_cast<CallAnswer&>(answer) =
      client.Call(enumerator, methods::kPropertyNamesNext, [&](params::ParamWriter& w) { w.ULong(celt); });
  ReplyReader r(answer.data);
  r.Method(methods::kPropertyNamesNext);
  // Here the record comes before the count, the reverse of NextFormats, so the two read sequences
  // cannot be shared.
  auto name = r.Name();
  const auto fetched = r.Scalar(params::kULong);
  if (r.AtEnd()) {
    answer.name = std::move(name);
    answer.fetched = fetched;
  }
  return answer;
}

FormatsAnswer NextFormats(WiaClient& client, std::uint32_t enumerator, std::uint32_t celt) {
  FormatsAnswer answer;
  static_cast<CallAnswer&>(answer) =
      client.Call(enumerator, methods::kFormatsNext, [&](params::ParamWriter& w) { w.ULong(celt); });
  ReplyReader r(answer.data);
  r.Method(methods::kFormatsNext);
  const auto fetched = r.Scalar(params::kULong);
  auto formats = r.Formats();
  if (r.AtEnd()) {
    answer.fetched = fetched;
    answer.formats = std::move(formats);
  }
  return answer;
}

ObjectAnswer EnumProperties(WiaClient& client, std::uint32_t storage) {
  return ObjectReply(client.Call(storage, methods::kStorageEnum), methods::kStorageEnum);
}

ValuesAnswer ReadMultiple(WiaClient& client, std::uint32_t storage, std::span<const std::uint32_t> propids) {
  // The list opens with the method and the object, and the array is appended to the same bytes.
  // CallWithList takes this finished list where Call would take a lambda.
  wire::Bytes list = CallStart(methods::kStorageReadMultiple, storage);
  wire::Writer(list).Raw(PropSpecArray(propids));
  ValuesAnswer answer;
  static_cast<CallAnswer&>(answer) = client.CallWithList(storage, methods::kStorageReadMultiple, list);
  ReplyReader r(answer.data);
  r.Method(methods::kStorageReadMultiple);
  auto values = r.Values();
  if (r.AtEnd()) answer.values = std::move(values);
  return answer;
}

AttributesAnswer GetPropertyAttributes(WiaClient& client, std::uint32_t storage,
                                       std::span<const std::uint32_t> propids) {
  wire::Bytes list = CallStart(methods::kStorageGetPropertyAttributes, storage);
  wire::Writer(list).Raw(PropSpecArray(propids));
  AttributesAnswer answer;
  static_cast<CallAnswer&>(answer) = client.CallWithList(storage, methods::kStorageGetPropertyAttributes, list);
  ReplyReader r(answer.data);
  r.Method(methods::kStorageGetPropertyAttributes);
  // Two arrays follow each other, each with its own tag and count; they may differ in length
  // without failing the reply.
  auto flags = r.ULongs();
  auto values = r.Values();
  if (r.AtEnd()) {
    answer.flags = std::move(flags);
    answer.values = std::move(values);
  }
  return answer;
}

CallAnswer WriteMultiple(WiaClient& client, std::uint32_t storage, std::span<const std::uint32_t> propids,
                         std::span<const WireValue> values, std::uint32_t propidNameFirst) {
  wire::Bytes list = CallStart(methods::kStorageWriteMultiple, storage);
  // The ids and the values each carry their own count, which is what lets a test send unequal
  // numbers of them. propidNameFirst closes the list as a tagged number.
  wire::Writer(list).Raw(PropSpecArray(propids)).Raw(PropVariantArray(values)).U8(params::kULong).U32(propidNameFirst);
  return client.CallWithList(storage, methods::kStorageWriteMultiple, list);
}

ObjectAnswer QueryInterface(WiaClient& client, std::uint32_t object, std::uint8_t method, const GUID& clsid,
                            const GUID& iid) {
  // The method number serves twice, to make the call and to read its reply, because each kind of
  // object has its own number for QueryInterface.
  return ObjectReply(client.Call(object, method, [&](params::ParamWriter& w) { w.Guid(clsid).Guid(iid); }), method);
}

ObjectAnswer EnumChildItems(WiaClient& client, std::uint32_t item, std::uint8_t method) {
  return ObjectReply(client.Call(item, method), method);
}

}  // namespace testbed
