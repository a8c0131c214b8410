// The scanning application's calls on property storages, enumerators and
// QueryInterface, as free functions over the client's generic call: each
// writes the host's own parameter list and reads the reply as the host does,
// so tests read like an application. The ids these calls hand back are not
// among the client's held ids; the caller gives them back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "WiaClient.h"

namespace testbed {

namespace methods {
inline constexpr std::uint8_t kDevInfoGetCount = 18;
inline constexpr std::uint8_t kDevInfoNext = 19;
inline constexpr std::uint8_t kDevInfoReset = 20;
inline constexpr std::uint8_t kStorageEnum = 25;
inline constexpr std::uint8_t kStorageGetPropertyAttributes = 27;
inline constexpr std::uint8_t kStorageQueryInterface = 29;
inline constexpr std::uint8_t kStorageReadMultiple = 30;
inline constexpr std::uint8_t kStorageWriteMultiple = 37;
inline constexpr std::uint8_t kItemEnumChildItems = 48;
inline constexpr std::uint8_t kItemQueryInterface = 54;
inline constexpr std::uint8_t kItem2EnumChildItems = 61;
inline constexpr std::uint8_t kItem2QueryInterface = 71;
inline constexpr std::uint8_t kItem2EnumGetCount = 83;
inline constexpr std::uint8_t kItem2EnumNext = 84;
inline constexpr std::uint8_t kFormatsGetCount = 88;
inline constexpr std::uint8_t kFormatsNext = 89;
inline constexpr std::uint8_t kFormatsReset = 90;
inline constexpr std::uint8_t kPropertyNamesNext = 95;
inline constexpr std::uint8_t kItem2EnumQueryInterface = 98;
inline constexpr std::uint8_t kPropertyNamesQueryInterface = 99;
inline constexpr std::uint8_t kItemEnumReset = 100;
inline constexpr std::uint8_t kItemEnumQueryInterface = 101;
inline constexpr std::uint8_t kItemEnumNext = 102;
inline constexpr std::uint8_t kItemEnumGetCount = 103;
}  // namespace methods

// One property value in its wire form: the VARTYPE and what follows it.
struct WireValue {
  std::uint32_t vt = VT_EMPTY;
  wire::Bytes payload;
  bool operator==(const WireValue&) const = default;

  static WireValue Empty() { return {}; }
  static WireValue I4(std::int32_t v);
  static WireValue Bstr(std::u16string_view text);
  // A VT_UI1: the wire form takes it from the host, the driver cannot send it.
  static WireValue UI1(std::uint8_t v);
  // The value as an int, for VT_I4 and VT_UI4.
  std::optional<std::int32_t> AsInt() const;
  // The text of a VT_BSTR or VT_CLSID.
  std::optional<std::u16string> AsText() const;
};

// One property name record.
struct WireName {
  std::uint32_t vt = VT_EMPTY;
  std::u16string name;
  std::uint32_t propid = 0;
};

struct WireFormat {
  GUID format{};
  std::int32_t tymed = 0;
};

// Each reply's fields, set when the reply has exactly the form of a
// successful one.
struct CountAnswer : CallAnswer {
  std::optional<std::uint32_t> count;
};
struct NextAnswer : CallAnswer {
  std::optional<std::uint32_t> fetched;
  std::optional<std::uint32_t> objectId;
};
struct ValuesAnswer : CallAnswer {
  std::optional<std::vector<WireValue>> values;
};
struct AttributesAnswer : CallAnswer {
  std::optional<std::vector<std::uint32_t>> flags;
  std::optional<std::vector<WireValue>> values;
};
struct NameAnswer : CallAnswer {
  std::optional<WireName> name;
  std::optional<std::uint32_t> fetched;
};
struct FormatsAnswer : CallAnswer {
  std::optional<std::uint32_t> fetched;
  std::optional<std::vector<WireFormat>> formats;
};

// ---- Any enumerator, by the method numbers of its kind ----
CountAnswer EnumeratorGetCount(WiaClient& client, std::uint32_t enumerator, std::uint8_t method);
// Device information, WIA 1 and WIA 2 items: [method, fetched, id].
NextAnswer EnumeratorNext(WiaClient& client, std::uint32_t enumerator, std::uint8_t method, std::uint32_t celt = 1);
CallAnswer EnumeratorReset(WiaClient& client, std::uint32_t enumerator, std::uint8_t method);
NameAnswer NextPropertyName(WiaClient& client, std::uint32_t enumerator, std::uint32_t celt = 1);
FormatsAnswer NextFormats(WiaClient& client, std::uint32_t enumerator, std::uint32_t celt);

// ---- Property storages ----
ObjectAnswer EnumProperties(WiaClient& client, std::uint32_t storage);
ValuesAnswer ReadMultiple(WiaClient& client, std::uint32_t storage, std::span<const std::uint32_t> propids);
AttributesAnswer GetPropertyAttributes(WiaClient& client, std::uint32_t storage,
                                       std::span<const std::uint32_t> propids);
// As many values as ids, or any other number of them.
CallAnswer WriteMultiple(WiaClient& client, std::uint32_t storage, std::span<const std::uint32_t> propids,
                         std::span<const WireValue> values, std::uint32_t propidNameFirst = 2);

// ---- QueryInterface of any object, by its kind's method; EnumChildItems ----
ObjectAnswer QueryInterface(WiaClient& client, std::uint32_t object, std::uint8_t method, const GUID& clsid,
                            const GUID& iid);
ObjectAnswer EnumChildItems(WiaClient& client, std::uint32_t item, std::uint8_t method);

// The bytes of a list of parameters as the host writes them, for tests
// that send a call by hand.
wire::Bytes PropSpecArray(std::span<const std::uint32_t> propids);
wire::Bytes PropVariantArray(std::span<const WireValue> values);

}  // namespace testbed
