// The virtual devices: what each one is (its device-information
// properties) and the item tree CreateDevice builds for it, with every
// item's properties and the formats it offers.
//
//   flatbed  Root > Flatbed
//   feeder   Root > Flatbed, Feeder (pages from the device set)
//   camera   Root > DCIM > IMG_0001, IMG_0002, IMG_0003 (stored pictures)
//
// Each CreateDevice builds a tree of its own, so one caller's property
// writes never show in another's tree. Item objects hold the tree, never
// each other, so releasing them in any order frees it.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "DeviceSet.h"
#include "PropertySet.h"

namespace testbed::wia {

struct DeviceModel {
  DeviceSpec spec;
  Text id;           // WIA_DIP_DEV_ID, unique in the set
  Text name;         // WIA_DIP_DEV_NAME
  Text description;  // WIA_DIP_DEV_DESC
  Text vendor;       // WIA_DIP_VEND_DESC
  LONG type;         // WIA_DIP_DEV_TYPE: the STI device type in the high word
  LONG StiType() const { return type >> 16; }
};

// The device at `index` of the set.
std::shared_ptr<const DeviceModel> MakeDevice(const DeviceSpec& spec, int index);
// The device-information properties (all read-only).
std::vector<Property> DeviceInfoProperties(const DeviceModel& device);

struct ItemNode {
  ItemNode(std::vector<Property> properties, PropertySet::Rule rule) : properties(std::move(properties), std::move(rule)) {}

  Text name;
  Text fullName;
  LONG type = 0;  // WiaItemType flags
  GUID category{};
  std::vector<WIA_FORMAT_INFO> formats;  // empty: nothing to transfer
  PropertySet properties;
  std::vector<std::unique_ptr<ItemNode>> children;
  ItemNode* parent = nullptr;

  bool IsRoot() const { return parent == nullptr; }
  bool IsFolder() const { return (type & WiaItemTypeFolder) != 0; }
  bool CanTransfer() const { return !formats.empty(); }
  bool IsFeeder() const { return IsEqualGUID(category, WIA_CATEGORY_FEEDER); }
};

struct DeviceTree {
  std::shared_ptr<const DeviceModel> device;
  std::unique_ptr<ItemNode> root;
};

std::shared_ptr<DeviceTree> BuildTree(std::shared_ptr<const DeviceModel> device);

// The items a transfer can start from, in tree order: what the item
// dialog lists.
std::vector<ItemNode*> TransferableItems(ItemNode& root);
// The item of that full name (case-insensitive) in the tree; null if none.
ItemNode* FindItemByFullName(ItemNode& root, const OLECHAR* fullName);

// ASCII text as OLE text.
Text Widen(std::string_view ascii);

}  // namespace testbed::wia
