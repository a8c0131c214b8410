// What all handlers share: the failure line's shape, the unimplemented form,
// and the groups' entries that make up the method table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"
#include "remoting/COMMethodNames.h"
#include "support/TraceCapture.h"

using namespace dromel;

namespace {

#if !defined(_WIN32)
class FailureLines : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::EnableAlwaysOnLog();
    // Throws away lines logged before the test, so that the exact line counts below see only its
    // own.
    testsupport::TakeLogLines();
  }
  void TearDown() override { testsupport::DisableAlwaysOnLog(); }
};

// The first row names only the words, so its expected text also pins the defaults: the ", error
// is: " joint, the scanning-fails ending and the DEVICES-TORVE-WIA tag. The doubled full stop is
// expected too: one belongs to the error text, the other to the line's own sentence.
TEST_F(FailureLines, EveryLineHasTheTagTheWordsTheErrorAndOneOfTwoConsequences) {
  const struct {
    FailureLine line;
    const char* expected;
  } cases[] = {
      {{"Create WIA device failed"},
       "DEVICES-TORVE-WIA: Create WIA device failed, error is: Access is denied.. WIA scanning will fail "
       "unexpectedly."},
      {{"failed to create WIA device", FailureLine::kWithError},
       "DEVICES-TORVE-WIA: failed to create WIA device with error: Access is denied.. WIA scanning will fail "
       "unexpectedly."},
      {{"Failed to reset", FailureLine::kErrorIs, FailureLine::kApplicationMisbehaves, kTagWia},
       "DEVICES-WIA: Failed to reset, error is: Access is denied.. WIA scanning application might behave "
       "unexpectedly."},
      {{"Failed to show", FailureLine::kWithError, FailureLine::kScanningFails, kTagWia},
       "DEVICES-WIA: Failed to show with error: Access is denied.. WIA scanning will fail unexpectedly."},
  };
  for (const auto& c : cases) {
    // ComErrorText is used because it carries no line break, which would otherwise land in the
    // middle of the log line.
    WriteFailureLine(c.line, ComErrorText(E_ACCESSDENIED));
    const auto lines = testsupport::TakeLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].logClass, 2);
    EXPECT_EQ(lines[0].message, c.expected);
  }
}

TEST_F(FailureLines, ALineLongerThanTheBufferIsCutNotDropped) {
  const std::string what(2000, 'w');
  WriteFailureLine({what.c_str()}, "text");
  const auto lines = testsupport::TakeLogLines();
  ASSERT_EQ(lines.size(), 1u);
  // The tag and its space take 19 characters, so 1004 of the 2000 w's survive in the 1023 that are
  // kept. The error text and the consequence, which come last, are lost entirely.
  EXPECT_EQ(lines[0].message, ("DEVICES-TORVE-WIA: " + what).substr(0, 1023));
}
#endif

TEST(UnimplementedForm, AnswersEFailWithoutBytesWhateverItIsGiven) {
  const ParamList some = PackParams(in_param<rCOMMethods>(rCOMMethods::QorWiaItem_AnalyzeItem), in_param<int>(7),
                                    in_param<long>(3))
                             .list;
  // The empty list has not even the leading method id, so a form that read its parameters would be
  // caught by it.
  for (const ParamList& params : {ParamList{}, some}) {
    COMMethodHandler handler;
    // The first route goes through the method table, as a lookup by id does. The loop below calls
    // two more unimplemented functions directly, and both routes must give the same answer.
    ASSERT_TRUE(FindCOMMethod(rCOMMethods::QorWiaItem_AnalyzeItem, handler));
    // No object at all: the form never touches it.
    const COMMethodResult viaTable = handler(nullptr, params, 0);
    EXPECT_EQ(viaTable.hr, E_FAIL);
    EXPECT_TRUE(viaTable.reply.empty());
    for (HandlerFunction notRemoted : {&QorEnumWiaItem::Clone, &QorEnumWiaItem::Skip}) {
      const COMMethodResult result = notRemoted(nullptr, params, 0);
      EXPECT_EQ(result.hr, E_FAIL);
      EXPECT_TRUE(result.reply.empty());
    }
  }
}

TEST(HandlerGroups, EntriesCoverTheTableEachUnderItsOwnGroupAndName) {
  std::set<unsigned> values;
  int carried = 0, notCarried = 0;
  for (const auto group : HandlerGroups()) {
    // Fatal, because front() on an empty group is undefined.
    ASSERT_FALSE(group.empty());
    const std::string first = group.front().logName;
    // The first entry sets the group's name: "Group::Method" gives "Group". The other entries of
    // the group are held to that prefix below.
    const std::string groupName = first.substr(0, first.find("::"));
    for (const HandlerEntry& entry : group) {
      const auto value = static_cast<unsigned>(entry.method);
      // The set spans all groups, so a method listed twice is found even when its two entries sit
      // in different groups.
      EXPECT_TRUE(values.insert(value).second) << "one entry per method: " << value;
      // "Group::Method" in the log, "Group_Method" in the method names.
      const std::string logName = entry.logName;
      const std::size_t joint = logName.find("::");
      ASSERT_NE(joint, std::string::npos) << logName;
      const std::string asMethodName = logName.substr(0, joint) + "_" + logName.substr(joint + 2);
      // 100's method name departs from the rule.
      if (value != 100) {
        // Compares two separately kept names for one id, which catches an entry whose id and log
        // name were paired wrongly.
        EXPECT_EQ(asMethodName, GetCOMMethodName(value)) << value;
      }
      // rfind from position 0 can match only at the start, which makes this a prefix test. The
      // "::" keeps out a group whose name merely begins with the same letters.
      EXPECT_EQ(std::string(entry.logName).rfind(groupName + "::", 0), 0u) << entry.logName << " in " << groupName;
      // Checked in both directions: a carried-out entry needs a function, and an entry of another
      // kind must have none.
      EXPECT_EQ(entry.kind == HandlerEntry::kCarriedOut, entry.function != nullptr) << entry.logName;
      carried += entry.kind == HandlerEntry::kCarriedOut;
      notCarried += entry.kind == HandlerEntry::kNotCarriedOut;
    }
  }
  // The set holds distinct ids, so a table row left without an entry shows up as a smaller size
  // here.
  EXPECT_EQ(values.size(), COMMethodTable.size());
  EXPECT_EQ(HandlerGroups().size(), 12u) << "one group per WIA interface";
  // Moving a method from one kind to the other shifts both counts, so 60 and 41 have to be changed
  // together.
  EXPECT_EQ(notCarried, 60);
  EXPECT_EQ(carried, 41) << "every other entry is carried out";
}

}  // namespace
