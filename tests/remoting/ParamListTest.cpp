// Parameter lists: the reader's failures, typed access, and who releases
// what the reader allocated.
#include <gtest/gtest.h>

#include <cstring>

#include "ParamText.h"
#include "TestValues.h"

#if !defined(_WIN32)
#include "qor/memtest.h"
#endif

using namespace dromel;
using namespace testsupport;

namespace {

// Checks parameter lists by turning hex text into a list, or packing values into bytes, and
// comparing the outcome with expected values, bytes or descriptions. The input bytes die when
// Decode returns, so a list must hold its own copies of what it read. The ownership tests take
// snapshots of the live BSTR and task memory counts, and where each snapshot stands relative to
// the arena, the decoding and the closing braces decides what it proves. Those counters exist only
// off Windows, so these tests are compiled only there.
ParamList Decode(const std::string& hex) {
  const auto bytes = ParseHex(hex);
  return DeserializeParams(bytes);
}

// One bad parameter rejects the whole list, even after good ones: the first row has a complete int
// before type code 0x13. Counts are held against the bytes that remain. The property array row
// announces two records but has four bytes left, while the smallest record, a bare VT_EMPTY,
// already takes four, so two would need eight.
TEST(ParamListTest, MalformedListsFailAsAWhole) {
  struct Case {
    const char* what;
    const char* hex;
  } cases[] = {
      {"type code 19", "00 01 00 00 00 13"},
      {"type code 255", "FF"},
      {"array count beyond the bytes", "0E 04 00 00 00 01 02 03"},
      {"huge array count", "0F FF FF FF FF 00 00 00 00"},
      {"property array count beyond the smallest records", "11 02 00 00 00 00 00 00 00"},
      {"string count beyond the bytes", "01 03 00 00 00 41 00 42 00"},
      {"huge string count", "01 FF FF FF 7F 41 00"},
      {"property specification by name", "05 00 00 00 00 0A 10 00 00"},
      {"property specification of kind invalid", "05 FF FF FF FF 0A 10 00 00"},
      {"property specification by name inside an array", "10 02 00 00 00 01 00 00 00 02 10 00 00 00 00 00 00 03 10 00 00"},
      {"VARENUM beyond 16 bits", "06 00 00 01 00"},
  };
  for (const auto& c : cases) EXPECT_THROW(Decode(c.hex), std::out_of_range) << c.what;
}

// Both records are long enough to read their type; it is the type that has no conversion. The
// first list holds a good int, then a property (type code 7) of VARTYPE 5; the second is a name
// record of VARTYPE 0x49.
TEST(ParamListTest, AConversionErrorInsideARecordPassesOn) {
  EXPECT_THROW(Decode("00 01 00 00 00 07 05 00 00 00"), std::logic_error);
  EXPECT_THROW(Decode("0B 49 00 00 00"), std::logic_error);
}

TEST(ParamListTest, GettersNeedTheExactClassAndAnIndexInside) {
  // Five parameters: method 1 at index 0, int 7 at 1, int 5 at 2, long 6 at 3 and the bytes 9 and
  // 8 at 4. Index 5 is thus the first one outside.
  const ParamList list = Decode("08 01 00 07 00 00 00 00 05 00 00 00 02 06 00 00 00 0E 02 00 00 00 09 08");
  EXPECT_EQ(GetParamValue<in_param<int>>(list, 2), 5);
  EXPECT_EQ(GetParamValue<in_param<long>>(list, 3), 6);
  EXPECT_EQ(GetParamValue<in_array<unsigned char>>(list, 4), (std::vector<unsigned char>{9, 8}));
  EXPECT_EQ(GetParamValue<in_param<rCOMMethods>>(list, 0), rCOMMethods::QorWiaDevMgr_CreateDevice);
  // No conversion between the two four-byte signed classes, either way.
  EXPECT_THROW(GetParamValue<in_param<long>>(list, 2), std::bad_cast);
  EXPECT_THROW(GetParamValue<in_param<int>>(list, 3), std::bad_cast);
  EXPECT_THROW(GetParamValue<in_param<unsigned long>>(list, 2), std::bad_cast);
  EXPECT_THROW(GetParamValue<in_param<int>>(list, 5), std::out_of_range);
  EXPECT_THROW(GetParamValue<in_param<int>>(ParamList{}, 0), std::out_of_range);
}

TEST(ParamListTest, TypeIdentitiesOfValueAndClass) {
  const ParamList list = Decode("0E 00 00 00 00 02 01 00 00 00");
  // The array is empty, so its element type has to come from the parameter's class and not from an
  // element.
  EXPECT_EQ(list[0]->GetValueType(), typeid(unsigned char));
  EXPECT_EQ(list[0]->GetParamType(), typeid(in_array<unsigned char>));
  EXPECT_EQ(list[1]->GetValueType(), typeid(long));
  EXPECT_EQ(list[1]->GetParamType(), typeid(in_param<long>));
  // int and long both travel as four bytes, so only the type code before them tells the reader
  // which class to build.
  EXPECT_NE(GetParamTypeCode(typeid(in_param<int>)), GetParamTypeCode(typeid(in_param<long>)));
}

TEST(ParamListTest, FourByteLongsAreSignExtendedAndUnsignedLongsAreNot) {
  const ParamList list = Decode("02 00 00 00 80 03 00 00 00 80");
  // Where long has eight bytes, 00 00 00 80 must become -2147483648 and not 2147483648. The
  // subtraction is there because 2147483648 does not fit a four-byte long as a literal.
  EXPECT_EQ(GetParamValue<in_param<long>>(list, 0), -2147483647L - 1);
  EXPECT_EQ(GetParamValue<in_param<unsigned long>>(list, 1), 0x80000000ul);
}

// The record's padding is indeterminate memory of the sender: it must not
// reach the peer.
TEST(ParamListTest, TransferParamsPaddingTravelsAsZerosAndIsIgnoredWhenRead) {
  WiaTransferParams sent;
  // Fills the padding with a visible pattern before the fields are set one by one; any 0xAB in the
  // packed bytes would then come from bytes 20 to 23.
  std::memset(&sent, 0xAB, sizeof(sent));
  sent.lMessage = 2;
  sent.lPercentComplete = 100;
  sent.ulTransferredBytes = 7;
  sent.hrErrorStatus = S_OK;
  const auto packed = PackParams(in_param<_WiaTransferParams>(sent));
  // After the type code come 2, then 100 as 64, then the eight-byte count 7, then four bytes of
  // S_OK and four of zeroed padding.
  EXPECT_EQ(ToHex(packed.bytes), "0A 02 00 00 00 64 00 00 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

  const ParamList read = DeserializeParams(packed.bytes);
  const auto value = GetParamValue<in_param<_WiaTransferParams>>(read, 0);
  EXPECT_EQ(ValueText(value), ValueText(sent));
}

TEST(ParamListTest, PackingAppendsCopiesInOrderAndWritesTheirRecords) {
  in_param<int> id(3);
  const auto packed = PackParams(in_param<rCOMMethods>(rCOMMethods::QorEnumWIA_DEV_INFO_Next),
                                 in_param<unsigned long>(1ul), id);
  ASSERT_EQ(packed.list.size(), 3u);
  // The list owns a copy, so the caller's object may change or go away without touching the packed
  // list.
  EXPECT_NE(packed.list[2].get(), static_cast<const i_in_param*>(&id));
  EXPECT_EQ(ToHex(packed.bytes), "08 13 03 01 00 00 00 00 03 00 00 00");
  EXPECT_EQ(DescribeList(DeserializeParams(packed.bytes)), DescribeList(packed.list));
}

// A file block or stream piece is packed by reference: the record is the
// copying form's, byte for byte, and its bytes are the caller's own.
TEST(ParamListTest, ABorrowingByteArrayWritesTheCallersBytesInPlace) {
  std::vector<unsigned char> block = {1, 2, 3, 0xFF};
  const auto borrowing = in_array<unsigned char>::Borrowing(block);
  EXPECT_EQ(borrowing.Elements().data(), block.data());
  ByteVector written;
  SerializeParamsInto(written, in_param<long>(7), borrowing);
  // The copying form is the reference here: its bytes must match those of the borrowing form
  // exactly.
  EXPECT_EQ(written, PackParams(in_param<long>(7), in_array<unsigned char>(block.size(), block.data())).bytes);
  EXPECT_EQ(ToHex(written), "02 07 00 00 00 0E 04 00 00 00 01 02 03 FF");

  // Written over, not appended to; and what it writes is what the caller's
  // bytes hold now.
  block[0] = 9;
  // The same borrowing object is used again without being rebuilt. The buffer shrinks from 14
  // bytes to 11, so anything left over from the first list would show at the end.
  SerializeParamsInto(written, in_param<rCOMMethods>(rCOMMethods::QorEnumWIA_DEV_INFO_Next), borrowing);
  EXPECT_EQ(ToHex(written), "08 13 0E 04 00 00 00 09 02 03 FF");
  EXPECT_EQ(GetParamValue<in_array<unsigned char>>(DeserializeParams(written), 1), block);

  SerializeParamsInto(written, in_array<unsigned char>::Borrowing({}));
  EXPECT_EQ(ToHex(written), "0E 00 00 00 00");
}

// What the reader allocates lives exactly as long as the decoded list (or a
// copy of one of its parameters); values a caller packed are never released
// by a list.
class ParamOwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "the allocation counters are a test aid of the native platform layer";
#endif
  }
};

#if !defined(_WIN32)
// The members read the counters as the object is made, so declaring a Live takes a snapshot and a
// bare Live() in an expression is a reading at that moment.
struct Live {
  size_t bstrs = qorplat::QorLiveBstrs();
  size_t blocks = qorplat::QorLiveTaskMemBlocks();
  bool operator==(const Live&) const = default;
};

// A string, a name record and a property array holding a text, a GUID and a
// vector: 3 BSTRs and 2 task memory blocks.
const char* const kAllocatingList =
    "01 01 00 00 00 41 00 | 0B 03 00 00 00 02 00 00 00 46 00 01 00 00 00 | 11 03 00 00 00 08 00 00 00 02 00 00 00 "
    "42 00 48 00 00 00 00 00 00 00 11 10 00 00 01 00 00 00 07";

// The string, the record name and the text in the property array are the three BSTRs; the GUID and
// the vector are the two blocks. Past the inner scope, kept holds the array (one BSTR, two blocks)
// and copied holds the string (one BSTR), so only the name record's BSTR is gone.
TEST_F(ParamOwnershipTest, TheReadersAllocationsGoWithTheLastCopy) {
  const Live before;
  std::shared_ptr<i_in_param> kept;
  in_param<OLECHAR*> copied(nullptr);
  {
    ParamList list = Decode(kAllocatingList);
    const Live decoded;
    EXPECT_EQ(decoded.bstrs, before.bstrs + 3);
    EXPECT_EQ(decoded.blocks, before.blocks + 2);
    ParamList handlerCopy = list;
    // The copy shares the parameters with the first list, so clearing that list releases nothing.
    list.clear();
    EXPECT_EQ(Live(), decoded);
    kept = handlerCopy[2];
    copied = ParamCast<in_param<OLECHAR*>>(*handlerCopy[0]);
  }
  EXPECT_EQ(qorplat::QorLiveBstrs(), before.bstrs + 2);
  EXPECT_EQ(qorplat::QorLiveTaskMemBlocks(), before.blocks + 2);
  kept.reset();
  EXPECT_EQ(qorplat::QorLiveBstrs(), before.bstrs + 1);
  // The record carries one unit, A; the reader adds a zero unit, which makes the length 2.
  EXPECT_EQ(SysStringLen(copied.Value()), 2u);
  copied = in_param<OLECHAR*>(nullptr);
  EXPECT_EQ(Live(), before);
}

TEST_F(ParamOwnershipTest, AFailedListReleasesWhatItHadRead) {
  const Live before;
  // The list's last record is cut short after the allocating ones.
  EXPECT_THROW(Decode(std::string(kAllocatingList) + " 00 01"), std::out_of_range);
  // The third element of a property array is cut after two allocated.
  EXPECT_THROW(Decode("11 03 00 00 00 08 00 00 00 00 00 00 00 48 00 00 00 00 00 00 00 08 00 00 00 02 00"),
               std::out_of_range);
  // Both cases had something to release. In the second, the empty text already cost a BSTR and the
  // empty GUID text a block before the third element ran out of bytes.
  EXPECT_EQ(Live(), before);
}

TEST_F(ParamOwnershipTest, PackedValuesStayTheCallers) {
  TestArena arena;
  const Live before;
  const PROPVARIANT text = arena.BstrValue(OLESTR("AB"));
  BSTR name = arena.Bstr(OLESTR("X"));
  // Taken after the text and the name exist but before the list, so that only the packing and its
  // release lie between this snapshot and the checks.
  const Live made;
  {
    const auto packed =
        PackParams(in_param<OLECHAR*>(name), in_array<tagPROPVARIANT>(1, &text),
                   in_param<tagSTATPROPSTG>(arena.Stat(VT_I4, 1, OLESTR("Y"))));
    EXPECT_FALSE(packed.bytes.empty());
  }
  EXPECT_EQ(qorplat::QorLiveBstrs(), made.bstrs + 1);  // the name record's BSTR, made by the arena
  EXPECT_EQ(qorplat::QorLiveTaskMemBlocks(), made.blocks);
  // Shows that the counter moved at all; otherwise the equalities above could hold with nothing
  // counted.
  EXPECT_GT(made.bstrs, before.bstrs);
}

// Each row arms the failure of one allocator for its next call. In the last row the GUID block of
// the first element is made before the text of the second fails, so that block has to be given
// back.
TEST_F(ParamOwnershipTest, AllocationFailuresRaiseBadAllocAndLeakNothing) {
  const Live before;
  struct Case {
    const char* what;
    void (*inject)(unsigned);
    const char* hex;
  } cases[] = {
      {"string", qorplat::QorFailNextSysAllocStrings, "01 01 00 00 00 41 00"},
      {"property text", qorplat::QorFailNextSysAllocStrings, "07 08 00 00 00 02 00 00 00 41 00"},
      {"name record", qorplat::QorFailNextSysAllocStrings, "0B 08 00 00 00 00 00 00 00 01 00 00 00"},
      {"GUID block", qorplat::QorFailNextTaskMemAllocs, "07 48 00 00 00 00 00 00 00"},
      {"vector block", qorplat::QorFailNextTaskMemAllocs, "07 11 10 00 00 01 00 00 00 05"},
      {"second element of a property array", qorplat::QorFailNextSysAllocStrings,
       "11 02 00 00 00 48 00 00 00 00 00 00 00 08 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    c.inject(1);
    EXPECT_THROW(Decode(c.hex), std::bad_alloc) << c.what;
    // Disarms the failure, so that a row which never reached its allocation cannot make the next
    // one fail.
    c.inject(0);
    EXPECT_EQ(Live(), before) << c.what;
  }

  TestArena arena;
  // Made before the failure is armed, because the arena takes its GUID block from the same
  // allocator. Writing a GUID needs task memory too, and that is the call meant to fail.
  const PROPVARIANT clsid = arena.Clsid(GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
  std::vector<std::uint8_t> bytes;
  qorplat::QorFailNextTaskMemAllocs(1);
  EXPECT_THROW(in_param<tagPROPVARIANT>(clsid).Serialize(std::back_inserter(bytes)), std::bad_alloc);
  qorplat::QorFailNextTaskMemAllocs(0);
}
#endif

}  // namespace
