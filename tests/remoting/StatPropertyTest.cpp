// Property name records: which VARTYPEs are carried, texts and failure lines.
#include <gtest/gtest.h>

#include "ParamText.h"
#include "TestValues.h"
#include "remoting/StatPropStgCodec.h"
#include "remoting/WiaStatProperties.h"
#include "support/TraceCapture.h"

using namespace dromel;
using namespace testsupport;

namespace {

// Covers the choice of a property name class by VARTYPE, the texts and ids those objects report,
// and the record codec in both directions. Records to send come from a TestArena, which owns their
// names, and received ones from hex text read through a ReadCursor. The failure cases check what
// the caller is left with as well as the exception, and the log cases drain the log after each
// record so that one case's lines are not counted in the next.
TEST(StatPropertyTest, TheChoiceAcceptsUpToClsidWithOrWithoutTheVectorBit) {
  struct Case {
    // Kept in 32 bits because a 16-bit VARTYPE would cut 0x80000003 down to 3, which is accepted.
    std::uint32_t vt;
    // The two sides print the refused type in different bases: 73 is "49" in the sending error and
    // "73" in the receiving one.
    const char* sendingError;    // empty: accepted
    const char* receivingError;  // empty: accepted
  } cases[] = {
      {0, "", ""},
      {1, "", ""},
      {72, "", ""},
      {0x1000, "", ""},
      {0x1003, "", ""},
      {0x1048, "", ""},
      {73, "49", "73"},
      {4095, "fff", "4095"},
      {0x1049, "1049", "4169"},
      {0x2003, "2003", "8195"},
      {0x4003, "4003", "16387"},
      {0xFFFF, "ffff", "65535"},
      // Wider than a record's vt, though negative as a signed number.
      {0x80000003u, "80000003", "2147483651"},
      {0x80000000u, "80000000", "2147483648"},
  };
  for (const auto& c : cases) {
    const auto expect = [&](const std::function<void()>& choose, const char* error, const char* side) {
      if (*error == 0) {
        EXPECT_NO_THROW(choose()) << side << " vt " << c.vt;
        return;
      }
      // Caught by hand because the message is compared too, including its closing newline, which
      // reappears inside the expected log lines.
      try {
        choose();
        ADD_FAILURE() << side << " vt " << c.vt << ": accepted";
      } catch (const std::logic_error& e) {
        EXPECT_EQ(e.what(), std::string("Unsupported property value type: ") + error + "\n") << side;
      }
    };
    expect([&] { GetStatPropertyFactory(c.vt); }, c.sendingError, "sending");
    expect([&] { GetStatPropertyDeserializer(c.vt); }, c.receivingError, "receiving");
  }
}

TEST(StatPropertyTest, TextsOfBothClasses) {
  TestArena a;
  // The label passed to the factory becomes Name in the log text, while the record's own name
  // becomes Value.
  const auto foo = GetStatPropertyFactory(VT_I4)(0, kSerializedName, a.Stat(VT_I4, 4098, OLESTR("Foo")));
  EXPECT_EQ(NarrowText(foo->GetValueText()), "Foo");
  EXPECT_EQ(NarrowText(foo->ToLogString()), "ID = 4098, Name = \"Serialized\", Value = \"Foo\"");
  EXPECT_EQ(foo->GetPropId(), 4098u);

  // An empty type drops both the id 5 and the name "Foo" it was given: the id reads back as 0 and
  // the text has no ID part.
  const auto empty = GetStatPropertyFactory(VT_EMPTY)(0, kSerializedName, a.Stat(VT_EMPTY, 5, OLESTR("Foo")));
  EXPECT_EQ(NarrowText(empty->ToLogString()), "Name = \"Serialized\", Value = \"!EMPTY!\"");
  EXPECT_EQ(empty->GetPropId(), 0u);

  // The id prints unsigned here.
  const auto high = GetStatPropertyFactory(VT_UI4)(0, kSerializedName, a.Stat(VT_UI4, 0x80000000u, OLESTR("X")));
  EXPECT_EQ(NarrowText(high->ToLogString()), "ID = 2147483648, Name = \"Serialized\", Value = \"X\"");
}

TEST(StatPropertyTest, FromStatPropStgChecksTheTypeAndKeepsTheNameWhenNull) {
  TestArena a;
  const auto p = GetStatPropertyFactory(VT_I4)(0, kSerializedName, a.Stat(VT_I4, 1, OLESTR("Old")));
  try {
    // The refusal quotes the object's label, not either record name. The later check for "Old"
    // also shows that "New" was not stored by the failed call.
    p->FromStatPropStg(a.Stat(VT_BSTR, 2, OLESTR("New")));
    FAIL() << "accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Bad property type specified! Property Name = 'Serialized'");
  }
  // A null name leaves the old text in place, but the id is still taken over, from 1 to 3.
  p->FromStatPropStg(a.Stat(VT_I4, 3, nullptr));
  EXPECT_EQ(NarrowText(p->GetValueText()), "Old");
  EXPECT_EQ(p->GetPropId(), 3u);
}

TEST(StatPropertyTest, AnOddNameLengthDropsTheLastByteAndStillReadsTheId) {
  // The length 3 covers 41 00 42, which holds one whole unit and a spare byte. The cursor must
  // still advance by all three: stopping after two would read the id as 0x542 and leave a byte
  // over.
  const auto bytes = ParseHex("03 00 00 00 03 00 00 00 41 00 42 05 00 00 00");
  ReadCursor cursor(bytes);
  STATPROPSTG record{};
  DeserializeStatPropStg(cursor, &record);
  EXPECT_EQ(ValueText(record), "vt 3 id 5 name bstr[1] 0041");
  EXPECT_TRUE(cursor.AtEnd());
  // The name was allocated by the read and belongs to the caller, outside any arena.
  SysFreeString(record.lpwstrName);
}

TEST(StatPropertyTest, AFailedReadLeavesTheCallersRecordAlone) {
  // In turn: a name claiming 8 bytes with 2 present, an id cut to 2 bytes after a complete name,
  // and an unsupported type. The second fails latest, when the name has already been read.
  const char* records[] = {"03 00 00 00 08 00 00 00 41 00", "03 00 00 00 02 00 00 00 41 00 05 00", "49 00 00 00"};
  for (const char* hex : records) {
    const auto bytes = ParseHex(hex);
    ReadCursor cursor(bytes);
    STATPROPSTG record{};
    // Nonzero marks, so that a record zeroed or partly filled before the failure would show.
    record.propid = 77;
    record.vt = VT_BSTR;
    EXPECT_ANY_THROW(DeserializeStatPropStg(cursor, &record)) << hex;
    EXPECT_EQ(record.propid, 77u) << hex;
    EXPECT_EQ(record.vt, VT_BSTR) << hex;
    EXPECT_EQ(record.lpwstrName, nullptr) << hex;
  }
}

class StatPropertyLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TRACE_OBSERVATION();
#if !defined(_WIN32)
    EnableAlwaysOnLog();
    // Discards lines already waiting, which would otherwise be counted against the first case.
    TakeLogLines();
#endif
  }
  void TearDown() override {
#if !defined(_WIN32)
    DisableAlwaysOnLog();
#endif
  }
};

#if !defined(_WIN32)
TEST_F(StatPropertyLogTest, EachCodecFailureWritesOneFailureLine) {
  TestArena a;
  struct Case {
    const char* what;
    STATPROPSTG sent;
    // Null selects the sending branch; otherwise the sent record is ignored.
    const char* received;  // hex, when the case reads
    const char* line;      // empty: no line
  } cases[] = {
      {"send vt 73", a.Stat(73, 1, OLESTR("Foo")), nullptr,
       "DEVICES-TORVE-WIA: Failed to serialize WIA static property data for property Foo ,type = 0x49 . exception "
       "caught: Unsupported property value type: 49\n. WIA scanning will fail unexpectedly."},
      {"send vt 0x2003 without a name", a.Stat(0x2003, 1, nullptr), nullptr,
       "DEVICES-TORVE-WIA: Failed to serialize WIA static property data for property (null) ,type = 0x2003 . "
       "exception caught: Unsupported property value type: 2003\n. WIA scanning will fail unexpectedly."},
      {"receive vt 0x2003", {}, "03 20 00 00",
       "DEVICES-TORVE-WIA: Failed to deserialize WIA static property data, exception caught: Unsupported property "
       "value type: 8195\n. WIA scanning will fail unexpectedly. type = 0x2003"},
      {"receive a name past the end", {}, "08 00 00 00 08 00 00 00 41 00",
       "DEVICES-TORVE-WIA: Failed to deserialize WIA static property data, exception caught: Record runs past the "
       "end of the received bytes. WIA scanning will fail unexpectedly. type = 0x8"},
      {"receive a cut VARTYPE", {}, "08 00 00", ""},
  };
  for (const auto& c : cases) {
    if (c.received) {
      const auto bytes = ParseHex(c.received);
      ReadCursor cursor(bytes);
      STATPROPSTG record{};
      EXPECT_ANY_THROW(DeserializeStatPropStg(cursor, &record)) << c.what;
    } else {
      std::vector<std::uint8_t> bytes;
      EXPECT_THROW(SerializeStatPropStg(c.sent, std::back_inserter(bytes)), std::logic_error) << c.what;
      // The type is refused before anything is written, so no partial record reaches the output.
      EXPECT_TRUE(bytes.empty()) << c.what;
    }
    const auto lines = TakeLogLines();
    // A VARTYPE cut to three of its four bytes still throws, but writes no failure line.
    if (*c.line == 0) {
      EXPECT_TRUE(lines.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].logClass, kLogFailure) << c.what;
    EXPECT_EQ(lines[0].message, c.line) << c.what;
  }
}
#endif

}  // namespace
