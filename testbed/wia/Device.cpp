/*
 * Builds the simulated devices: MakeDevice turns a spec into a constant model, and BuildTree turns
 * a model into a new tree of items with their properties and formats. Each item is made in two
 * steps, first a bare node with its names and type, then the final node whose properties are
 * derived from the bare one. Scanner sources and pictures also carry a rule, a function that
 * recalculates dependent properties such as line width and item size from the others.
 * TransferableItems and FindItemByFullName search a finished tree and return plain pointers into
 * it, valid only while the tree lives.
 */
#include "Device.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <tuple>

namespace testbed::wia {
namespace {

// Sizes in thousandths of an inch: an A4 page on the bed and in the feeder,
// unless the device set asks for a longer one.
constexpr LONG kBedWidth = 8500;
constexpr LONG kA4Height = 11700;
constexpr LONG kDefaultResolution = 100;
// Published as WIA_IPA_MIN_BUFFER_SIZE, which idtGetBandedData enforces as the smallest buffer.
constexpr LONG kMinBufferSize = 65536;
const LONG kResolutions[] = {75, 100, 150, 200, 300, 600};

// The private properties the driver has no reader for.
constexpr PROPID kLampIntensity = WIA_PRIVATE_ITEMPROP;      // VT_R8
constexpr PROPID kLampMode = WIA_PRIVATE_ITEMPROP + 1;       // VT_UI1
constexpr PROPID kCalibration = WIA_PRIVATE_ITEMPROP + 2;    // VT_VECTOR | VT_UI1
constexpr PROPID kScanCounter = WIA_PRIVATE_ITEMPROP + 3;    // VT_UI4

// No valid values are attached, as a client cannot write the property. The rules below still can,
// because SetNumber does not look at the access flags.
Property ReadOnly(PROPID id, const OLECHAR* name, Value value) {
  return Property{id, name, std::move(value), WIA_PROP_READ, ValidKind::None, Value()};
}

Property Writable(PROPID id, const OLECHAR* name, Value value) {
  return Property{id, name, std::move(value), WIA_PROP_RW, ValidKind::None, Value()};
}

// The valid vector is ordered minimum, nominal, maximum, step. SetRange writes the same order and
// has to be kept in step with it.
Property Range(PROPID id, const OLECHAR* name, LONG nominal, LONG min, LONG max, LONG step) {
  return Property{id, name, Value::I4(nominal), WIA_PROP_RW, ValidKind::Range, Value::VectorI4({min, nominal, max, step})};
}

// The valid vector holds the count, the nominal value, then the values. For the resolutions that
// is {6, 100, 75, 100, 150, 200, 300, 600}.
Property List(PROPID id, const OLECHAR* name, LONG nominal, std::vector<LONG> values, ULONG access = WIA_PROP_RW) {
  std::vector<LONG> valid = {static_cast<LONG>(values.size()), nominal};
  valid.insert(valid.end(), values.begin(), values.end());
  return Property{id, name, Value::I4(nominal), access, ValidKind::List, Value::VectorI4(valid)};
}

Property Flags(PROPID id, const OLECHAR* name, LONG nominal, LONG validBits) {
  return Property{id, name, Value::I4(nominal), WIA_PROP_RW, ValidKind::Flag, Value::VectorI4({nominal, validBits})};
}

// Same layout as List, but a GUID cannot hold a count, so the first slot just repeats the nominal
// format and the real entries still start at the third. For an image item that is BMP, BMP, BMP,
// MEMORYBMP.
Property FormatList(const GUID& nominal, const std::vector<GUID>& formats) {
  std::vector<GUID> valid = {nominal, nominal};
  valid.insert(valid.end(), formats.begin(), formats.end());
  return Property{WIA_IPA_FORMAT, OLESTR("Format"), Value::Clsid(nominal), WIA_PROP_RW, ValidKind::List,
                  Value::VectorClsid(valid)};
}

// A fixed time for every item: 2024-03-15 (a Friday) 10:30:00.000.
Value ItemTime() { return Value::VectorUI2({2024, 3, 5, 15, 10, 30, 0, 0}); }

// Copies the name, type and category out of the node, so these must be set before the call; this
// is why a bare node comes first.
std::vector<Property> NamedItem(const ItemNode& item, LONG access) {
  std::vector<Property> properties;
  properties.push_back(ReadOnly(WIA_IPA_ITEM_NAME, OLESTR("Item Name"), Value::Bstr(item.name)));
  properties.push_back(ReadOnly(WIA_IPA_FULL_ITEM_NAME, OLESTR("Full Item Name"), Value::Bstr(item.fullName)));
  properties.push_back(ReadOnly(WIA_IPA_ITEM_FLAGS, OLESTR("Item Flags"), Value::I4(item.type)));
  properties.push_back(ReadOnly(WIA_IPA_ACCESS_RIGHTS, OLESTR("Access Rights"), Value::I4(access)));
  properties.push_back(ReadOnly(WIA_IPA_ITEM_CATEGORY, OLESTR("Item Category"), Value::Clsid(item.category)));
  return properties;
}

// The image properties every transferable item has; the sizes follow from
// the others (ImageRule).
void AddImage(std::vector<Property>& properties) {
  properties.push_back(ReadOnly(WIA_IPA_ITEM_TIME, OLESTR("Item Time Stamp"), ItemTime()));
  properties.push_back(ReadOnly(WIA_IPA_PREFERRED_FORMAT, OLESTR("Preferred Format"), Value::Clsid(WiaImgFmt_BMP)));
  properties.push_back(FormatList(WiaImgFmt_BMP, {WiaImgFmt_BMP, WiaImgFmt_MEMORYBMP}));
  properties.push_back(List(WIA_IPA_TYMED, OLESTR("Media Type"), TYMED_FILE, {TYMED_FILE, TYMED_CALLBACK}));
  properties.push_back(List(WIA_IPA_COMPRESSION, OLESTR("Compression"), WIA_COMPRESSION_NONE, {WIA_COMPRESSION_NONE}));
  properties.push_back(ReadOnly(WIA_IPA_CHANNELS_PER_PIXEL, OLESTR("Channels Per Pixel"), Value::I4(3)));
  properties.push_back(ReadOnly(WIA_IPA_BITS_PER_CHANNEL, OLESTR("Bits Per Channel"), Value::I4(8)));
  properties.push_back(ReadOnly(WIA_IPA_PLANAR, OLESTR("Planar"), Value::I4(0)));
  // The zeros here are placeholders for UpdateSizes. The entries must exist all the same, because
  // SetNumber skips a property that is not in the list.
  properties.push_back(ReadOnly(WIA_IPA_PIXELS_PER_LINE, OLESTR("Pixels Per Line"), Value::I4(0)));
  properties.push_back(ReadOnly(WIA_IPA_BYTES_PER_LINE, OLESTR("Bytes Per Line"), Value::I4(0)));
  properties.push_back(ReadOnly(WIA_IPA_NUMBER_OF_LINES, OLESTR("Number of Lines"), Value::I4(0)));
  properties.push_back(ReadOnly(WIA_IPA_ITEM_SIZE, OLESTR("Item Size"), Value::I4(0)));
  properties.push_back(ReadOnly(WIA_IPA_MIN_BUFFER_SIZE, OLESTR("Buffer Size"), Value::I4(kMinBufferSize)));
  properties.push_back(ReadOnly(WIA_IPA_FILENAME_EXTENSION, OLESTR("Filename extension"), Value::Bstr(OLESTR("BMP"))));
}

// Replaces the value without checking access or valid values, and does nothing when the property
// is absent.
void SetNumber(std::vector<Property>& properties, PROPID id, LONG number) {
  if (Property* property = FindId(properties, id)) property->value = Value::I4(number);
}

// An absent property reads as 0, so a caller cannot tell it from a real 0.
LONG NumberIn(std::vector<Property>& properties, PROPID id) {
  const Property* property = FindId(properties, id);
  return property ? NumberOf(property->value.get()) : 0;
}

bool Wrote(const std::vector<PROPID>& written, PROPID id) {
  for (PROPID w : written)
    if (w == id) return true;
  return false;
}

// Sizes of the image as a BMP file with DWORD-aligned rows.
void UpdateSizes(std::vector<Property>& p, LONG width, LONG height) {
  // The depth must be settled before this runs; ScannerRule therefore aligns it with the data type
  // first.
  const LONG depth = NumberIn(p, WIA_IPA_DEPTH);
  // Rounds the row's bits up to whole 32-bit words. 850 pixels at 24 bits are 20400 bits, which
  // gives 638 words or 2552 bytes, two more than the 2550 bytes of pixels.
  const LONG bytesPerLine = ((width * depth + 31) / 32) * 4;
  // Four bytes for each palette colour: 2 colours at depth 1, 256 at depth 8, and no palette at
  // depth 24.
  const LONG palette = depth == 1 ? 2 * 4 : depth == 8 ? 256 * 4 : 0;
  SetNumber(p, WIA_IPA_CHANNELS_PER_PIXEL, depth == 24 ? 3 : 1);
  SetNumber(p, WIA_IPA_BITS_PER_CHANNEL, depth == 24 ? 8 : depth);
  SetNumber(p, WIA_IPA_PIXELS_PER_LINE, width);
  SetNumber(p, WIA_IPA_NUMBER_OF_LINES, height);
  SetNumber(p, WIA_IPA_BYTES_PER_LINE, bytesPerLine);
  // File header, info header, palette, then the rows. A page of 850 by 1170 pixels at 24 bits
  // gives 54 + 2552 * 1170 = 2985894 bytes.
  SetNumber(p, WIA_IPA_ITEM_SIZE, 14 + 40 + palette + bytesPerLine * height);
}

// Any other data type counts as colour with 24 bits. DataTypeOfDepth is the inverse for the three
// pairs the scanner offers, and both must change together with those lists.
LONG DepthOfDataType(LONG dataType) {
  return dataType == WIA_DATA_THRESHOLD ? 1 : dataType == WIA_DATA_GRAYSCALE ? 8 : 24;
}

LONG DataTypeOfDepth(LONG depth) {
  return depth == 1 ? WIA_DATA_THRESHOLD : depth == 8 ? WIA_DATA_GRAYSCALE : WIA_DATA_COLOR;
}

// Changes only the limits, with a step of 1; the property's current value stays as it is.
void SetRange(std::vector<Property>& p, PROPID id, LONG min, LONG nominal, LONG max) {
  if (Property* property = FindId(p, id)) property->valid = Value::VectorI4({min, nominal, max, 1});
}

// A length of 0 in the spec means the A4 default; any other value is taken in thousandths of an
// inch.
LONG BedHeight(const DeviceSpec& spec) { return spec.length != 0 ? spec.length : kA4Height; }

// A scanner source: the page the extents and resolutions select, with the
// data type and depth kept in step. A new resolution written without new
// extents selects the whole bed at that resolution, as scanner drivers do.
void ScannerRule(std::vector<Property>& p, const std::vector<PROPID>& written, LONG bedHeight) {
  // Only the one of the pair that was not written is adjusted. When a client writes both together,
  // neither is overridden here.
  if (Wrote(written, WIA_IPA_DATATYPE) && !Wrote(written, WIA_IPA_DEPTH))
    SetNumber(p, WIA_IPA_DEPTH, DepthOfDataType(NumberIn(p, WIA_IPA_DATATYPE)));
  if (Wrote(written, WIA_IPA_DEPTH) && !Wrote(written, WIA_IPA_DATATYPE))
    SetNumber(p, WIA_IPA_DATATYPE, DataTypeOfDepth(NumberIn(p, WIA_IPA_DEPTH)));
  // Nothing written and an extent still at its initial 0 marks a source that has no page yet. It
  // is worked out before the loop, because the first pass sets the X extent and the test would
  // then fail for the Y axis.
  const bool first = written.empty() && NumberIn(p, WIA_IPS_XEXTENT) == 0;
  // One pass for each axis, with the same steps: resolution, position, extent and the bed size in
  // thousandths of an inch.
  for (const auto& [res, pos, extent, bed] :
       {std::tuple{WIA_IPS_XRES, WIA_IPS_XPOS, WIA_IPS_XEXTENT, kBedWidth},
        std::tuple{WIA_IPS_YRES, WIA_IPS_YPOS, WIA_IPS_YEXTENT, bedHeight}}) {
    // Thousandths of an inch times dots per inch, over 1000, rounded down: 8500 at 100 dpi gives
    // 850 pixels, at 75 dpi 637.
    const LONG pixels = bed * NumberIn(p, res) / 1000;
    // A position or extent written together with the resolution means the client chose its own
    // area, so the whole bed is not selected on that axis. The other axis is decided separately.
    if (first || (Wrote(written, res) && !Wrote(written, extent) && !Wrote(written, pos))) {
      SetNumber(p, pos, 0);
      SetNumber(p, extent, pixels);
    }
    SetRange(p, pos, 0, 0, pixels - 1);
    // The extent may reach from the start position to the edge of the bed: at 850 pixels and a
    // position of 100, at most 750. It is read after the position may have been reset above.
    const LONG room = pixels - NumberIn(p, pos);
    SetRange(p, extent, 1, room, room);
  }
  UpdateSizes(p, NumberIn(p, WIA_IPS_XEXTENT), NumberIn(p, WIA_IPS_YEXTENT));
}

// A stored picture: a fixed size, kept in its width and height.
struct Picture {
  const char* name;
  LONG width;
  LONG height;
};
// The order here is the order of the camera's items, and the number of entries is what the root
// reports as pictures taken.
const Picture kPictures[] = {{"IMG_0001", 640, 480}, {"IMG_0002", 800, 600}, {"IMG_0003", 320, 240}};

const std::vector<WIA_FORMAT_INFO>& ImageFormats() {
  // BMP is offered for both media, MEMORYBMP only for the callback. An item set to MEMORYBMP and a
  // file is therefore refused by Offers, although each value alone is in its property's valid
  // list.
  static const std::vector<WIA_FORMAT_INFO> formats = {
      {WiaImgFmt_BMP, TYMED_FILE},
      {WiaImgFmt_MEMORYBMP, TYMED_CALLBACK},
      {WiaImgFmt_BMP, TYMED_CALLBACK},
  };
  return formats;
}

std::unique_ptr<ItemNode> Node(ItemNode* parent, const Text& name, LONG type, const GUID& category) {
  auto node = std::make_unique<ItemNode>(std::vector<Property>{}, PropertySet::Rule{});
  node->name = name;
  // The parent's full name has to be final by now, since it is copied into the child's and not
  // followed later. A node without a parent uses its name as the full name.
  node->fullName = parent ? parent->fullName + OLESTR("\\") + name : name;
  node->type = type;
  node->category = category;
  node->parent = parent;
  return node;
}

// Makes the node again with its properties: a PropertySet is built once.
std::unique_ptr<ItemNode> WithProperties(std::unique_ptr<ItemNode> bare, std::vector<Property> properties,
                                         PropertySet::Rule rule) {
  // Children and formats are not carried over, and the bare node is destroyed on return. Both must
  // be added to the new node, and children must take the new node as their parent.
  auto node = std::make_unique<ItemNode>(std::move(properties), std::move(rule));
  node->name = bare->name;
  node->fullName = bare->fullName;
  node->type = bare->type;
  node->category = bare->category;
  node->parent = bare->parent;
  return node;
}

constexpr LONG kSourceType = WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeTransfer | WiaItemTypeProgrammableDataSource;

std::unique_ptr<ItemNode> ScannerSource(ItemNode* root, bool feeder, LONG bedHeight) {
  auto bare = Node(root, feeder ? OLESTR("Feeder") : OLESTR("Flatbed"), kSourceType,
                   feeder ? WIA_CATEGORY_FEEDER : WIA_CATEGORY_FLATBED);
  // Reads the bare node, so it has to run before WithProperties takes that node away.
  std::vector<Property> p = NamedItem(*bare, WIA_ITEM_READ);
  AddImage(p);
  p.push_back(List(WIA_IPA_DATATYPE, OLESTR("Data Type"), WIA_DATA_COLOR,
                   {WIA_DATA_THRESHOLD, WIA_DATA_GRAYSCALE, WIA_DATA_COLOR}));
  // The depths stand in the same order as the data types above: 1 for threshold, 8 for grayscale,
  // 24 for colour. The nominal values must also match, as the first run of the rule has nothing
  // written to align them by.
  p.push_back(List(WIA_IPA_DEPTH, OLESTR("Bits Per Pixel"), 24, {1, 8, 24}));
  p.push_back(Flags(WIA_IPS_CUR_INTENT, OLESTR("Current Intent"), WIA_INTENT_NONE,
                    WIA_INTENT_IMAGE_TYPE_COLOR | WIA_INTENT_IMAGE_TYPE_GRAYSCALE | WIA_INTENT_IMAGE_TYPE_TEXT |
                        WIA_INTENT_MINIMIZE_SIZE | WIA_INTENT_MAXIMIZE_QUALITY));
  const std::vector<LONG> resolutions(std::begin(kResolutions), std::end(kResolutions));
  p.push_back(List(WIA_IPS_XRES, OLESTR("Horizontal Resolution"), kDefaultResolution, resolutions));
  p.push_back(List(WIA_IPS_YRES, OLESTR("Vertical Resolution"), kDefaultResolution, resolutions));
  // The limits of the positions and extents are placeholders that ScannerRule replaces. The
  // extents start at 0, below their minimum of 1, because that 0 is how the rule recognises its
  // first run.
  p.push_back(Range(WIA_IPS_XPOS, OLESTR("Horizontal Start Position"), 0, 0, 0, 1));
  p.push_back(Range(WIA_IPS_YPOS, OLESTR("Vertical Start Position"), 0, 0, 0, 1));
  p.push_back(Range(WIA_IPS_XEXTENT, OLESTR("Horizontal Extent"), 0, 1, 1, 1));
  p.push_back(Range(WIA_IPS_YEXTENT, OLESTR("Vertical Extent"), 0, 1, 1, 1));
  p.push_back(Range(WIA_IPS_BRIGHTNESS, OLESTR("Brightness"), 0, -1000, 1000, 1));
  p.push_back(Range(WIA_IPS_CONTRAST, OLESTR("Contrast"), 0, -1000, 1000, 1));
  p.push_back(Writable(kLampIntensity, OLESTR("Lamp Intensity"), Value::R8(0.75)));
  p.push_back(Writable(kLampMode, OLESTR("Lamp Mode"), Value::UI1(1)));
  p.push_back(ReadOnly(kCalibration, OLESTR("Calibration Table"), Value::VectorUI1({0x10, 0x80, 0xF0, 0xFF})));
  p.push_back(ReadOnly(kScanCounter, OLESTR("Scan Counter"), Value::UI4(4242)));
  if (feeder) {
    // FEEDER is the only valid bit, so this source cannot be switched to the flatbed, which is an
    // item of its own.
    p.push_back(Flags(WIA_IPS_DOCUMENT_HANDLING_SELECT, OLESTR("Document Handling Select"), FEEDER, FEEDER));
    // 0 scans every page the feeder holds.
    p.push_back(Range(WIA_IPS_PAGES, OLESTR("Pages"), 1, 0, kMaxFeederPages, 1));
  }
  // The rule captures the bed height by value because it is kept with the properties and outlives
  // this call. The other inputs it needs are read from the properties each time.
  auto node = WithProperties(std::move(bare), std::move(p),
                             [bedHeight](std::vector<Property>& props, const std::vector<PROPID>& written) {
                               ScannerRule(props, written, bedHeight);
                             });
  // Set on the final node, since WithProperties does not copy formats. DataTransfer checks each
  // request against this list.
  node->formats = ImageFormats();
  return node;
}

std::unique_ptr<ItemNode> PictureItem(ItemNode* folder, const Picture& picture) {
  auto bare = Node(folder, Widen(picture.name), WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeTransfer,
                   WIA_CATEGORY_FINISHED_FILE);
  std::vector<Property> p = NamedItem(*bare, WIA_ITEM_RD);
  AddImage(p);
  // Read-only and with one valid value: a stored picture stays at 24-bit colour, so the rule below
  // has no pair to align.
  p.push_back(List(WIA_IPA_DATATYPE, OLESTR("Data Type"), WIA_DATA_COLOR, {WIA_DATA_COLOR}, WIA_PROP_READ));
  p.push_back(List(WIA_IPA_DEPTH, OLESTR("Bits Per Pixel"), 24, {24}, WIA_PROP_READ));
  p.push_back(ReadOnly(WIA_IPS_XRES, OLESTR("Horizontal Resolution"), Value::I4(72)));
  p.push_back(ReadOnly(WIA_IPS_YRES, OLESTR("Vertical Resolution"), Value::I4(72)));
  // An eighth of the picture in each direction: 640 by 480 gives a thumbnail of 80 by 60.
  p.push_back(ReadOnly(WIA_IPC_THUMB_WIDTH, OLESTR("Thumbnail Width"), Value::I4(picture.width / 8)));
  p.push_back(ReadOnly(WIA_IPC_THUMB_HEIGHT, OLESTR("Thumbnail Height"), Value::I4(picture.height / 8)));
  const LONG width = picture.width;
  const LONG height = picture.height;
  // The rule ignores what was written and always uses the picture's own size, so a new format or
  // medium leaves the sizes as they were. Width and height are captured as copies, not as a
  // reference to the picture.
  auto node = WithProperties(std::move(bare), std::move(p),
                             [width, height](std::vector<Property>& props, const std::vector<PROPID>&) {
                               UpdateSizes(props, width, height);
                             });
  node->formats = ImageFormats();
  return node;
}

std::vector<Property> RootProperties(const ItemNode& root, const DeviceModel& device) {
  // Starts with the same properties the device information holds, so the root and that list cannot
  // disagree.
  std::vector<Property> p = DeviceInfoProperties(device);
  for (Property& named : NamedItem(root, WIA_ITEM_READ)) p.push_back(std::move(named));
  p.push_back(ReadOnly(WIA_DPA_FIRMWARE_VERSION, OLESTR("Firmware Version"), Value::Bstr(OLESTR("1.0.3"))));
  p.push_back(ReadOnly(WIA_DPA_CONNECT_STATUS, OLESTR("Connect Status"), Value::I4(WIA_DEVICE_CONNECTED)));
  p.push_back(ReadOnly(WIA_DPA_DEVICE_TIME, OLESTR("Device Time"), ItemTime()));
  if (device.spec.kind == DeviceKind::Camera) {
    p.push_back(ReadOnly(WIA_DPC_PICTURES_TAKEN, OLESTR("Pictures Taken"), Value::I4(static_cast<LONG>(std::size(kPictures)))));
    // A camera has no bed or feeder, so the scanner properties below are left out.
    return p;
  }
  const bool feeder = device.spec.kind == DeviceKind::Feeder;
  p.push_back(ReadOnly(WIA_DPS_HORIZONTAL_BED_SIZE, OLESTR("Horizontal Bed Size"), Value::I4(kBedWidth)));
  p.push_back(ReadOnly(WIA_DPS_VERTICAL_BED_SIZE, OLESTR("Vertical Bed Size"), Value::I4(BedHeight(device.spec))));
  p.push_back(ReadOnly(WIA_DPS_OPTICAL_XRES, OLESTR("Horizontal Optical Resolution"), Value::I4(600)));
  p.push_back(ReadOnly(WIA_DPS_OPTICAL_YRES, OLESTR("Vertical Optical Resolution"), Value::I4(600)));
  p.push_back(ReadOnly(WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES, OLESTR("Document Handling Capabilities"),
                       Value::I4(feeder ? FEEDER | FLATBED : FLATBED)));
  // The flatbed is always ready, and the feeder only when the spec gives it pages. The value is
  // fixed when the tree is built, as the root has no rule to update it.
  p.push_back(ReadOnly(WIA_DPS_DOCUMENT_HANDLING_STATUS, OLESTR("Document Handling Status"),
                       Value::I4(FLAT_READY | (feeder && device.spec.pages > 0 ? FEED_READY : 0))));
  if (feeder) {
    p.push_back(ReadOnly(WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE, OLESTR("Horizontal Sheet Feed Size"), Value::I4(kBedWidth)));
    p.push_back(ReadOnly(WIA_DPS_VERTICAL_SHEET_FEED_SIZE, OLESTR("Vertical Sheet Feed Size"),
                         Value::I4(BedHeight(device.spec))));
    p.push_back(ReadOnly(WIA_DPS_DOCUMENT_HANDLING_CAPACITY, OLESTR("Document Handling Capacity"),
                         Value::I4(kMaxFeederPages)));
  }
  return p;
}

// Compares without regard to case, one character at a time. The loop ends with b, so the last
// check refuses an a that is longer: "Root1" does not match "Root".
bool SameText(const Text& a, const OLECHAR* b) {
  std::size_t i = 0;
  for (; b[i]; ++i)
    if (i >= a.size() || std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return false;
  return i == a.size();
}

}  // namespace

// Copies each char to one OLECHAR without decoding, which is right for ASCII only.
Text Widen(std::string_view ascii) { return Text(ascii.begin(), ascii.end()); }

std::shared_ptr<const DeviceModel> MakeDevice(const DeviceSpec& spec, int index) {
  auto device = std::make_shared<DeviceModel>();
  device->spec = spec;
  // Room for seven digits and the terminator; snprintf cuts off anything longer. Index 1 becomes
  // "0001".
  char instance[8];
  std::snprintf(instance, sizeof instance, "%04d", index);
  // The image class and an instance number, as the service names devices.
  device->id = Widen(std::string("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\") + instance);
  device->vendor = OLESTR("Dromel Testbed");
  switch (spec.kind) {
    case DeviceKind::Flatbed:
      device->name = OLESTR("Testbed Flatbed Scanner");
      device->description = OLESTR("A flatbed scanner");
      // WIA keeps the STI device type in the upper 16 bits of the type; the lower half, the
      // subtype, stays 0.
      device->type = StiDeviceTypeScanner << 16;
      break;
    case DeviceKind::Feeder:
      device->name = OLESTR("Testbed Feeder Scanner");
      device->description = OLESTR("A scanner with a document feeder");
      device->type = StiDeviceTypeScanner << 16;
      break;
    case DeviceKind::Camera:
      device->name = OLESTR("Testbed Camera");
      device->description = OLESTR("A camera with stored pictures");
      device->type = StiDeviceTypeDigitalCamera << 16;
      break;
  }
  return device;
}

// Needs only the model, so a device can be described without building its tree. RootProperties
// puts the same list at the front of the root's properties.
std::vector<Property> DeviceInfoProperties(const DeviceModel& device) {
  std::vector<Property> p;
  p.push_back(ReadOnly(WIA_DIP_DEV_ID, OLESTR("Unique Device ID"), Value::Bstr(device.id)));
  p.push_back(ReadOnly(WIA_DIP_VEND_DESC, OLESTR("Manufacturer"), Value::Bstr(device.vendor)));
  p.push_back(ReadOnly(WIA_DIP_DEV_DESC, OLESTR("Description"), Value::Bstr(device.description)));
  p.push_back(ReadOnly(WIA_DIP_DEV_TYPE, OLESTR("Type"), Value::I4(device.type)));
  p.push_back(ReadOnly(WIA_DIP_PORT_NAME, OLESTR("Port"), Value::Bstr(OLESTR("\\\\.\\Usbscan0"))));
  p.push_back(ReadOnly(WIA_DIP_DEV_NAME, OLESTR("Name"), Value::Bstr(device.name)));
  p.push_back(ReadOnly(WIA_DIP_SERVER_NAME, OLESTR("Server"), Value::Bstr(OLESTR("local"))));
  p.push_back(ReadOnly(WIA_DIP_REMOTE_DEV_ID, OLESTR("Remote Device ID"), Value::Bstr(OLESTR(""))));
  p.push_back(ReadOnly(WIA_DIP_UI_CLSID, OLESTR("UI Class ID"),
                       Value::Bstr(OLESTR("{00000000-0000-0000-0000-000000000000}"))));
  p.push_back(ReadOnly(WIA_DIP_HW_CONFIG, OLESTR("Hardware Configuration"), Value::I4(0)));
  p.push_back(ReadOnly(WIA_DIP_BAUDRATE, OLESTR("BaudRate"), Value::Bstr(OLESTR(""))));
  p.push_back(ReadOnly(WIA_DIP_STI_GEN_CAPABILITIES, OLESTR("STI Generic Capabilities"), Value::I4(0)));
  p.push_back(ReadOnly(WIA_DIP_WIA_VERSION, OLESTR("WIA Version"), Value::Bstr(OLESTR("2.0"))));
  p.push_back(ReadOnly(WIA_DIP_DRIVER_VERSION, OLESTR("Driver Version"), Value::Bstr(OLESTR("1.0.0.1"))));
  return p;
}

// Each call makes separate nodes and properties, so writes to one tree do not show in another. The
// constant model is shared and kept alive by the tree.
std::shared_ptr<DeviceTree> BuildTree(std::shared_ptr<const DeviceModel> device) {
  auto tree = std::make_shared<DeviceTree>();
  tree->device = device;
  // Full item names start with the device's instance number: "0001\\Root\\Feeder".
  const Text instance = device->id.substr(device->id.rfind(OLESTR('\\')) + 1);
  // With no parent, Node uses the name as the full name, which gives "0001\Root". The short name
  // is corrected on the next statement, before RootProperties copies both into the properties.
  auto bare = Node(nullptr, instance + OLESTR("\\Root"), WiaItemTypeFolder | WiaItemTypeDevice | WiaItemTypeRoot,
                   WIA_CATEGORY_ROOT);
  bare->name = OLESTR("Root");
  std::vector<Property> rootProperties = RootProperties(*bare, *device);
  tree->root = WithProperties(std::move(bare), std::move(rootProperties), {});
  // Taken after WithProperties has made the final root; a pointer to the bare node would dangle in
  // the children.
  ItemNode* r = tree->root.get();
  switch (device->spec.kind) {
    case DeviceKind::Flatbed:
      r->children.push_back(ScannerSource(r, false, BedHeight(device->spec)));
      break;
    case DeviceKind::Feeder:
      // A feeder scanner has both sources, the flatbed first, and both use the same bed height.
      r->children.push_back(ScannerSource(r, false, BedHeight(device->spec)));
      r->children.push_back(ScannerSource(r, true, BedHeight(device->spec)));
      break;
    case DeviceKind::Camera: {
      auto bareFolder = Node(r, OLESTR("DCIM"), WiaItemTypeFolder, WIA_CATEGORY_FOLDER);
      std::vector<Property> folderProperties = NamedItem(*bareFolder, WIA_ITEM_READ);
      auto folder = WithProperties(std::move(bareFolder), std::move(folderProperties), {});
      // The pictures keep a plain pointer to the folder. Moving the unique_ptr into the root
      // afterwards does not move the node itself, so the pointer stays valid.
      for (const Picture& picture : kPictures) folder->children.push_back(PictureItem(folder.get(), picture));
      r->children.push_back(std::move(folder));
      break;
    }
  }
  return tree;
}

// Walks the tree depth first and puts an item ahead of those below it, so a feeder scanner's
// flatbed comes before its feeder. The root passed in is not tested itself.
std::vector<ItemNode*> TransferableItems(ItemNode& root) {
  std::vector<ItemNode*> items;
  for (const auto& child : root.children) {
    if (child->CanTransfer()) items.push_back(child.get());
    for (ItemNode* below : TransferableItems(*child)) items.push_back(below);
  }
  return items;
}

// Tests the given node first, then each branch in order, and returns the first match. A null name,
// like an unknown one, gives null.
ItemNode* FindItemByFullName(ItemNode& root, const OLECHAR* fullName) {
  if (!fullName) return nullptr;
  if (SameText(root.fullName, fullName)) return &root;
  for (const auto& child : root.children)
    if (ItemNode* found = FindItemByFullName(*child, fullName)) return found;
  return nullptr;
}

}  // namespace testbed::wia
