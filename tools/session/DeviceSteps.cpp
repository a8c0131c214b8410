// The scanning application's part before the scan: the devices listed, one
// chosen by id or through the selection dialog, its item tree walked, a few
// properties read and the resolution written; or, with --list, every
// device's items and their properties shown.
#include <algorithm>
#include <cstdint>
#include <string>

#include "ItemCalls.h"
#include "Session.h"
#include "WiaService.h"

namespace session {
namespace {

namespace methods = testbed::methods;
using testbed::WireValue;
using testbed::wia::Service;

// Next answers this at the end of an enumeration, and the selection dialog when it is cancelled.
// Neither counts as a failed call, so it is tested before Succeeded.
constexpr std::uint32_t kSFalse = 1;
constexpr std::uint32_t kDispEBadVarType = 0x80020008;
// Bounds on what a misbehaving driver could make the tool walk for ever.
constexpr std::size_t kMostDevices = 1100;
// Bounds both the whole tree and the children taken from one folder. The failure texts in
// WalkItems spell out 10000 and 32, so change them along with these constants.
constexpr std::size_t kMostItems = 10000;
constexpr int kDeepest = 32;
// Reaching this ends the enumeration quietly, and the properties found so far are shown; the item
// limits make the walk fail instead.
constexpr std::size_t kMostProperties = 1000;

// Items of the two WIA versions answer to different calls, so WalkItems asks this before each call
// whose method depends on the version.
bool Wia2(const SessionContext& s) { return s.manager.version == testbed::WiaVersion::Wia2; }

const char* DeviceTypeText(std::int32_t type) {
  // The major type is in the upper 16 bits and a subtype in the lower: 0x00010002 shifts to 1, a
  // scanner. The cast to unsigned keeps a negative value from carrying its sign into the shift.
  switch (static_cast<std::uint32_t>(type) >> 16) {
    case StiDeviceTypeScanner: return "scanner";
    case StiDeviceTypeDigitalCamera: return "camera";
    case StiDeviceTypeStreamingVideo: return "video";
    default: return "device";
  }
}

std::string Describe(const DeviceEntry& d) {
  return Narrow(d.id) + "  " + d.name + " (" + DeviceTypeText(d.type) + ")";
}

// The next object of an enumeration, nullopt at its end; false on failure.
bool Next(SessionContext& s, const std::string& label, std::uint32_t enumerator, std::uint8_t method,
          std::optional<std::uint32_t>& id) {
  const auto next = testbed::EnumeratorNext(s.client, enumerator, method);
  // Cleared before any return, so after the end or a failure the caller does not find the previous
  // object here and release it twice.
  id.reset();
  // The end is a true result with an empty id. Callers must therefore look at both: false stops
  // with an error, true without an id stops normally.
  if (next.answered && next.status == kSFalse) return true;
  if (!Succeeded(s, label, next, "the enumeration's Next on object " + std::to_string(enumerator))) return false;
  // One object is expected for each call, so another count, or none given, is a failure even with
  // a good status.
  if (!next.fetched || *next.fetched != 1 || !next.objectId)
    return s.out.Fail(label, "the enumeration's Next answered no object");
  id = next.objectId;
  return true;
}

// The device matching --device: its whole id, its last digits or its place.
std::optional<std::size_t> FindDevice(const SessionContext& s, const std::string& wanted) {
  for (std::size_t i = 0; i < s.devices.size(); ++i) {
    const std::string id = Narrow(s.devices[i].id);
    const auto slash = id.rfind('\\');
    // Both comparisons are exact: an id ending in "\0001" is found by "0001" but not by "1". The
    // first match in listing order wins.
    if (id == wanted || (slash != std::string::npos && id.substr(slash + 1) == wanted)) return i;
  }
  return std::nullopt;
}

std::string Listed(const SessionContext& s) {
  std::string ids;
  for (const auto& d : s.devices) {
    if (!ids.empty()) ids += ", ";
    ids += Narrow(d.id);
  }
  return ids.empty() ? "none" : ids;
}

// Gives nullopt both for an index past the end and for a value that is not text, so a caller needs
// a single value_or for its fallback.
std::optional<std::u16string> Text(const std::vector<WireValue>& values, std::size_t i) {
  return i < values.size() ? values[i].AsText() : std::nullopt;
}

// The item the scan is made from: the feeder when pages are asked for,
// otherwise the first item that transfers an image.
std::optional<std::size_t> ScanItem(const SessionContext& s) {
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    // An item must carry the transfer flag and not be a folder. Both are bits of one mask, so they
    // are tested one by one.
    if (!(s.items[i].type & WiaItemTypeTransfer) || (s.items[i].type & WiaItemTypeFolder)) continue;
    if (s.options.pages && s.items[i].name == "Feeder") return i;
    if (!first) first = i;
  }
  // When pages are asked for there is no falling back to another item: without a "Feeder" the
  // result is empty and ShowItemTree reports it. The loop goes through all items in that case,
  // even once one that transfers was seen.
  return s.options.pages ? std::nullopt : first;
}

struct PropertyShown {
  std::uint32_t id;
  const char* name;
};
// SetProperties takes the ids it reads from this table and Shown takes the names, so the order
// here ties each value to its name.
constexpr PropertyShown kShown[] = {
    {WIA_IPS_XRES, "x resolution"},   {WIA_IPS_YRES, "y resolution"},        {WIA_IPA_DEPTH, "depth"},
    {WIA_IPA_PIXELS_PER_LINE, "width"}, {WIA_IPA_NUMBER_OF_LINES, "height"},
};

// The values must come in the order of kShown. Values beyond the table are left out, and a shorter
// list ends the text early.
std::string Shown(const std::vector<WireValue>& values) {
  std::string text;
  for (std::size_t i = 0; i < std::size(kShown) && i < values.size(); ++i) {
    if (i) text += ", ";
    text += kShown[i].name;
    text += ' ';
    text += ValueText(values[i]);
  }
  return text;
}

// Every property of one storage, named as its enumeration names them.
bool ShowAllProperties(SessionContext& s, std::uint32_t storage, int indent) {
  const std::string label = "list";
  // Works in three stages: collect the names, give the enumerator back, then read the values in
  // one call. The enumerator is thus released whatever becomes of the read.
  const auto names = testbed::EnumProperties(s.client, storage);
  if (!Succeeded(s, label, names, "IWiaPropertyStorage::Enum on object " + std::to_string(storage))) return false;
  if (!names.objectId) return s.out.Fail(label, "IWiaPropertyStorage::Enum answered no enumerator");
  std::vector<testbed::WireName> found;
  bool ok = true;
  while (found.size() < kMostProperties) {
    const auto next = testbed::NextPropertyName(s.client, *names.objectId);
    if (next.answered && next.status == kSFalse) break;
    if (!Succeeded(s, label, next, "IEnumSTATPROPSTG::Next")) {
      // Leaves the loop instead of returning, so that the enumerator is still given back below.
      ok = false;
      break;
    }
    if (!next.name) {
      ok = s.out.Fail(label, "IEnumSTATPROPSTG::Next answered no name");
      break;
    }
    found.push_back(*next.name);
  }
  // GiveBack stands first because && would skip it when ok is already false. The same order is
  // used wherever an object is returned in these steps.
  ok = GiveBack(s, label, *names.objectId) && ok;
  if (!ok) return false;
  std::vector<std::uint32_t> ids;
  for (const auto& name : found) ids.push_back(name.propid);
  const auto all = testbed::ReadMultiple(s.client, storage, ids);
  std::vector<std::string> shown;
  if (all.answered && all.status == kDispEBadVarType) {
    // One value the wire cannot carry fails the whole read: each is asked
    // for alone, so that the others still show.
    for (const std::uint32_t id : ids) {
      const std::uint32_t one[] = {id};
      const auto read = testbed::ReadMultiple(s.client, storage, one);
      // A value that cannot be read becomes a line of text and not a failure. One entry is added
      // either way, which keeps shown as long as found.
      if (!read.answered || read.status != 0 || !read.values || read.values->size() != 1)
        shown.push_back("not carried: " + (read.answered ? StatusText(read.status) : std::string("no answer")));
      else
        shown.push_back(ValueText(read.values->front()));
    }
  } else {
    if (!Succeeded(s, label, all, "IWiaPropertyStorage::ReadMultiple on object " + std::to_string(storage)))
      return false;
    // The print loop uses one index for names and values, so a different count must not get past
    // this point.
    if (!all.values || all.values->size() != ids.size())
      return s.out.Fail(label, "IWiaPropertyStorage::ReadMultiple answered another number of values");
    for (const auto& value : *all.values) shown.push_back(ValueText(value));
  }
  for (std::size_t i = 0; i < found.size(); ++i)
    s.out.Detail(std::string(2 * static_cast<std::size_t>(indent), ' ') + std::to_string(found[i].propid) + " " + Narrow(found[i].name) + " = " + shown[i]);
  return true;
}

// The items, indented by depth below `indent` levels.
bool ShowTree(SessionContext& s, const std::vector<ItemNode>& items, int indent, bool withProperties) {
  for (const auto& item : items) {
    // Two spaces for each level: an item at depth 1 shown with an indent of 1 starts after 4
    // spaces.
    s.out.Detail(std::string(2 * static_cast<std::size_t>(item.depth + indent), ' ') + item.name + " (" +
                 ItemTypeText(item.type) + ", object " + std::to_string(item.id) + ")");
    // Properties stand two levels deeper than their item, so for that same item they start after 8
    // spaces.
    if (withProperties && !ShowAllProperties(s, item.id, item.depth + indent + 2)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<WireValue>> ReadProperties(SessionContext& s, const std::string& label,
                                                     std::uint32_t storage, const std::vector<std::uint32_t>& ids) {
  const auto read = testbed::ReadMultiple(s.client, storage, ids);
  if (!Succeeded(s, label, read, "IWiaPropertyStorage::ReadMultiple on object " + std::to_string(storage)))
    return std::nullopt;
  // Because the count is checked here, a caller may index the result for each id it asked for, as
  // ListDevices does with its three. The values keep the order of ids.
  if (!read.values || read.values->size() != ids.size()) {
    s.out.Fail(label, "IWiaPropertyStorage::ReadMultiple answered " +
                          std::to_string(read.values ? read.values->size() : 0) + " values for " +
                          std::to_string(ids.size()));
    return std::nullopt;
  }
  return read.values;
}

std::string ValueText(const WireValue& value) {
  if (value.vt == VT_EMPTY) return "-";
  // The forms are tried in turn, number before text. A type that is neither is described by its
  // type number and size, so a property the tool cannot interpret still shows.
  if (const auto n = value.AsInt()) return std::to_string(*n);
  if (const auto text = value.AsText()) return "\"" + Narrow(*text) + "\"";
  return "(type " + std::to_string(value.vt) + ", " + std::to_string(value.payload.size()) + " bytes)";
}

// The type is a mask, and the set flags are named in the table's order: an item with the file,
// image and transfer bits gives "image file transfer". Bits without an entry are left out.
std::string ItemTypeText(std::int32_t type) {
  static const struct {
    std::int32_t flag;
    const char* name;
  } kFlags[] = {{WiaItemTypeRoot, "root"},       {WiaItemTypeFolder, "folder"},   {WiaItemTypeImage, "image"},
                {WiaItemTypeFile, "file"},       {WiaItemTypeDevice, "device"},   {WiaItemTypeStorage, "storage"},
                {WiaItemTypeTransfer, "transfer"}, {WiaItemTypeProgrammableDataSource, "programmable"}};
  std::string text;
  for (const auto& f : kFlags)
    if (type & f.flag) {
      // Appended piece by piece: GCC 12's optimiser misreads "" + std::string as overlapping.
      if (!text.empty()) text += ' ';
      text += f.name;
    }
  return text.empty() ? "no type" : text;
}

// Walks depth first with a stack of its own in place of recursion. Each item is appended when it
// is taken off, so a parent precedes its children: a root with A and B, where A holds A1, gives
// root, A, A1, B. On failure, items keeps what was found so far.
bool WalkItems(SessionContext& s, const std::string& label, std::uint32_t root, std::vector<ItemNode>& items) {
  struct Pending {
    std::uint32_t id;
    int depth;
  };
  std::vector<Pending> stack = {{root, 0}};
  while (!stack.empty()) {
    const Pending item = stack.back();
    stack.pop_back();
    // Tested before the item is asked anything, so the list holds at most 10000 entries.
    if (items.size() >= kMostItems) return s.out.Fail(label, "the item tree has more than 10000 items");
    const auto type = Wia2(s) ? testbed::items::GetItemType2(s.client, item.id)
                              : testbed::items::GetItemType(s.client, item.id);
    if (!Succeeded(s, label, type, "GetItemType on object " + std::to_string(item.id))) return false;
    if (!type.type) return s.out.Fail(label, "GetItemType answered no type");
    const std::vector<std::uint32_t> nameId = {WIA_IPA_ITEM_NAME};
    const auto name = ReadProperties(s, label, item.id, nameId);
    if (!name) return false;
    // An item whose name is not text is kept under "?", since its id and type are still usable.
    items.push_back({item.id, Narrow(Text(*name, 0).value_or(u"?")), *type.type, item.depth});
    // Just folders are asked for children. The root is treated the same way, so its children are
    // found through its folder flag.
    if (!(*type.type & WiaItemTypeFolder)) continue;
    // An item at depth 32 is recorded, but if it is a folder the walk fails without asking whether
    // it has children.
    if (item.depth >= kDeepest) return s.out.Fail(label, "the item tree is deeper than 32 levels");
    const auto children = Wia2(s) ? testbed::items::EnumChildItems2(s.client, item.id)
                                  : testbed::items::EnumChildItems(s.client, item.id);
    if (!Succeeded(s, label, children, "EnumChildItems on object " + std::to_string(item.id))) return false;
    if (!children.objectId) return s.out.Fail(label, "EnumChildItems answered no enumerator");
    std::vector<Pending> found;
    std::optional<std::uint32_t> child;
    bool ok = true;
    do {
      ok = Next(s, label, *children.objectId, Wia2(s) ? methods::kItem2EnumNext : methods::kItemEnumNext, child);
      if (child) {
        // Noted as soon as it is answered, so the children already received remain on the held
        // list if a later Next fails. Next empties child on failure, so nothing is added twice.
        s.held.push_back(*child);
        found.push_back({*child, item.depth + 1});
      }
    } while (ok && child && found.size() < kMostItems);
    // The enumerator is needed just for this folder and is given back before the walk goes on,
    // while the children stay held for the calls still to come.
    ok = GiveBack(s, label, *children.objectId) && ok;
    if (!ok) return false;
    // Pushed in reverse so that the first child is on top and is visited first, which keeps the
    // order of the enumeration.
    stack.insert(stack.end(), found.rbegin(), found.rend());
  }
  return true;
}

// Appends to s.devices, whose order later steps rely on: ChooseDevice picks by index, and the
// image files take the device's kind by position.
bool ListDevices(SessionContext& s) {
  const auto enumeration = s.client.EnumDeviceInfo(s.manager);
  if (!Succeeded(s, "devices", enumeration, "EnumDeviceInfo")) return false;
  if (!enumeration.objectId) return s.out.Fail("devices", "EnumDeviceInfo answered no enumerator");
  std::optional<std::uint32_t> storage;
  bool ok = true;
  // At the limit the loop ends without a failure, and the devices read so far are listed.
  while (ok && s.devices.size() < kMostDevices) {
    ok = Next(s, "devices", *enumeration.objectId, methods::kDevInfoNext, storage);
    if (!ok || !storage) break;
    const auto values = ReadProperties(s, "devices", *storage, {WIA_DIP_DEV_ID, WIA_DIP_DEV_NAME, WIA_DIP_DEV_TYPE});
    // The storage is given back even if the read failed; values is tested after that. The three
    // values are copies by then, so they outlive the storage.
    ok = GiveBack(s, "devices", *storage) && values;
    if (!ok) break;
    // A missing id becomes an empty string, a missing name "?" and a missing type 0, which is
    // shown as "device".
    s.devices.push_back({Text(*values, 0).value_or(u""), Narrow(Text(*values, 1).value_or(u"?")),
                         (*values)[2].AsInt().value_or(0)});
  }
  ok = GiveBack(s, "devices", *enumeration.objectId) && ok;
  if (!ok) return false;
  s.out.Step("devices", std::to_string(s.devices.size()) + " listed by the service");
  for (const auto& d : s.devices) s.out.Detail(Describe(d));
  return true;
}

bool ChooseDevice(SessionContext& s) {
  if (s.devices.empty()) return s.out.Fail("device", "the WIA service lists no device to scan from");
  // The first device is the default. A given --device takes precedence over the first feeder,
  // which counts when pages are asked for and its index is within the list.
  std::size_t index = 0;
  if (!s.options.device.empty()) {
    const auto found = FindDevice(s, s.options.device);
    if (!found)
      return s.out.Fail("device", "--device " + s.options.device + ": no such device; the service lists " + Listed(s));
    index = *found;
  } else if (s.options.pages && s.options.firstFeeder && *s.options.firstFeeder < s.devices.size()) {
    index = *s.options.firstFeeder;
  }
  std::string how;
  if (s.options.select) {
    // The answer must be in place before the dialog is called, because SelectDeviceDlg below is
    // what it answers. The index is the entry the scripted user picks.
    Service::ScriptDialog({testbed::wia::DialogAnswer::Action::Choose, static_cast<int>(index), 0, E_FAIL});
    const auto root = s.client.SelectDeviceDlg(s.manager, StiDeviceTypeDefault, WIA_SELECT_DEVICE_NODEFAULT);
    if (root.answered && root.status == kSFalse) return s.out.Fail("device", "the selection dialog was cancelled");
    if (!Succeeded(s, "device", root, "SelectDeviceDlg")) return false;
    if (!root.objectId) return s.out.Fail("device", "SelectDeviceDlg answered no root item");
    s.root = *root.objectId;
    // The dialog answers a root item but not which device it belongs to, so the id is read from
    // the root and looked up in the list, which supplies the name and type as well.
    const auto id = ReadProperties(s, "device", s.root, {WIA_DIP_DEV_ID});
    if (!id) return false;
    const std::u16string chosen = Text(*id, 0).value_or(u"");
    const auto it = std::find_if(s.devices.begin(), s.devices.end(), [&](const auto& d) { return d.id == chosen; });
    if (it == s.devices.end()) return s.out.Fail("device", "the dialog chose " + Narrow(chosen) + ", a device not listed");
    s.chosen = *it;
    how = "chosen in the selection dialog by the scripted user (entry " + std::to_string(index) + ")";
  } else {
    s.chosen = s.devices[index];
    const auto root = s.client.CreateDevice(s.manager, s.chosen->id);
    if (!Succeeded(s, "device", root, "CreateDevice of " + Narrow(s.chosen->id))) return false;
    if (!root.objectId) return s.out.Fail("device", "CreateDevice answered no root item");
    // Both ways leave the root in s.root and the device in s.chosen, which the later steps read.
    s.root = *root.objectId;
    // Without --device an index above 0 can come just from the feeder choice. If the first device
    // is itself the feeder, the text says "the first listed".
    how = !s.options.device.empty() ? "created by id"
          : index == 0               ? "created, the first listed"
                                     : "created, the first with a feeder";
  }
  s.out.Step("device", Describe(*s.chosen) + " " + how + "; root item object " + std::to_string(s.root));
  return true;
}

bool ShowItemTree(SessionContext& s) {
  if (!WalkItems(s, "items", s.root, s.items)) return false;
  // Stored as an index into s.items, so that list must not be reordered or cleared while later
  // steps use it.
  s.scanItem = ScanItem(s);
  s.out.Step("items", std::to_string(s.items.size()) + " item(s); scanning from " +
                          (s.scanItem ? s.items[*s.scanItem].name : std::string("none")));
  // The tree is shown before a missing scan item is reported, so the reader can see what the
  // device does offer. The result needs no check, since without properties ShowTree has no way to
  // fail.
  ShowTree(s, s.items, 0, false);
  if (!s.scanItem)
    return s.out.Fail("items", s.options.pages ? "--pages: the device has no feeder item"
                                               : "the device has no item that transfers an image");
  return true;
}

// Needs s.scanItem to be set, which ShowItemTree ensures by failing without one. The values are
// read before and after the writes so that the effect can be shown.
bool SetProperties(SessionContext& s) {
  const ItemNode& item = s.items[*s.scanItem];
  std::vector<std::uint32_t> ids;
  for (const auto& p : kShown) ids.push_back(p.id);
  const auto before = ReadProperties(s, "properties", item.id, ids);
  if (!before) return false;
  std::string text = item.name + ": " + Shown(*before);
  // A camera's pictures have the resolution they were taken with: written
  // only when asked for.
  const bool scanner = (static_cast<std::uint32_t>(s.chosen->type) >> 16) == StiDeviceTypeScanner;
  if (scanner || s.options.dpiGiven) {
    const std::uint32_t resolution[] = {WIA_IPS_XRES, WIA_IPS_YRES};
    // One figure serves both axes: 300 dpi writes 300 to the x and the y resolution in a single
    // call.
    const WireValue dpi[] = {WireValue::I4(s.options.dpi), WireValue::I4(s.options.dpi)};
    if (!Succeeded(s, "properties", testbed::WriteMultiple(s.client, item.id, resolution, dpi),
                   "writing the resolution " + std::to_string(s.options.dpi) + " dpi to " + item.name))
      return false;
    text += "; " + std::to_string(s.options.dpi) + " dpi written";
  }
  // Independent of the resolution, so a run may write both, either or neither. The page count is
  // not in kShown and does not appear in what is read back.
  if (s.options.pages) {
    const std::uint32_t pages[] = {WIA_IPS_PAGES};
    const WireValue count[] = {WireValue::I4(*s.options.pages)};
    if (!Succeeded(s, "properties", testbed::WriteMultiple(s.client, item.id, pages, count),
                   "writing " + std::to_string(*s.options.pages) + " pages to " + item.name))
      return false;
    text += ", " + std::to_string(*s.options.pages) + " page(s) written";
  }
  // Read anew because a driver may adjust other properties to a written one, such as the width and
  // height to the resolution.
  const auto after = ReadProperties(s, "properties", item.id, ids);
  if (!after) return false;
  s.out.Step("properties", text);
  // Shown just when some value changed, so writing the resolution the item already had adds no
  // line.
  if (*after != *before) s.out.Detail("read back: " + Shown(*after));
  return true;
}

bool ListEverything(SessionContext& s) {
  s.out.Step("list", "the items and properties of " + std::to_string(s.devices.size()) + " device(s)");
  for (const auto& device : s.devices) {
    const auto root = s.client.CreateDevice(s.manager, device.id);
    if (!Succeeded(s, "list", root, "CreateDevice of " + Narrow(device.id))) return false;
    if (!root.objectId) return s.out.Fail("list", "CreateDevice answered no root item");
    s.out.Detail(Describe(device));
    // Each device gets a list of its own, and s.items, which belongs to the scan, stays as it was.
    // The first failure ends the listing, leaving the remaining devices out.
    std::vector<ItemNode> items;
    if (!WalkItems(s, "list", *root.objectId, items) || !ShowTree(s, items, 1, true)) return false;
  }
  return true;
}

}  // namespace session
