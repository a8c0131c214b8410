// The platform's BSTRs, GUID texts, PROPVARIANT release and record layouts,
// which the conversions rely on with their Windows semantics.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "TestValues.h"
#include "remoting/PropertyTables.h"

#if !defined(_WIN32)
#include "qor/memtest.h"
#endif

using namespace testsupport;

namespace {

// The layouts the wire form and WIA share with the Windows SDK.
static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
              offsetof(GUID, Data4) == 8);
// These numbers hold only with 8-byte pointers: a counted array has its four-byte count at 8, and
// its pointer is aligned up from 12 to 16. A 32-bit build stops here.
static_assert(sizeof(PROPVARIANT) == 24 && offsetof(PROPVARIANT, lVal) == 8 && offsetof(PROPVARIANT, cal.pElems) == 16);
static_assert(sizeof(WIA_FORMAT_INFO) == 20 && offsetof(WIA_FORMAT_INFO, lTymed) == 16);
static_assert(sizeof(WIA_DATA_TRANSFER_INFO) == 28 && offsetof(WIA_DATA_TRANSFER_INFO, ulReserved3) == 24);
// The fields end at byte 20. The last four bytes are padding that brings the size up to a multiple
// of eight.
static_assert(sizeof(WiaTransferParams) == 24 && offsetof(WiaTransferParams, ulTransferredBytes) == 8 &&
              offsetof(WiaTransferParams, hrErrorStatus) == 16);
static_assert(sizeof(OLECHAR) == 2);

TEST(OleAutoTest, ABstrKeepsItsByteLengthBeforeItsUnitsAndAZeroAfter) {
  const OLECHAR units[] = {OLECHAR('A'), 0, OLECHAR('B')};
  // The length is given, not searched for, so the zero in the middle is copied as an ordinary
  // unit.
  BSTR text = SysAllocStringLen(units, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(SysStringByteLen(text), 6u);
  std::uint32_t prefix = 0;
  // The prefix counts bytes, not units, and leaves out the final zero: three units give 6, not 3
  // or 8.
  std::memcpy(&prefix, reinterpret_cast<const std::uint8_t*>(text) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(text[1], 0);
  EXPECT_EQ(text[2], OLECHAR('B'));
  EXPECT_EQ(text[3], 0);
  SysFreeString(text);

  // A length of zero still yields a real string, which keeps an empty text distinct from a null
  // one.
  BSTR empty = SysAllocStringLen(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);

  BSTR whole = SysAllocString(OLESTR("Scan"));
  EXPECT_EQ(SysStringLen(whole), 4u);
  SysFreeString(whole);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(OleAutoTest, GuidTextsAreBracedUpperCaseAndReadBack) {
  const GUID guid = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(guid, &text), S_OK);
  EXPECT_EQ(dromel::NarrowText(text), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), NOERROR);
  EXPECT_TRUE(IsEqualGUID(back, guid));
  CoTaskMemFree(text);

  EXPECT_EQ(CLSIDFromString(OLESTR("{6bdd1fc6-810f-11d0-bec7-08002be2092f}"), &back), NOERROR);
  EXPECT_TRUE(IsEqualGUID(back, guid));
}

// Each text breaks one rule: no text at all, no closing brace, a unit after the brace, a missing
// hyphen, a digit that is not hexadecimal, a wrong separator.
TEST(OleAutoTest, TextsThatAreNoBracedGuidAreRefused) {
  const OLECHAR* texts[] = {
      OLESTR(""),
      OLESTR("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F"),
      OLESTR("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}x"),
      OLESTR("{6BDD1FC6-810F-11D0-BEC708002BE2092F}"),
      OLESTR("{6BDD1FC6-810F-11D0-BEC7-08002BE2092X}"),
      OLESTR("{6BDD1FC6+810F-11D0-BEC7-08002BE2092F}"),
  };
  for (const OLECHAR* text : texts) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING) << dromel::NarrowText(text);
  }
}

TEST(OleAutoTest, PropVariantClearReleasesWhatTheConversionsAllocateAndEmptiesIt) {
  TestArena arena;
  const PROPVARIANT values[] = {arena.BstrValue(OLESTR("x")), arena.Clsid(GUID{}), arena.VectorI4({1}),
                                arena.VectorUI1({}), arena.VectorUI2({1, 2}), arena.I4(3), arena.Empty()};
  for (const auto& v : values) {
    // ToPropVariant allocates its own copy, so clearing it does not release what the arena still
    // owns.
    PROPVARIANT made = dromel::GetPropertyFactory(v.vt)(0, OLESTR("N/A"), v)->ToPropVariant();
    EXPECT_EQ(PropVariantClear(&made), S_OK) << v.vt;
    EXPECT_EQ(made.vt, VT_EMPTY);
    // puuid overlays bytes 8 to 15, where lVal and a vector's count also lie, so a null here shows
    // that the 3 of the VT_I4 value is wiped too.
    EXPECT_EQ(made.puuid, nullptr);
  }
}

#if !defined(_WIN32)
TEST(OleAutoTest, NativeReleaseIsExactAndUnknownTypesAreLeftAlone) {
  const size_t bstrs = qorplat::QorLiveBstrs();
  const size_t blocks = qorplat::QorLiveTaskMemBlocks();
  {
    TestArena arena;
    arena.BstrValue(OLESTR("x"));
    arena.Clsid(GUID{});
    arena.VectorUI2({1});
    // The text is the one BSTR; the GUID and the vector take one task memory block each.
    EXPECT_EQ(qorplat::QorLiveBstrs(), bstrs + 1);
    EXPECT_EQ(qorplat::QorLiveTaskMemBlocks(), blocks + 2);
  }
  EXPECT_EQ(qorplat::QorLiveBstrs(), bstrs);
  EXPECT_EQ(qorplat::QorLiveTaskMemBlocks(), blocks);

  PROPVARIANT unknown;
  PropVariantInit(&unknown);
  unknown.vt = 0x7F;  // no type at all
  // The release cannot know what an unknown type owns, so it reports an error and keeps the type
  // number instead of emptying the value.
  EXPECT_EQ(PropVariantClear(&unknown), DISP_E_BADVARTYPE);
  EXPECT_EQ(unknown.vt, 0x7F);
}
#endif

}  // namespace
