// Property values: the conversions' edge cases, texts and failure lines.
#include <gtest/gtest.h>

#include "ParamText.h"
#include "TestValues.h"
#include "remoting/PropVariantCodec.h"
#include "remoting/PropertyTables.h"
#include "remoting/WiaTextProperties.h"
#include "support/TraceCapture.h"

using namespace dromel;
using namespace testsupport;

namespace {

// Checks single property values in both directions and the errors and log lines they cause.
// Serialized and Deserialized go through the record codec, which reads or writes the VARTYPE
// itself; other tests take a converter for a known type straight from the factory and deserializer
// tables. A TestArena owns most input values, while whatever a read or ToPropVariant yields
// belongs to the test and is cleared by it. The log tests share one capture, which is drained
// before the first case and again after each.
std::vector<std::uint8_t> Serialized(const PROPVARIANT& value) {
  std::vector<std::uint8_t> bytes;
  SerializePropVariant(value, std::back_inserter(bytes));
  return bytes;
}

// Decodes one record; returns the value's text and how many bytes remain.
std::pair<std::string, std::size_t> Deserialized(const std::string& hex) {
  const auto bytes = ParseHex(hex);
  ReadCursor cursor(bytes);
  PROPVARIANT value;
  PropVariantInit(&value);
  DeserializePropVariant(cursor, &value);
  // The text is taken before the release, which empties the value. If the read throws, the value
  // is still empty and there is nothing to release.
  std::string text = ValueText(value);
  PropVariantClear(&value);
  return {text, cursor.Remaining()};
}

std::string Narrow(const WideString& text) { return NarrowText(text); }

TEST(PropertyValueTest, ReceivedLengthsThatAreNotWholeUnitsDropTheSurplus) {
  struct Case {
    const char* what;
    const char* hex;  // the record, then VT_I4 7 that must still be read
    const char* value;
  } cases[] = {
      {"odd text length", "08 00 00 00 03 00 00 00 41 00 42", "vt 8 bstr[1] 0041"},
      {"text length 1", "08 00 00 00 01 00 00 00 41", "vt 8 bstr[0]"},
      {"UI2 vector of 3 bytes", "12 10 00 00 03 00 00 00 01 00 02", "vt 4114 [1] 0001"},
      {"I4 vector of 7 bytes", "03 10 00 00 07 00 00 00 01 00 00 00 02 00 00", "vt 4099 [1] 00000001"},
      {"CLSID text of odd length", "48 00 00 00 01 00 00 00 7B", "vt 72 00000000-0000-0000-0000000000000000"},
  };
  for (const auto& c : cases) {
    // The second record shows that the surplus bytes were consumed and not merely ignored. For a
    // text length of 3, one unit is kept and 42 is skipped; had it been left unread, the next
    // VARTYPE would start with it.
    const auto bytes = ParseHex(std::string(c.hex) + " 03 00 00 00 07 00 00 00");
    ReadCursor cursor(bytes);
    PROPVARIANT first, second;
    PropVariantInit(&first);
    PropVariantInit(&second);
    DeserializePropVariant(cursor, &first);
    DeserializePropVariant(cursor, &second);
    EXPECT_EQ(ValueText(first), c.value) << c.what;
    EXPECT_EQ(ValueText(second), "vt 3 7") << c.what;
    EXPECT_TRUE(cursor.AtEnd()) << c.what;
    PropVariantClear(&first);
    PropVariantClear(&second);
  }
}

// A text that is no GUID is not an error on receipt: the value keeps its type and gets a zero
// GUID, so a reader of the value can follow puuid in every case.
TEST(PropertyValueTest, ClsidTextsBecomeGuidBlocks) {
  struct Case {
    const char* what;
    std::string text;
    const char* guid;
  } cases[] = {
      {"upper case", "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", "6bdd1fc6-810f-11d0-bec708002be2092f"},
      {"lower case", "{6bdd1fc6-810f-11d0-bec7-08002be2092f}", "6bdd1fc6-810f-11d0-bec708002be2092f"},
      // Not a GUID: the block is there and zeroed, never uninitialised.
      {"no braces", "6BDD1FC6-810F-11D0-BEC7-08002BE2092F", "00000000-0000-0000-0000000000000000"},
      {"bad digit", "{6BDD1FC6-810F-11D0-BEC7-08002BE2092G}", "00000000-0000-0000-0000000000000000"},
      {"empty", "", "00000000-0000-0000-0000000000000000"},
      {"a program id", "WiaDevMgr", "00000000-0000-0000-0000000000000000"},
  };
  for (const auto& c : cases) {
    char length[16];
    // The length is in bytes, two per character: the 38 characters of a braced GUID give 4C. Only
    // the lowest byte is filled in, so a text must stay below 128 characters.
    std::snprintf(length, sizeof(length), "%02X 00 00 00", static_cast<unsigned>(c.text.size() * 2));
    EXPECT_EQ(Deserialized("48 00 00 00 " + std::string(length) + " " + Utf16Hex(c.text)).first,
              std::string("vt 72 ") + c.guid)
        << c.what;
  }
}

// A single VT_I4 prints signed, but vector elements print unsigned, so -1 becomes 4294967295. Each
// element is followed by a space, the last one included, and an empty vector prints nothing.
TEST(PropertyValueTest, ValueTextsOfEveryClass) {
  TestArena a;
  struct Case {
    PROPVARIANT value;
    const char* text;
  } cases[] = {
      {a.Empty(), "!EMPTY!"},
      {a.I4(-5), "-5"},
      {a.UI4(4294967295u), "4294967295"},
      {a.BstrValue(OLESTR("Flatbed")), "Flatbed"},
      {a.Clsid({0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}}),
       "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"},
      {a.VectorI4({-1}), "4294967295 "},
      {a.VectorI4({}), ""},
      {a.VectorUI1({1, 2, 3}), "1 2 3 "},
      {a.VectorUI2({65535, 0}), "65535 0 "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Narrow(GetPropertyFactory(c.value.vt)(0, OLESTR("N/A"), c.value)->GetValueText()), c.text)
        << "vt " << c.value.vt;

  const auto bytes = ParseHex("FF");
  ReadCursor cursor(bytes);
  // VT_UI1 has a deserializer but no factory, so its text can only be reached this way. The bytes
  // start after the VARTYPE, which the caller has already used to choose the deserializer.
  EXPECT_EQ(Narrow(GetPropertyDeserializer(VT_UI1)(cursor)->GetValueText()), "255");
}

TEST(PropertyValueTest, LogStringsNameTheIdNameAndValue) {
  TestArena a;
  EXPECT_EQ(Narrow(GetPropertyFactory(VT_I4)(4098, OLESTR("N/A"), a.I4(5))->ToLogString()),
            "ID = 4098, Name = \"N/A\", Value = \"5\"");
  // The id prints as a signed 32-bit number.
  EXPECT_EQ(Narrow(GetPropertyFactory(VT_EMPTY)(-1, OLESTR("N/A"), a.Empty())->ToLogString()),
            "ID = -1, Name = \"N/A\", Value = \"!EMPTY!\"");
  const auto bytes = ParseHex("02 00 00 00 41 00");  // after the VARTYPE
  ReadCursor cursor(bytes);
  // A property record carries neither an id nor a name, so a received value shows fixed ones.
  EXPECT_EQ(Narrow(GetPropertyDeserializer(VT_BSTR)(cursor)->ToLogString()),
            "ID = 0, Name = \"Deserialized\", Value = \"A\"");
}

TEST(PropertyValueTest, ATypeMismatchNamesTheIdAndName) {
  TestArena a;
  try {
    // VT_UI4 has the same size as VT_I4 and is refused all the same: the types must be equal, not
    // just compatible.
    GetPropertyFactory(VT_I4)(4098, OLESTR("N/A"), a.UI4(1));
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Bad property type specified! Property ID = '4098, Name = 'N/A'");
  }
  auto property = GetPropertyFactory(VT_I4)(1, OLESTR("N/A"), a.I4(1));
  EXPECT_THROW(property->FromPropVariant(a.UI4(2)), std::logic_error);
  // The refused value did not spoil the object, which still accepts one of its own type.
  property->FromPropVariant(a.I4(9));
  EXPECT_EQ(Narrow(property->GetValueText()), "9");
}

TEST(PropertyValueTest, ToPropVariantMakesFreshCopies) {
  TestArena a;
  const PROPVARIANT original = a.VectorUI2({7, 8});
  const auto property = GetPropertyFactory(original.vt)(0, OLESTR("N/A"), original);
  PROPVARIANT copy = property->ToPropVariant();
  // The copy must have its own elements: it is cleared below, while the arena still owns the
  // original.
  EXPECT_NE(copy.caui.pElems, original.caui.pElems);
  EXPECT_EQ(ValueText(copy), ValueText(original));
  PropVariantClear(&copy);

  const PROPVARIANT empty = a.BstrValue(OLESTR(""));
  PROPVARIANT text = GetPropertyFactory(VT_BSTR)(0, OLESTR("N/A"), empty)->ToPropVariant();
  // An empty text has to come out as an allocated BSTR of length zero, not as null.
  ASSERT_NE(text.bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(text.bstrVal), 0u);
  PropVariantClear(&text);
}

// The type alone decides, before any value is touched: the VT_R8 value to send has no number set,
// and the VT_VARIANT record ends after its type. VT_UI1 can be received but not sent. 8195 is
// VT_ARRAY (0x2000) plus VT_I4 (3), and the line end belongs to the message.
TEST(PropertyValueTest, UnsupportedTypesFailWithTheirNumber) {
  TestArena a;
  PROPVARIANT real;
  PropVariantInit(&real);
  real.vt = VT_R8;
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* text;
  } cases[] = {
      {"send VT_UI1", [&] { Serialized(a.UI1(7)); }, "Unsupported property value type: 17\n"},
      {"send VT_R8", [&] { Serialized(real); }, "Unsupported property value type: 5\n"},
      {"receive VT_R8", [] { Deserialized("05 00 00 00 00 00 00 00 00 00 00 00"); }, "Unsupported property value type: 5\n"},
      {"receive VT_VARIANT", [] { Deserialized("0C 00 00 00"); }, "Unsupported property value type: 12\n"},
      {"receive VT_ARRAY|VT_I4", [] { Deserialized("03 20 00 00"); }, "Unsupported property value type: 8195\n"},
  };
  for (const auto& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.text) << c.what;
    }
  }
}

TEST(PropertyValueTest, AFailedReadLeavesTheCallersValueAlone) {
  // In turn: a type without a conversion, a text of 6 bytes with 2 present, a VARTYPE cut to three
  // of its four bytes, and a VT_UI4 with one of its four bytes.
  const char* records[] = {"05 00 00 00", "08 00 00 00 06 00 00 00 41 00", "03 00 00", "13 00 00 00 01"};
  for (const char* hex : records) {
    const auto bytes = ParseHex(hex);
    ReadCursor cursor(bytes);
    PROPVARIANT value;
    PropVariantInit(&value);
    // A recognisable value is put in first, so that even a partial write, of the type or of the
    // number, would show.
    value.vt = VT_I4;
    value.lVal = 1234;
    EXPECT_ANY_THROW(DeserializePropVariant(cursor, &value)) << hex;
    EXPECT_EQ(value.vt, VT_I4) << hex;
    EXPECT_EQ(value.lVal, 1234) << hex;
  }
}

TEST(PropertyValueTest, AClsidValueWithoutAGuidIsRefused) {
  PROPVARIANT value;
  PropVariantInit(&value);
  // PropVariantInit zeroed the value, so setting only the type leaves a null GUID pointer.
  value.vt = VT_CLSID;
  EXPECT_THROW(ClsidToText(value), std::invalid_argument);
  std::vector<std::uint8_t> bytes;
  EXPECT_THROW(SerializePropVariant(value, std::back_inserter(bytes)), std::invalid_argument);
  // The GUID becomes text before the first byte goes out, so a failure does not leave a lone
  // VARTYPE in the output.
  EXPECT_TRUE(bytes.empty());
}

class PropertyLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TRACE_OBSERVATION();
#if !defined(_WIN32)
    EnableAlwaysOnLog();
    // Throws away lines written earlier, which would otherwise be counted against the first case.
    TakeLogLines();
#endif
  }
  // googletest runs TearDown even when SetUp skipped the test, so this can happen without the log
  // having been enabled.
  void TearDown() override {
#if !defined(_WIN32)
    DisableAlwaysOnLog();
#endif
  }
};

#if !defined(_WIN32)
// The codec writes its line and still lets the exception reach the caller. The type appears twice,
// in decimal within the exception's text and in hex at the end: 17 and 0x11. The line end of the
// exception's text stays in the middle of the message. A cut VARTYPE writes nothing, since no type
// is known yet.
TEST_F(PropertyLogTest, EachCodecFailureWritesOneFailureLine) {
  TestArena a;
  PROPVARIANT noGuid;
  PropVariantInit(&noGuid);
  noGuid.vt = VT_CLSID;
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* line;  // empty: no line
  } cases[] = {
      {"send VT_UI1", [&] { Serialized(a.UI1(7)); },
       "DEVICES-TORVE-WIA: Failed to serialize WIA variant property data, exception caught: Unsupported property "
       "value type: 17\n. WIA scanning will fail unexpectedly. Variable Type = 0x11"},
      {"send VT_CLSID without a GUID", [&] { Serialized(noGuid); },
       "DEVICES-TORVE-WIA: Failed to serialize WIA variant property data, exception caught: VT_CLSID value without "
       "a GUID. WIA scanning will fail unexpectedly. Variable Type = 0x48"},
      {"receive VT_R8", [] { Deserialized("05 00 00 00"); },
       "DEVICES-TORVE-WIA: Failed to deserialize WIA variant property data, exception caught: Unsupported property "
       "value type: 5\n. WIA scanning will fail unexpectedly. type = 0x5"},
      {"receive VT_VARIANT", [] { Deserialized("0C 00 00 00"); },
       "DEVICES-TORVE-WIA: Failed to deserialize WIA variant property data, exception caught: Unsupported property "
       "value type: 12\n. WIA scanning will fail unexpectedly. type = 0xc"},
      {"receive a text past the end", [] { Deserialized("08 00 00 00 10 00 00 00 41 00"); },
       "DEVICES-TORVE-WIA: Failed to deserialize WIA variant property data, exception caught: Record runs past the "
       "end of the received bytes. WIA scanning will fail unexpectedly. type = 0x8"},
      {"receive a cut VARTYPE", [] { Deserialized("03 00"); }, ""},
  };
  for (const auto& c : cases) {
    EXPECT_ANY_THROW(c.run()) << c.what;
    // Taken once per case, which also empties the capture for the next one.
    const auto lines = TakeLogLines();
    if (*c.line == 0) {
      EXPECT_TRUE(lines.empty()) << c.what;
      continue;
    }
    // Must stop the test on a mismatch, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].logClass, kLogFailure) << c.what;
    EXPECT_EQ(lines[0].message, c.line) << c.what;
  }
}

// The tables and the type check only throw; the line comes from the codec functions around them.
// That is what keeps one failure from being logged twice.
TEST_F(PropertyLogTest, LookupsAndTypeChecksWriteNothing) {
  TestArena a;
  EXPECT_THROW(GetPropertyFactory(VT_UI1), std::logic_error);
  EXPECT_THROW(GetPropertyDeserializer(VT_R8), std::logic_error);
  EXPECT_THROW(GetPropertyFactory(VT_I4)(0, OLESTR("N/A"), a.UI4(1)), std::logic_error);
  EXPECT_TRUE(TakeLogLines().empty());
}
#endif

}  // namespace
