/*
 * Makes item calls through a WiaClient and reads each reply against the one shape expected for its
 * method. Each function stores the client's answer in the base part of its result, then fills the
 * optional fields if the record count, codes and method number all match. A reply of another shape
 * therefore leaves those fields empty while the base answer stays available. ObjectCall does this
 * for the calls whose reply is a method number and an id.
 */
#include "ItemCalls.h"

#include <cstring>

namespace testbed::items {
namespace {

using params::ParamWriter;
using Inputs = std::function<void(ParamWriter&)>;

std::optional<std::vector<params::ReadParam>> Scalars(const CallAnswer& answer) {
  return params::ReadScalars(answer.data);
}

bool Is(const params::ReadParam& p, std::uint8_t code) { return p.code == code; }

// [method, int id]
ObjectAnswer ObjectCall(WiaClient& client, std::uint32_t objectId, std::uint8_t method, const Inputs& inputs) {
  ObjectAnswer answer;
  // Assigns the base part alone; objectId keeps its initial value until the reply has been
  // checked.
  static_cast<CallAnswer&>(answer) = client.Call(objectId, method, inputs);
  const auto read = Scalars(answer);
  // The size test comes first because an empty reply reads as an empty vector, which must not be
  // indexed.
  if (read && read->size() == 2 && Is((*read)[0], params::kMethod) && (*read)[0].value == method &&
      Is((*read)[1], params::kInt))
    answer.objectId = (*read)[1].value;
  return answer;
}

}  // namespace

std::vector<std::uint32_t> ItemDialogAnswer::ItemIds() const {
  std::vector<std::uint32_t> ids;
  if (!count || !lastId) return ids;
  // Counts down to the last id, so ids come out ascending: count 3 and last id 12 give 10, 11, 12.
  // A zero or negative count gives none.
  for (std::int32_t i = *count - 1; i >= 0; --i) ids.push_back(*lastId - static_cast<std::uint32_t>(i));
  return ids;
}

ObjectAnswer GetRootItem(WiaClient& client, std::uint32_t itemId) {
  ObjectAnswer answer;
  static_cast<CallAnswer&>(answer) = client.Call(itemId, methods::kGetRootItem);
  const auto read = Scalars(answer);
  // This reply carries no method number, so ObjectCall, which demands one, would not accept it.
  if (read && read->size() == 1 && Is((*read)[0], params::kInt)) answer.objectId = (*read)[0].value;
  return answer;
}

TypeAnswer GetItemType(WiaClient& client, std::uint32_t itemId) {
  TypeAnswer answer;
  static_cast<CallAnswer&>(answer) = client.Call(itemId, methods::kGetItemType);
  const auto read = Scalars(answer);
  if (read && read->size() == 1 && Is((*read)[0], params::kLong))
    answer.type = static_cast<std::int32_t>((*read)[0].value);
  return answer;
}

ObjectAnswer EnumChildItems(WiaClient& client, std::uint32_t itemId) {
  return ObjectCall(client, itemId, methods::kEnumChildItems, {});
}

ItemDialogAnswer DeviceDlg(WiaClient& client, std::uint32_t itemId, std::int32_t flags, std::int32_t intent) {
  ItemDialogAnswer answer;
  // The inputs go out as flags, then intent, both as longs.
  static_cast<CallAnswer&>(answer) =
      client.Call(itemId, methods::kDeviceDlg, [&](ParamWriter& w) { w.Long(flags).Long(intent); });
  const auto read = Scalars(answer);
  if (read && read->size() == 3 && Is((*read)[0], params::kMethod) && (*read)[0].value == methods::kDeviceDlg &&
      Is((*read)[1], params::kLong) && Is((*read)[2], params::kInt)) {
    answer.count = static_cast<std::int32_t>((*read)[1].value);
    answer.lastId = (*read)[2].value;
  }
  return answer;
}

ObjectAnswer EnumChildItems2(WiaClient& client, std::uint32_t itemId, const GUID* category) {
  return ObjectCall(client, itemId, methods::kEnumChildItems2, [&](ParamWriter& w) {
    // The int tells whether a GUID follows: 1 with a category, 0 and nothing more without.
    w.Int(category ? 1 : 0);
    if (category) w.Guid(*category);
  });
}

CategoryAnswer GetItemCategory2(WiaClient& client, std::uint32_t itemId) {
  CategoryAnswer answer;
  static_cast<CallAnswer&>(answer) = client.Call(itemId, methods::kGetItemCategory2);
  const auto& d = answer.data;
  // ReadScalars rejects a GUID record, so the raw bytes are matched here: two for the method, one
  // for the GUID's code and 16 for its value, 19 in all.
  if (d.size() == 3 + sizeof(GUID) && d[0] == params::kMethod && d[1] == methods::kGetItemCategory2 &&
      d[2] == params::kGuid) {
    GUID category;
    std::memcpy(&category, d.data() + 3, sizeof category);
    answer.category = category;
  }
  return answer;
}

TypeAnswer GetItemType2(WiaClient& client, std::uint32_t itemId) {
  TypeAnswer answer;
  static_cast<CallAnswer&>(answer) = client.Call(itemId, methods::kGetItemType2);
  const auto read = Scalars(answer);
  if (read && read->size() == 2 && Is((*read)[0], params::kMethod) && (*read)[0].value == methods::kGetItemType2 &&
      Is((*read)[1], params::kLong))
    answer.type = static_cast<std::int32_t>((*read)[1].value);
  return answer;
}

ObjectAnswer QueryInterface(WiaClient& client, std::uint8_t method, std::uint32_t objectId, const GUID& clsid,
                            const GUID& iid) {
  // Both GUIDs are inputs, class before interface; the reply must repeat the method number passed
  // in, or no id is read.
  return ObjectCall(client, objectId, method, [&](ParamWriter& w) { w.Guid(clsid).Guid(iid); });
}

}  // namespace testbed::items
