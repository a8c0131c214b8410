// The golden byte vectors, read and written, and cut short at every byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "GoldenVectors.h"
#include "ParamText.h"
#include "remoting/PropVariantCodec.h"
#include "remoting/StatPropStgCodec.h"

using namespace dromel;
using namespace testsupport;

namespace {

std::vector<std::uint8_t> Write(const Golden& g, const ParamList& list) {
  std::vector<std::uint8_t> bytes;
  switch (g.form) {
    case Form::Params:
      for (const auto& p : list) p->Serialize(std::back_inserter(bytes));
      break;
    case Form::Property:
      SerializePropVariant(ParamCast<in_param<tagPROPVARIANT>>(*list.at(0)).Value(), std::back_inserter(bytes));
      break;
    case Form::Name:
      SerializeStatPropStg(ParamCast<in_param<tagSTATPROPSTG>>(*list.at(0)).Value(), std::back_inserter(bytes));
      break;
  }
  return bytes;
}

// Reads the bytes in the golden vector's form and describes what came out;
// for a single record the cursor must end exactly at the end.
std::vector<std::string> Read(const Golden& g, const std::vector<std::uint8_t>& bytes) {
  switch (g.form) {
    case Form::Params:
      return DescribeList(DeserializeParams(bytes));
    case Form::Property: {
      ReadCursor cursor(bytes);
      PROPVARIANT value;
      PropVariantInit(&value);
      DeserializePropVariant(cursor, &value);
      std::vector<std::string> text{"7: " + ValueText(value)};
      PropVariantClear(&value);
      if (!cursor.AtEnd()) text.push_back("left over: " + std::to_string(cursor.Remaining()));
      return text;
    }
    case Form::Name: {
      ReadCursor cursor(bytes);
      STATPROPSTG record{};
      DeserializeStatPropStg(cursor, &record);
      std::vector<std::string> text{"11: " + ValueText(record)};
      SysFreeString(record.lpwstrName);
      if (!cursor.AtEnd()) text.push_back("left over: " + std::to_string(cursor.Remaining()));
      return text;
    }
  }
  return {};
}

class GoldenVectorTest : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenVectorTest, ValuesWriteTheBytes) {
  const Golden& g = GetParam();
  if (!g.sent) GTEST_SKIP() << "this side does not write these bytes";
  TestArena arena;
  EXPECT_EQ(ToHex(Write(g, g.sent(arena))), ToHex(ParseHex(g.hex)));
}

TEST_P(GoldenVectorTest, BytesReadAsTheValues) {
  const Golden& g = GetParam();
  if (!g.received) GTEST_SKIP() << "these bytes are not read back as given";
  TestArena arena;
  EXPECT_EQ(Read(g, ParseHex(g.hex)), DescribeList(g.received(arena)));
}

// A vector cut short fails cleanly (std::out_of_range, nothing read beyond
// the end, nothing left allocated), except that a list cut at the end of a
// record is the shorter list.
TEST_P(GoldenVectorTest, EveryTruncationFailsCleanly) {
  const Golden& g = GetParam();
  std::vector<std::size_t> boundaries{0};
  const auto full = ParseHex(g.hex, &boundaries);
  for (std::size_t length = 0; length < full.size(); ++length) {
    // An exactly sized copy, so that the sanitizers see any read past it.
    const std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    const bool isWholeList = g.form == Form::Params && std::count(boundaries.begin(), boundaries.end(), length) > 0;
    if (isWholeList) {
      EXPECT_NO_THROW(Read(g, cut)) << "cut at " << length;
    } else {
      EXPECT_THROW(Read(g, cut), std::out_of_range) << "cut at " << length;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenVectorTest, ::testing::ValuesIn(GoldenVectors()),
                         [](const ::testing::TestParamInfo<Golden>& info) {
                           std::string name;
                           for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace
