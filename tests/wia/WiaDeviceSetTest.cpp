// The device set description and the settings text: what they accept, how
// they read, and the reasons they give for bad text.
#include <gtest/gtest.h>

#include <filesystem>

#include "Configuration.h"
#include "DeviceSet.h"

namespace {

using testbed::wia::DescribeDeviceSet;
using testbed::wia::DialogAnswer;
using testbed::wia::ParseDeviceSet;
using testbed::wia::ParseSettings;

// Each text is parsed and written back in canonical form. Blanks around names and numbers go,
// empty text becomes "none", and a feeder without a page count gets 1. Order and duplicates are
// kept: two flatbeds stay two devices. The feeder's options may come in either order but are
// written with the count first, so "feeder:length=1:3" reads back as "feeder:3:length=1".
TEST(WiaDeviceSet, ReadsTheDescriptions) {
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"", "none"},
      {"none", "none"},
      {"  none ", "none"},
      {"flatbed", "flatbed"},
      {"feeder", "feeder:1"},
      {"feeder:5", "feeder:5"},
      {"feeder:0", "feeder:0"},
      {"camera", "camera"},
      {"flatbed,feeder:5,camera", "flatbed,feeder:5,camera"},
      {" camera , flatbed ", "camera,flatbed"},
      {"flatbed,flatbed", "flatbed,flatbed"},
      {"feeder: 7", "feeder:7"},
      {"flatbed:length=120", "flatbed:length=120"},
      {"feeder:length=40", "feeder:1:length=40"},
      {"feeder:5:length=200", "feeder:5:length=200"},
      {"feeder:length=1:3", "feeder:3:length=1"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto devices = ParseDeviceSet(c.text, &error);
    // ASSERT, because the next line dereferences the result; the parser's own reason is printed
    // with the failure.
    ASSERT_TRUE(devices) << c.text << ": " << error;
    EXPECT_EQ(DescribeDeviceSet(*devices), c.canonical) << c.text;
  }
}

// The rows stand just outside the accepted ranges: 1001 pages where 1000 is the most, lengths 0
// and 201 where 1 to 200 is allowed. Numbers must use up their whole text, so "5pages" and "12.5"
// are refused instead of being read as 5 and 12. Names are case-sensitive, and "none" must stand
// alone.
TEST(WiaDeviceSet, NamesWhatIsWrongWithBadText) {
  const struct {
    const char* text;
    const char* reason;  // a part of the error text
  } cases[] = {
      {"scanner", "unknown device \"scanner\""},
      {"flatbed,", "empty device name"},
      {",camera", "empty device name"},
      {"flatbed:2", "takes no page count"},
      {"feeder:", "page count \"\""},
      {"feeder:x", "page count \"x\""},
      {"feeder:-1", "page count \"-1\""},
      {"feeder:1001", "from 0 to 1000"},
      {"feeder:5pages", "page count \"5pages\""},
      {"none,flatbed", "cannot be combined"},
      {"Flatbed", "unknown device"},
      {"camera:length=20", "takes no length"},
      {"flatbed:length=0", "from 1 to 200"},
      {"flatbed:length=201", "from 1 to 200"},
      {"flatbed:length=", "length \"\""},
      {"feeder:3:length=12.5", "length \"12.5\""},
      {"flatbed:length=20:2", "takes no page count"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseDeviceSet(c.text, &error)) << c.text;
    // Only a part of the message is compared, so its wording around that part may change without
    // breaking the row.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
}

TEST(WiaSettings, ReadsDevicesAndDialogs) {
  std::string error;
  // The text mixes what a hand-edited file may hold: a comment, a blank line, a CRLF ending,
  // blanks around "=" and doubled blanks between answers. None of these may end up in a value or
  // count as an answer.
  const auto settings = ParseSettings(
      "# a comment\n"
      "devices = feeder:3,camera\r\n"
      "\n"
      "dialogs=choose:1 cancel  nodevice fail:0x80070005 choose:0-2\n"
      "dialog-default=cancel\n",
      &error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(DescribeDeviceSet(settings->devices), "feeder:3,camera");
  // Five answers despite the doubled blank, in the order written. The size is asserted first
  // because the lines below index into the list.
  ASSERT_EQ(settings->dialogs.size(), 5u);
  EXPECT_EQ(settings->dialogs[0].action, DialogAnswer::Action::Choose);
  EXPECT_EQ(settings->dialogs[0].first, 1);
  EXPECT_EQ(settings->dialogs[1].action, DialogAnswer::Action::Cancel);
  EXPECT_EQ(settings->dialogs[2].action, DialogAnswer::Action::NoDevice);
  EXPECT_EQ(settings->dialogs[3].action, DialogAnswer::Action::Fail);
  // 0x80070005 is the value of E_ACCESSDENIED, so the hex text arrives as the same signed HRESULT.
  EXPECT_EQ(settings->dialogs[3].hr, E_ACCESSDENIED);
  // "choose:0-2" fills both ends of the range; a single number such as "choose:1" sets first to
  // that number.
  EXPECT_EQ(settings->dialogs[4].first, 0);
  EXPECT_EQ(settings->dialogs[4].last, 2);
  EXPECT_EQ(settings->dialogDefault.action, DialogAnswer::Action::Cancel);

  const auto empty = ParseSettings("", &error);
  ASSERT_TRUE(empty);
  // Settings without a devices line get the default set, whereas an empty description passed to
  // ParseDeviceSet means no devices at all.
  EXPECT_EQ(DescribeDeviceSet(empty->devices), "flatbed,feeder:5,camera") << "the default set";
  EXPECT_TRUE(empty->dialogs.empty());
}

TEST(WiaSettings, ReadsTheTransferFolderAndFaults) {
  std::string error;
  const auto settings = ParseSettings(
      "transfer-folder = /tmp/qor scans\n"
      "transfer-faults=fail-callback:3  fail-with:0x80210006 end-early no-file-name unopenable-file\n",
      &error);
  ASSERT_TRUE(settings) << error;
  const auto& t = settings->transfers;
  // The path runs to the end of its line, so the blank inside it is kept, while the one after "="
  // is dropped.
  EXPECT_EQ(t.folder, std::filesystem::path("/tmp/qor scans"));
  EXPECT_EQ(t.failCallback, 3u);
  EXPECT_EQ(t.failWith, static_cast<HRESULT>(0x80210006));
  EXPECT_TRUE(t.endEarly);
  EXPECT_TRUE(t.noFileName);
  EXPECT_TRUE(t.unopenableFile);

  // A later line replaces the faults of an earlier one.
  const auto replaced = ParseSettings("transfer-faults=end-early\ntransfer-faults=none\n", &error);
  ASSERT_TRUE(replaced) << error;
  EXPECT_FALSE(replaced->transfers.endEarly);

  const auto empty = ParseSettings("", &error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->transfers.folder.empty()) << "the system temporary folder";
  // Zero stands for no failing callback, which is why the settings text accepts N only from 1 and
  // refuses "fail-callback:0".
  EXPECT_EQ(empty->transfers.failCallback, 0u);
  EXPECT_FALSE(empty->transfers.noFileName);
}

TEST(WiaSettings, NamesTheLineOfBadText) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"devices", "line 1: expected key=value"},
      {"\ndevices=printer", "line 2: unknown device \"printer\""},
      {"pages=3", "line 1: unknown key \"pages\""},
      {"dialogs=choose:1 pick", "unknown dialog answer \"pick\""},
      {"dialogs=choose:2-1", "choose:N or choose:FIRST-LAST"},
      {"dialogs=choose:", "choose:N or choose:FIRST-LAST"},
      {"dialog-default=fail:xyz", "fail:0xHRESULT"},
      {"dialog-default=cancel:1", "takes nothing"},
      {"transfer-folder=", "transfer-folder needs a path"},
      {"transfer-faults=end-early late", "unknown transfer fault \"late\""},
      {"transfer-faults=fail-callback:0", "fail-callback:N, N from 1"},
      {"transfer-faults=fail-callback:x", "fail-callback:N, N from 1"},
      {"\n\ntransfer-faults=fail-with:0xZZ", "line 3: \"fail-with:0xZZ\": fail-with:0xHRESULT"},
  };
  for (const auto& c : cases) {
    std::string error;
    // One bad word fails the whole text: "choose:1 pick" yields no settings, not a list with the
    // valid answer alone.
    EXPECT_FALSE(ParseSettings(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
