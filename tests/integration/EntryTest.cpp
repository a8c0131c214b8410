// The driver's entry as the engine sees it: Load and clear, the named tables
// and lynkit at open, the open record's value, close, and the procedures
// that answer without the engine's help.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "DriverFixture.h"

namespace integration {
namespace {

using testbed::CallKind;
using testbed::Get;

// Buffers handed to the driver start out filled with this value, so a byte that still holds it
// afterwards counts as not written.
constexpr std::uint8_t kUntouched = 0xCC;

TEST_F(DriverTest, LoadHandsOutEightDistinctProceduresWithLoadFirst) {
  EXPECT_EQ(engine.ProcedureCount(), 8u);
  ASSERT_NE(engine.ProcedureTable(), nullptr);
  EXPECT_NE(engine.DataBlock(), nullptr);
  EXPECT_EQ(engine.Procedure(0), engine.LoadExport());
  // A set drops repeated addresses, so eight entries remain only when no two procedures share one.
  // A single null would still count as an entry, hence the separate null check in the loop.
  std::set<void*> entries;
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_NE(engine.Procedure(i), nullptr) << "entry " << i;
    entries.insert(engine.Procedure(i));
  }
  EXPECT_EQ(entries.size(), 8u) << "every procedure has its own entry";
}

// Nothing is opened here, so the fixture's TearDown makes no Close call after the table has been
// cleared.
TEST_F(DriverTest, ClearZeroesCountTableAndDataBlock) {
  EXPECT_EQ(engine.Clear(), 0u);
  EXPECT_EQ(engine.ProcedureCount(), 0u);
  EXPECT_EQ(engine.ProcedureTable(), nullptr);
  EXPECT_EQ(engine.DataBlock(), nullptr);
}

TEST_F(DriverTest, OpenRequestsTheNamedTablesInOrderThenInitialisesLynkit) {
  // Set before Open, because InitLynkit is handed the context during the open and the test reads
  // it back from that call.
  engine.SetEngineContext(0x1122334455667788ull);
  ASSERT_EQ(Open(), 0u);

  const std::vector<std::string> expected = {"QORMEM", "QORMODULE", "QORCLIB",       "QORMOUSE", "QORTMR",  "QORLOG",
                                             "QORMEMINI", "QORKBD", "QOROS",         "QORWND",   "QORENG",  "XR.LIB.SUBLST",
                                             "QORFILE",   "QORPATH", "QORGRAPH",     "QORSCA",   "QORMMA"};
  EXPECT_EQ(engine.NamedTableRequests(), expected);
  for (const auto& call : engine.CallsOf(CallKind::NamedTable)) EXPECT_EQ(call.value, 0u) << call.name;

  const auto calls = engine.Calls();
  // An ASSERT, since the next line indexes the list at expected.size() and would read past its end
  // if the driver had stopped after the table requests.
  ASSERT_GT(calls.size(), expected.size());
  // The 17 table requests take indexes 0 to 16, so index 17 has to be InitLynkit, with no other
  // recorded call in between.
  const auto& init = calls[expected.size()];
  ASSERT_EQ(init.kind, CallKind::InitLynkit) << "InitLynkit follows the table requests";
  EXPECT_EQ(init.pointer, engine.NamedTable("QORENG"));
  EXPECT_EQ(init.context, 0x1122334455667788ull);
  EXPECT_EQ(engine.Lynkit().State().initCalls, 1u);
  const auto firstInfo = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.kind == CallKind::QueryInfo; });
  EXPECT_GT(firstInfo - calls.begin(), static_cast<std::ptrdiff_t>(expected.size())) << "the channel opens after lynkit";
}

struct OpenValueCase {
  const char* name;
  bool failChannelNumber;
};

class OpenValueTest : public DriverTest, public ::testing::WithParamInterface<OpenValueCase> {};

// The injected failure of query 33 must come back unchanged as the status of Open, while the
// driver record is filled the same way in both cases. The fixture marks the channel open before it
// calls the engine, so TearDown closes after the failed open too.
TEST_P(OpenValueTest, OpenFillsTheDriverRecordWhateverTheChannelAnswers) {
  if (GetParam().failChannelNumber) engine.FailQuery(33, 4321);
  engine.SetOpenRecordValue(0xDEADBEEF);
  const std::uint32_t status = Open();
  EXPECT_EQ(status, GetParam().failChannelNumber ? 4321u : 0u);

  const auto record = engine.DriverRecordBytes();
  EXPECT_EQ(Get<std::uint32_t>(record.data(), 0), 0xDEADBEEFu) << "open record offset 16";
  EXPECT_EQ(Get<std::uint32_t>(record.data(), 4), 0u) << "the record was zeroed first";
  // The offsets assume 8-byte pointers: the channel pointer takes bytes 8 to 15 and the next field
  // starts at 16.
  EXPECT_EQ(Get<void*>(record.data(), 8), engine.ChannelObject());
  EXPECT_EQ(Get<std::uint64_t>(record.data(), 16), 0u);
  EXPECT_EQ(Get<std::uint64_t>(record.data(), 24), 0u);
}

// GoogleTest builds the test names from these strings, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Channel, OpenValueTest,
                         ::testing::Values(OpenValueCase{"ChannelOpens", false},
                                           OpenValueCase{"ChannelOpenFails", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, CloseDeinitialisesLynkitOnceAndASecondCloseCallsNothing) {
  ASSERT_EQ(Open(), 0u);
  // Drops what Open recorded, so that the list holds the calls of Close alone. The counters in
  // Lynkit().State() are not reset by this, which is why they can be compared as totals below.
  engine.ClearCalls();
  EXPECT_EQ(Close(), 0u);
  auto calls = engine.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, CallKind::DeinitLynkit);

  engine.ClearCalls();
  EXPECT_EQ(engine.Close(), 0u);
  EXPECT_TRUE(engine.Calls().empty()) << "nothing is left to deinitialise or free";
  EXPECT_EQ(engine.Lynkit().State().deinitCalls, 1u);

  // The library was given back, so the next open loads and initialises it again.
  ASSERT_EQ(Open(), 0u);
  // Counts both opens of this test. The second one is closed by TearDown, because Open() has
  // marked the channel open again.
  EXPECT_EQ(engine.Lynkit().State().initCalls, 2u);
}

struct LastErrorCase {
  const char* name;
  std::int32_t size;
  std::uint32_t status;
  std::uint32_t returnedSize;
};

class LastErrorTest : public DriverTest, public ::testing::WithParamInterface<LastErrorCase> {};

TEST_P(LastErrorTest, AnswersTheDriverRecordsLastError) {
  ASSERT_EQ(Open(), 0u);
  // Set after Open, because opening zeroes the driver record and would wipe an earlier value.
  engine.SetDriverLastError(0x01020304);
  const auto& c = GetParam();
  // At least 300 bytes whatever size is announced: a write past the 292-byte record shows up, and
  // the size of -1 never reaches the vector as a huge unsigned length.
  std::vector<std::uint8_t> record(std::max(c.size, 300), kUntouched);
  const auto r = engine.QueryInfo(0, record.data(), c.size);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.returnedSize, c.returnedSize);
  if (c.status != 0) {
    EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](auto b) { return b == kUntouched; })) << "nothing written";
    return;
  }
  // The error value fills bytes 0 to 3 and the text's terminator byte 4. Bytes 5 to 299 keep their
  // fill, although the driver reports 292 bytes returned.
  EXPECT_EQ(Get<std::uint32_t>(record.data(), 0), 0x01020304u);
  EXPECT_EQ(record[4], 0u) << "an empty text";
  EXPECT_TRUE(std::all_of(record.begin() + 5, record.end(), [](auto b) { return b == kUntouched; }))
      << "the rest is not written";
}

// The limit is 292 on both sides: 291 is refused, and 300 still returns 292. The -1 case needs a
// signed comparison, since read as unsigned it would be 4294967295 and pass as large enough.
INSTANTIATE_TEST_SUITE_P(Sizes, LastErrorTest,
                         ::testing::Values(LastErrorCase{"OneByteShort", 291, 1004, 0},
                                           LastErrorCase{"Exact", 292, 0, 292},
                                           LastErrorCase{"Larger", 300, 0, 292},
                                           LastErrorCase{"Negative", -1, 1004, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModuleInfoCase {
  const char* name;
  std::uint16_t bufferLength;
  std::uint32_t status;
};

class ModuleInfoTest : public DriverTest, public ::testing::WithParamInterface<ModuleInfoCase> {};

TEST_P(ModuleInfoTest, WritesTheRecordWhenTheBufferHoldsIt) {
  ASSERT_EQ(Open(), 0u);  // the engine's default maximum write size 1601
  const auto& c = GetParam();
  const auto info = engine.ModuleInfo(c.bufferLength);
  EXPECT_EQ(info.status, c.status);
  // Checked for the refused buffer as well: a caller that offered 50 bytes learns from the answer
  // that it needs 51.
  EXPECT_EQ(info.length, 51u) << "the needed length is written back";
  EXPECT_EQ(info.written, 16u);
  const auto& b = info.buffer;
  if (c.status != 0) {
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](auto x) { return x == kUntouched; })) << "nothing written";
    return;
  }
  EXPECT_EQ(Get<std::uint16_t>(b.data(), 0), 51u);
  EXPECT_EQ(b[3], 3u);
  EXPECT_EQ(b[4], 1u);
  EXPECT_EQ(b[5], 1u);
  // Building the string from a bare pointer reads up to the first zero byte, so these two checks
  // also require the driver to terminate both names.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[6])), "Dromel.dll");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[19])), "ZEP");
  EXPECT_EQ(b[40], 0u);
  EXPECT_EQ(b[41], 0u);
  // One less than the engine's maximum write size of 1601.
  EXPECT_EQ(Get<std::uint16_t>(b.data(), 48), 1600u) << "MaxDataSize";
  EXPECT_EQ(b[50], 0u);
  // Bytes outside the listed fields are left as they were.
  std::vector<size_t> unlisted = {2};
  for (size_t i = 28; i < 40; ++i) unlisted.push_back(i);
  for (size_t i = 42; i < 48; ++i) unlisted.push_back(i);
  // Runs to the end of the buffer, so with the larger one it shows that the driver stops after its
  // 51 bytes instead of filling the length it was offered.
  for (size_t i = 51; i < b.size(); ++i) unlisted.push_back(i);
  for (size_t i : unlisted) EXPECT_EQ(b[i], kUntouched) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Buffers, ModuleInfoTest,
                         ::testing::Values(ModuleInfoCase{"OneByteShort", 50, 1004}, ModuleInfoCase{"Exact", 51, 0},
                                           ModuleInfoCase{"Larger", 64, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, PollAnswers21AndCallsNothing) {
  ASSERT_EQ(Open(), 0u);
  // Open has recorded many calls by now; without clearing them the empty list below would prove
  // nothing about Poll.
  engine.ClearCalls();
  EXPECT_EQ(engine.Poll(), 21u);
  EXPECT_TRUE(engine.Calls().empty());
}

}  // namespace
}  // namespace integration
