// The scanning application's calls on items and WIA 2 items, and its
// QueryInterface on any remoted object, as the session host makes them over
// a WiaClient. The ids these calls hand out are not the client's to give
// back: a caller keeps them and destroys them itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "WiaClient.h"

namespace testbed::items {

// The method numbers of these calls.
namespace methods {
inline constexpr std::uint8_t kDeviceDlg = 43;
inline constexpr std::uint8_t kEnumChildItems = 48;
inline constexpr std::uint8_t kGetItemType = 52;
inline constexpr std::uint8_t kGetRootItem = 53;
inline constexpr std::uint8_t kItemQueryInterface = 54;
inline constexpr std::uint8_t kEnumChildItems2 = 61;
inline constexpr std::uint8_t kGetItemCategory2 = 66;
inline constexpr std::uint8_t kGetItemType2 = 67;
inline constexpr std::uint8_t kItem2QueryInterface = 71;
// QueryInterface of the other object kinds.
inline constexpr std::uint8_t kPropertyStorageQueryInterface = 29;
inline constexpr std::uint8_t kItem2EnumeratorQueryInterface = 98;
inline constexpr std::uint8_t kPropertyEnumeratorQueryInterface = 99;
inline constexpr std::uint8_t kItemEnumeratorQueryInterface = 101;
}  // namespace methods

// A type, when the reply is exactly [long type] (WIA 1) or [67, long type].
struct TypeAnswer : CallAnswer {
  std::optional<std::int32_t> type;
};
// A category, when the reply is exactly [66, GUID].
struct CategoryAnswer : CallAnswer {
  std::optional<GUID> category;
};
// The item dialog's reply [43, long count, int last id]: the items' ids are
// the `count` ids that end with the last one.
struct ItemDialogAnswer : CallAnswer {
  std::optional<std::int32_t> count;
  std::optional<std::uint32_t> lastId;
  std::vector<std::uint32_t> ItemIds() const;
};

// IWiaItem. The root item's reply is [int id] alone.
ObjectAnswer GetRootItem(WiaClient& client, std::uint32_t itemId);
TypeAnswer GetItemType(WiaClient& client, std::uint32_t itemId);
ObjectAnswer EnumChildItems(WiaClient& client, std::uint32_t itemId);
ItemDialogAnswer DeviceDlg(WiaClient& client, std::uint32_t itemId, std::int32_t flags, std::int32_t intent);

// IWiaItem2; without a category every child is enumerated.
ObjectAnswer EnumChildItems2(WiaClient& client, std::uint32_t itemId, const GUID* category = nullptr);
CategoryAnswer GetItemCategory2(WiaClient& client, std::uint32_t itemId);
TypeAnswer GetItemType2(WiaClient& client, std::uint32_t itemId);

// QueryInterface under the method of the object's kind; the reply is
// [method, id].
ObjectAnswer QueryInterface(WiaClient& client, std::uint8_t method, std::uint32_t objectId, const GUID& clsid,
                            const GUID& iid);

}  // namespace testbed::items
