// The item trees of both WIA versions: the items of each device, their
// type flags and categories, the child enumerations with and without a
// category, root and parent, finding by name, the interfaces items offer,
// and every object released back to none.
#include <gtest/gtest.h>

#include <vector>

#include "WiaTestSupport.h"

namespace wiatest {
namespace {

using WiaItemTree = ServiceTest;

// Neither this mask nor kPicture has the folder bit, so both walks below treat such items as
// leaves and do not descend into them.
constexpr LONG kSource = WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeTransfer | WiaItemTypeProgrammableDataSource;
constexpr LONG kPicture = WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeTransfer;
constexpr LONG kRoot = WiaItemTypeFolder | WiaItemTypeDevice | WiaItemTypeRoot;

// Takes IUnknown so that items of both WIA versions can be passed. A failed query or read gives an
// empty Text, which then shows up as a wrong name in the caller's comparison. S_FALSE, the answer
// for an unknown property, counts as a failure too, so bstrVal is not used when no string came
// back.
Text FullName(IUnknown* item) {
  Ref<IWiaPropertyStorage> storage;
  if (FAILED(item->QueryInterface(IID_IWiaPropertyStorage, storage.put_void()))) return Text();
  PROPSPEC spec = ById(WIA_IPA_FULL_ITEM_NAME);
  Variant name;
  if (storage->ReadMultiple(1, &spec, &name.v) != S_OK) return Text();
  return Text(name.v.bstrVal, SysStringLen(name.v.bstrVal));
}

// One row for one item. The rows of a tree stand in the order Walk2 visits it, a parent before its
// children, because the test compares by index.
struct Expected {
  const char* fullName;
  LONG type;
  const GUID* category;
};

// Every item below `item`, depth first.
void Walk2(IWiaItem2* item, std::vector<std::string>& names, std::vector<LONG>& types, std::vector<GUID>& categories) {
  LONG type = 0;
  // A fatal assertion returns only from the current call of this recursive function. The callers
  // above it carry on with their remaining children, so a failure here leaves the vectors short
  // instead of ending the test.
  ASSERT_EQ(item->GetItemType(&type), S_OK);
  GUID category{};
  ASSERT_EQ(item->GetItemCategory(&category), S_OK);
  names.push_back(Narrow(FullName(item)));
  types.push_back(type);
  categories.push_back(category);
  // An item without the folder flag must refuse to be enumerated at all, which differs from a
  // folder that has no children: that one gives an empty enumerator.
  if (!(type & WiaItemTypeFolder)) {
    Ref<IEnumWiaItem2> none;
    EXPECT_EQ(item->EnumChildItems(nullptr, none.put()), E_INVALIDARG) << "not a folder";
    return;
  }
  Ref<IEnumWiaItem2> children;
  ASSERT_EQ(item->EnumChildItems(nullptr, children.put()), S_OK);
  // The recursion runs before the next child is fetched, so a whole subtree is recorded before its
  // next sibling.
  Ref<IWiaItem2> child;
  while (children->Next(1, child.put(), nullptr) == S_OK) Walk2(child.get(), names, types, categories);
}

// Records in the same order as Walk2, so the two name lists can be compared directly. It fetches
// all children in one call where Walk2 takes them singly, so both ways of using Next are
// exercised.
void Walk1(IWiaItem* item, std::vector<std::string>& names, std::vector<LONG>& types) {
  LONG type = 0;
  ASSERT_EQ(item->GetItemType(&type), S_OK);
  names.push_back(Narrow(FullName(item)));
  types.push_back(type);
  if (!(type & WiaItemTypeFolder)) return;
  Ref<IEnumWiaItem> children;
  ASSERT_EQ(item->EnumChildItems(children.put()), S_OK);
  ULONG count = 0;
  ASSERT_EQ(children->GetCount(&count), S_OK);
  // One slot more than there are children, so that the request has to run short and return
  // S_FALSE. With two children it asks for three, gets two and S_FALSE. The extra slot also keeps
  // the array from being empty when the count is 0.
  std::vector<IWiaItem*> all(count + 1);
  ULONG fetched = 0;
  ASSERT_EQ(children->Next(count + 1, all.data(), &fetched), S_FALSE);
  ASSERT_EQ(fetched, count);
  // Next hands over one reference with each raw pointer. It is given back only after the subtree
  // below that child has been walked.
  for (ULONG i = 0; i < fetched; ++i) {
    Walk1(all[i], names, types);
    all[i]->Release();
  }
}

TEST_F(WiaItemTree, EachDeviceHasItsTree) {
  // The position of a device in this list is its index for CreateRoot and CreateRoot2 and the
  // number its item names start with: the camera is third, so its items begin with 0002.
  ASSERT_TRUE(Service::SetDevices("flatbed,feeder:2,camera"));
  const std::vector<std::vector<Expected>> trees = {
      {{"0000\\Root", kRoot, &WIA_CATEGORY_ROOT}, {"0000\\Root\\Flatbed", kSource, &WIA_CATEGORY_FLATBED}},
      {{"0001\\Root", kRoot, &WIA_CATEGORY_ROOT},
       {"0001\\Root\\Flatbed", kSource, &WIA_CATEGORY_FLATBED},
       {"0001\\Root\\Feeder", kSource, &WIA_CATEGORY_FEEDER}},
      {{"0002\\Root", kRoot, &WIA_CATEGORY_ROOT},
       {"0002\\Root\\DCIM", WiaItemTypeFolder, &WIA_CATEGORY_FOLDER},
       {"0002\\Root\\DCIM\\IMG_0001", kPicture, &WIA_CATEGORY_FINISHED_FILE},
       {"0002\\Root\\DCIM\\IMG_0002", kPicture, &WIA_CATEGORY_FINISHED_FILE},
       {"0002\\Root\\DCIM\\IMG_0003", kPicture, &WIA_CATEGORY_FINISHED_FILE}},
  };
  for (int device = 0; device < 3; ++device) {
    SCOPED_TRACE(device);
    const auto& expected = trees[static_cast<std::size_t>(device)];
    std::vector<std::string> names, names1;
    std::vector<LONG> types, types1;
    std::vector<GUID> categories;
    {
      // Both roots live only inside this block. They must be gone before the count of live objects
      // below is expected to be 0.
      Ref<IWiaItem2> root;
      ASSERT_EQ(CreateRoot2(device, root.put()), S_OK);
      Walk2(root.get(), names, types, categories);
      Ref<IWiaItem> root1;
      ASSERT_EQ(CreateRoot(device, root1.put()), S_OK);
      Walk1(root1.get(), names1, types1);
    }
    // Fatal, because the loop indexes by the expected size. Walk2 appends to its three vectors
    // together, so this one check covers types and categories as well.
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(names[i], expected[i].fullName);
      EXPECT_EQ(types[i], expected[i].type) << expected[i].fullName;
      EXPECT_TRUE(IsEqualGUID(categories[i], *expected[i].category)) << expected[i].fullName;
    }
    EXPECT_EQ(names1, names) << "the same tree through WIA 1";
    EXPECT_EQ(types1, types);
    EXPECT_EQ(Service::LiveObjects(), 0) << "every item and enumerator released";
  }
}

TEST_F(WiaItemTree, ChildrenOfOneCategory) {
  ASSERT_TRUE(Service::SetDevices("feeder:3"));
  Ref<IWiaItem2> root;
  ASSERT_EQ(CreateRoot2(0, root.put()), S_OK);
  // A category without a match is no error: the enumerator is still created, but its count is 0
  // and its first Next returns S_FALSE.
  const struct {
    const GUID* category;
    const char* only;  // the one child expected; null for none
  } cases[] = {
      {&WIA_CATEGORY_FEEDER, "0000\\Root\\Feeder"},
      {&WIA_CATEGORY_FLATBED, "0000\\Root\\Flatbed"},
      {&WIA_CATEGORY_FOLDER, nullptr},
  };
  for (const auto& c : cases) {
    Ref<IEnumWiaItem2> children;
    ASSERT_EQ(root->EnumChildItems(c.category, children.put()), S_OK);
    // Starts at a value no case expects, so a GetCount that succeeds without writing the count is
    // noticed.
    ULONG count = 9;
    ASSERT_EQ(children->GetCount(&count), S_OK);
    EXPECT_EQ(count, c.only ? 1u : 0u);
    Ref<IWiaItem2> child;
    if (c.only) {
      ASSERT_EQ(children->Next(1, child.put(), nullptr), S_OK);
      EXPECT_EQ(Narrow(FullName(child.get())), c.only);
    }
    // For the matching cases this is the second Next, which proves that nothing follows the one
    // child. For the folder case it is the first.
    EXPECT_EQ(children->Next(1, child.put(), nullptr), S_FALSE);
    EXPECT_TRUE(IsEqualGUID(Service::LastCall("IWiaItem2::EnumChildItems")->guid, *c.category));
  }
}

TEST_F(WiaItemTree, RootParentAndFindByName) {
  ASSERT_TRUE(Service::SetDevices("camera"));
  Ref<IWiaItem2> root;
  ASSERT_EQ(CreateRoot2(0, root.put()), S_OK);
  // Written in lower case on purpose; the name read back below must have the tree's own spelling.
  Bstr name(Ole("0000\\root\\dcim\\img_0002"));
  Ref<IWiaItem2> picture;
  ASSERT_EQ(root->FindItemByName(0, name.get(), picture.put()), S_OK) << "names match ignoring case";
  EXPECT_EQ(Narrow(FullName(picture.get())), "0000\\Root\\DCIM\\IMG_0002");
  // Only the picture counts here. The root is counted as a Device2, and the folder passed on the
  // way leaves no object alive.
  EXPECT_EQ(Service::LiveObjects(ObjectKind::Item2), 1);

  Ref<IWiaItem2> parent;
  ASSERT_EQ(picture->GetParentItem(parent.put()), S_OK);
  EXPECT_EQ(Narrow(FullName(parent.get())), "0000\\Root\\DCIM");
  Ref<IWiaItem2> top;
  ASSERT_EQ(picture->GetRootItem(top.put()), S_OK);
  EXPECT_EQ(Narrow(FullName(top.get())), "0000\\Root");
  EXPECT_EQ(Service::LiveObjects(ObjectKind::Device2), 2) << "a new root object over the same tree";
  Ref<IWiaItem2> none;
  EXPECT_EQ(top->GetParentItem(none.put()), E_INVALIDARG) << "the root has no parent";
  EXPECT_FALSE(none);

  Bstr missing(Ole("0000\\Root\\DCIM\\IMG_0009"));
  // A name that is not found gives S_FALSE, which FAILED does not catch, so a caller has to
  // compare with S_OK or look at the pointer.
  EXPECT_EQ(root->FindItemByName(0, missing.get(), none.put()), S_FALSE);
  EXPECT_FALSE(none);
  EXPECT_EQ(Narrow(Service::LastCall("IWiaItem2::FindItemByName")->text), "0000\\Root\\DCIM\\IMG_0009");

  // The tree outlives the root it came from.
  root.reset();
  top.reset();
  parent.reset();
  // The picture is now the only item still held, so this call works only if the item itself keeps
  // the tree's data alive.
  LONG type = 0;
  EXPECT_EQ(picture->GetItemType(&type), S_OK);
  EXPECT_EQ(type, kPicture);

  Ref<IWiaItem> root1;
  ASSERT_EQ(CreateRoot(0, root1.put()), S_OK);
  Ref<IWiaItem> picture1;
  ASSERT_EQ(root1->FindItemByName(0, name.get(), picture1.put()), S_OK);
  Ref<IWiaItem> top1;
  ASSERT_EQ(picture1->GetRootItem(top1.put()), S_OK);
  EXPECT_EQ(Narrow(FullName(top1.get())), "0000\\Root");
}

TEST_F(WiaItemTree, ItemsOfferTheirInterfaces) {
  ASSERT_TRUE(Service::SetDevices("flatbed"));
  Ref<IWiaItem> root;
  ASSERT_EQ(CreateRoot(0, root.put()), S_OK);
  Ref<IEnumWiaItem> children;
  ASSERT_EQ(root->EnumChildItems(children.put()), S_OK);
  Ref<IWiaItem> flatbed;
  ASSERT_EQ(children->Next(1, flatbed.put(), nullptr), S_OK);
  Ref<IWiaItem2> root2;
  ASSERT_EQ(CreateRoot2(0, root2.put()), S_OK);
  Ref<IEnumWiaItem2> children2;
  ASSERT_EQ(root2->EnumChildItems(nullptr, children2.put()), S_OK);
  Ref<IWiaItem2> flatbed2;
  ASSERT_EQ(children2->Next(1, flatbed2.put(), nullptr), S_OK);

  // The item pointers are borrowed from the Refs above, which outlive the table. Each version's
  // transfer interface is offered only by its own items, and the roots offer neither.
  const struct {
    const char* name;
    IUnknown* item;
    const IID& iid;
    HRESULT expected;
  } cases[] = {
      {"root storage", root.get(), IID_IWiaPropertyStorage, S_OK},
      {"root transfer", root.get(), IID_IWiaDataTransfer, E_NOINTERFACE},
      {"flatbed storage", flatbed.get(), IID_IWiaPropertyStorage, S_OK},
      {"flatbed transfer", flatbed.get(), IID_IWiaDataTransfer, S_OK},
      {"flatbed WIA 2 transfer", flatbed.get(), IID_IWiaTransfer, E_NOINTERFACE},
      {"root2 storage", root2.get(), IID_IWiaPropertyStorage, S_OK},
      {"root2 transfer", root2.get(), IID_IWiaTransfer, E_NOINTERFACE},
      {"flatbed2 transfer", flatbed2.get(), IID_IWiaTransfer, S_OK},
      {"flatbed2 WIA 1 transfer", flatbed2.get(), IID_IWiaDataTransfer, E_NOINTERFACE},
      {"flatbed2 WIA 1 item", flatbed2.get(), IID_IWiaItem, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    Ref<IUnknown> got;
    EXPECT_EQ(c.item->QueryInterface(c.iid, got.put_void()), c.expected) << c.name;
    if (!got) continue;
    // COM requires that asking any interface of an object for IUnknown gives the same pointer, so
    // comparing these two shows whether the storage or transfer belongs to the item itself.
    Ref<IUnknown> identity;
    ASSERT_EQ(got->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    Ref<IUnknown> original;
    ASSERT_EQ(c.item->QueryInterface(IID_IUnknown, original.put_void()), S_OK);
    EXPECT_EQ(identity.get(), original.get()) << c.name << ": one object, one identity";
  }
  // The flatbed is the one Item counted, and each enumerator is still held by its Ref. A higher
  // number would mean that a query in the loop left a reference behind.
  EXPECT_EQ(Service::LiveObjects(ObjectKind::Item), 1);
  EXPECT_EQ(Service::LiveObjects(ObjectKind::ItemEnumerator), 1);
  EXPECT_EQ(Service::LiveObjects(ObjectKind::Item2Enumerator), 1);
}

}  // namespace
}  // namespace wiatest
