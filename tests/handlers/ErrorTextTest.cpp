// The texts of HRESULTs, Windows errors and GUIDs that log lines carry.
#include <gtest/gtest.h>

#include <string>

#include "common/ErrorText.h"
#if !defined(_WIN32)
#include "qor/memtest.h"
#endif

using namespace dromel;

namespace {

// A code no system has a message for.
constexpr HRESULT kUnknownCode = static_cast<HRESULT>(0xA0BCDEF1);

// Strips trailing \r and \n characters one at a time, so "Access is denied.\r\n" loses both. The
// empty() check comes first because back() on an empty string is undefined, which a text made only
// of line breaks would reach.
std::string WithoutLineBreak(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(ErrorText, SystemTextKeepsItsLineBreakAndTheComSupportsDropsIt) {
  const struct {
    HRESULT hr;
    const char* native;  // the platform layer's wording
  } cases[] = {
      {E_ACCESSDENIED, "Access is denied."},
      {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
      {E_INVALIDARG, "The parameter is incorrect."},
      {E_FAIL, "Unspecified error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    const std::string system = HResultText(c.hr);
    // Must stop the test here: with fewer than two characters, size() - 2 would wrap round and
    // substr would throw.
    ASSERT_GE(system.size(), 2u);
    EXPECT_EQ(system.substr(system.size() - 2), "\r\n") << "as the system gives it";
    // The expected text is derived from the system's own, so this holds for whatever wording or
    // language Windows returns. The fixed English wording is compared only off Windows.
    EXPECT_EQ(ComErrorText(c.hr), WithoutLineBreak(system));
#if !defined(_WIN32)
    EXPECT_EQ(system, std::string(c.native) + "\r\n");
#endif
  }
}

TEST(ErrorText, CodesWithoutASystemTextHaveEachHelpersOwnFallback) {
  EXPECT_EQ(HResultText(kUnknownCode), "Unknown error");
  EXPECT_EQ(ComErrorText(kUnknownCode), "Unknown error 0xA0BCDEF1");
  // Set directly before the call that reads it, since other calls on this thread may overwrite the
  // last error.
  SetLastError(static_cast<DWORD>(kUnknownCode));
  EXPECT_EQ(LastErrorText(), "Unknown error");
#if !defined(_WIN32)
  // The dispatch error range has a fallback of its own.
  EXPECT_EQ(ComErrorText(static_cast<HRESULT>(0x80040201)), "IDispatch error #1");
#endif
}

TEST(ErrorText, LastErrorTextIsTheCallingThreadsError) {
  SetLastError(ERROR_ACCESS_DENIED);
  // E_ACCESSDENIED is 0x80070005, which is Windows error 5 (ERROR_ACCESS_DENIED) wrapped as an
  // HRESULT, so both lookups must end at the same message.
  EXPECT_EQ(LastErrorText(), HResultText(E_ACCESSDENIED)) << "the same message as its HRESULT";
#if !defined(_WIN32)
  EXPECT_EQ(LastErrorText(), "Access is denied.\r\n");
  SetLastError(1410);
  EXPECT_EQ(LastErrorText(), "Class already exists.\r\n");
#endif
}

TEST(ErrorText, GuidStringIsTheRegistryForm) {
  const struct {
    const GUID& guid;
    const char* text;
  } cases[] = {
      {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {IID_IWiaDevMgr, "{5EB2502A-8CF1-11D1-BF92-0060081ED811}"},
      {IID_IWiaDevMgr2, "{79C07CF1-CBDD-41EE-8EC3-F00080CADA7A}"},
      {IID_IEnumSTATPROPSTG, "{00000139-0000-0000-C000-000000000046}"},
  };
  for (const auto& c : cases) EXPECT_EQ(GuidString(c.guid), c.text);
}

#if !defined(_WIN32)
TEST(ErrorText, GuidStringFallsBackWhenTheTextCannotBeMade) {
  // Taken before the first conversion, so the final comparison counts only blocks that these calls
  // left behind, not ones already held elsewhere.
  const std::size_t live = qorplat::QorLiveTaskMemBlocks();
  qorplat::QorFailNextTaskMemAllocs(1);
  EXPECT_EQ(GuidString(IID_IUnknown), "guid to str failed!");
  // With no failure pending, the same GUID must give its normal text again, which shows that the
  // fallback was not remembered.
  qorplat::QorFailNextTaskMemAllocs(0);
  EXPECT_EQ(GuidString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(qorplat::QorLiveTaskMemBlocks(), live) << "the text is freed with its holder";
}
#endif

}  // namespace
