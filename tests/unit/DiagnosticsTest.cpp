/*
 * Drives the trace macros, the always-on log and the call timer, then reads back what they wrote
 * through the platform layer. The providers and their record queues are shared by the whole
 * process, so the fixture switches both off and empties the queues before each test. A test then
 * enables a provider at a chosen level, writes, and takes the records; taking removes them, so
 * each check sees only what was written since the last one.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"
#include "common/ScopedCallTimer.h"
#include "support/TraceCapture.h"

using namespace dromel;
using namespace testsupport;

namespace {

class DiagnosticsTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running. The providers go off before the
  // queues are drained, so that nothing left from an earlier test is counted in this one.
  void SetUp() override {
    SKIP_WITHOUT_TRACE_OBSERVATION();
#if !defined(_WIN32)
    DisableDeveloperTrace();
    DisableAlwaysOnLog();
    TakeTraceRecords();
    TakeLogLines();
#endif
  }
  void TearDown() override {
#if !defined(_WIN32)
    DisableDeveloperTrace();
    DisableAlwaysOnLog();
#endif
  }
};

#if !defined(_WIN32)

// Writes one record from each of the three kinds of site, each with its kind
// as the only argument, and returns the kinds that came out.
std::string WriteOneOfEachSite() {
  // A char argument is recorded as a single byte, which lets the loop below recognise these
  // records by their size and collect the letters in the order written.
  TRACE_INFO("info site", 'I');
  TRACE_ERROR("error site", 'E');
  TRACE_ENTRY("entry site", 'N');
  std::string kinds;
  for (const auto& r : TakeTraceRecords())
    if (r.args.size() == 1 && r.args[0].size() == 1) kinds += r.args[0][0];
  return kinds;
}

// A site writes only if its flag is set and the level is high enough. Info and error records
// appear at level 9, entry records at 12 but not at 9. At level 8 even all the flags 0xFFF bring
// nothing, and level 255 does not make up for a missing flag.
TEST_F(DiagnosticsTest, SitesWriteOnlyWhenFlagAndLevelAllow) {
  struct Case {
    const char* what;
    bool attached;
    UCHAR level;
    ULONG flags;
    const char* expected;
  } cases[] = {
      {"no controller", false, 0, 0, ""},
      {"info at level 9", true, 9, MZT_INFO, "I"},
      {"info and entry at level 9", true, 9, MZT_INFO | MZT_ENTRYEXIT, "I"},
      {"info and entry at level 12", true, 12, MZT_INFO | MZT_ENTRYEXIT, "IN"},
      {"everything at level 8", true, 8, 0xFFF, ""},
      {"error only at level 9", true, 9, MZT_ERROR, "E"},
      {"other flags at level 255", true, 255, MZT_WARNING | MZT_NOISE, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.attached)
      EnableDeveloperTrace(c.level, c.flags);
    else
      DisableDeveloperTrace();
    EXPECT_EQ(WriteOneOfEachSite(), c.expected);
  }
}

TEST_F(DiagnosticsTest, DisableStopsTheSites) {
  EnableDeveloperTrace(12, 0xFFF);
  EXPECT_EQ(WriteOneOfEachSite(), "IEN");
  DisableDeveloperTrace();
  EXPECT_EQ(WriteOneOfEachSite(), "");
}

TEST_F(DiagnosticsTest, RecordCarriesFileGuidAndArgumentBytes) {
  EnableDeveloperTrace(9, MZT_INFO);
  const char16_t wide[] = {u'a', u'b', 0};
  TRACE_INFO("typed arguments", std::uint32_t{7}, "text", wide);
  const auto records = TakeTraceRecords();
  ASSERT_EQ(records.size(), 1u);
  // The message GUID is derived from the bare file name without its folder, so renaming this file
  // means changing the string here.
  EXPECT_TRUE(IsEqualGUID(records[0].messageGuid, TraceFileGuid("DiagnosticsTest.cpp")));
  ASSERT_EQ(records[0].args.size(), 3u);
  // Arguments are stored as raw bytes: the 32-bit 7 in little-endian order, the narrow text with
  // its terminator (4 + 1 bytes), the wide text as three 2-byte units. The explicit lengths keep
  // std::string from stopping at the first zero.
  EXPECT_EQ(records[0].args[0], std::string("\x07\0\0\0", 4));
  EXPECT_EQ(records[0].args[1], std::string("text\0", 5));
  EXPECT_EQ(records[0].args[2], std::string("a\0b\0\0\0", 6));
}

// A record that is too big is dropped whole, not shortened, unlike the always-on log, which cuts
// its message.
TEST_F(DiagnosticsTest, OversizedRecordIsNotWritten) {
  EnableDeveloperTrace(9, MZT_INFO);
  const std::string big(70000, 'x');
  TRACE_INFO("too large", big);
  EXPECT_TRUE(TakeTraceRecords().empty());
}

TEST_F(DiagnosticsTest, AlwaysOnLogNeedsLevelTwo) {
  EnableAlwaysOnLog(1);
  WriteAlwaysOnLog(kLogFailure, "%s: at level one", kTagWia);
  EXPECT_TRUE(TakeLogLines().empty());
  EnableAlwaysOnLog(2);
  WriteAlwaysOnLog(kLogWarning, "%s: at level two", kTagTorveWia);
  const auto lines = TakeLogLines();
  ASSERT_EQ(lines.size(), 1u);
  // The class field carries the severity passed to the call: 3 for kLogWarning here, 4 for
  // kLogInformation in the next test.
  EXPECT_EQ(lines[0].logClass, 3);
  EXPECT_EQ(lines[0].message, "DEVICES-TORVE-WIA: at level two");
}

TEST_F(DiagnosticsTest, AlwaysOnEventHasItsNameAndDescriptor) {
  EnableAlwaysOnLog(5);
  WriteAlwaysOnLog(kLogInformation, "%s: hello", kTagWia);
  // Read directly from the platform layer, since TakeLogLines keeps only the class and the message
  // and would hide the names and the descriptor.
  const auto events = qorplat::QorTakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].providerName, "Quenta_TyrCommon");
  EXPECT_EQ(events[0].eventName, "QNT Support trace");
  EXPECT_EQ(events[0].descriptor.Channel, 11);
  // The descriptor's level is 2 although the provider was enabled at 5 and the class is 4:
  // severity travels in the Class field, not in the event level.
  EXPECT_EQ(events[0].descriptor.Level, 2);
  ASSERT_EQ(events[0].fields.size(), 2u);
  EXPECT_EQ(events[0].fields[0].name, "Class");
  EXPECT_EQ(events[0].fields[0].AsInt(), 4);
  EXPECT_EQ(events[0].fields[1].name, "Message");
}

TEST_F(DiagnosticsTest, LongMessagesAreCutTo1023Characters) {
  EnableAlwaysOnLog();
  for (size_t length : {1021u, 1022u, 1023u, 1024u, 5000u}) {
    SCOPED_TRACE(length);
    // The prefix "A:" takes two characters, so the whole message has exactly the given length.
    // 1021 to 1023 pass unchanged, 1024 loses one character and 5000 is cut to 1023.
    const std::string body(length - 2, 'm');
    WriteAlwaysOnLog(kLogFailure, "%s", ("A:" + body).c_str());
    const auto lines = TakeLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message.size(), std::min<size_t>(length, 1023));
    EXPECT_EQ(lines[0].message.substr(0, 3), "A:m");
  }
}

TEST_F(DiagnosticsTest, TimerLineEndsWithTheDuration) {
  EnableDeveloperTrace(9, MZT_INFO);
  ScopedCallTimer timer("%s ID = %d, data length = %d", "COMDispatch", 7, 120);
  timer.Append(", seq = %d", 5);
  // Line takes the duration as an argument and leaves the stored text alone, so the second call
  // does not carry the first one's suffix.
  EXPECT_EQ(timer.Line(3.25f), "COMDispatch ID = 7, data length = 120, seq = 5, executed in 3.250 ms");
  EXPECT_EQ(timer.Line(2.5f), "COMDispatch ID = 7, data length = 120, seq = 5, executed in 2.500 ms");
}

TEST_F(DiagnosticsTest, TimerWritesOneInformationRecordWhenItEnds) {
  EnableDeveloperTrace(9, MZT_INFO);
  { ScopedCallTimer timer("%s", "Bind"); }
  const auto records = TakeTraceRecords();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].args.size(), 1u);
  // The recorded argument includes its terminating zero; going through c_str() drops it, so that
  // the line really ends in " ms".
  const std::string line = records[0].args[0].c_str();
  EXPECT_EQ(line.rfind("Bind, executed in ", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 3), " ms");
}

// Every protocol call makes a timer: while nobody listens its text is never
// formatted, and a trace that starts listening during the call gets no line
// without its text.
TEST_F(DiagnosticsTest, TimerStartedUnheardFormatsAndWritesNothing) {
  {
    ScopedCallTimer timer("%s ID = %d", "COMDispatch", 7);
    timer.Append(", seq = %d", 5);
    // Only the suffix appears: neither the constructor nor Append kept any text while the trace
    // was off.
    EXPECT_EQ(timer.Line(1.5f), ", executed in 1.500 ms");
    // The trace is on before the closing brace destroys the timer, so the destructor runs with a
    // listener present and still must write nothing.
    EnableDeveloperTrace(9, MZT_INFO);
  }
  EXPECT_TRUE(TakeTraceRecords().empty());
}

#endif

}  // namespace
