/*
 * Checks which packets ValidateCommand and ValidateDataCommand accept and the exact text of each
 * refusal. Packets built by the support helpers go through Outcome, which turns acceptance into an
 * empty string and a refusal into its message, so a single comparison covers both. The first test
 * uses chosen packets and also matches the driver log; the other two run over the command types
 * with cut packets and wrong total lengths, and empty the log when done.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "protocol/CommandValidation.h"
#include "support/DispatcherHarness.h"
#include "support/Packets.h"

using namespace dromel;
using namespace protocoltest;

namespace {

using Validator = std::function<void(const BYTE*, USHORT)>;

// The validator's outcome on a copy of the packet in an allocation of exactly
// its size: "" when accepted, else the refusal's text.
std::string Outcome(const Validator& validate, const Bytes& packet) {
  // With no spare bytes behind the packet, a memory checker can catch a validator that reads past
  // the end. This also works for an empty packet, where the pointer is valid but nothing may be
  // read.
  auto exact = std::make_unique<BYTE[]>(packet.size());
  std::copy(packet.begin(), packet.end(), exact.get());
  try {
    validate(exact.get(), static_cast<USHORT>(packet.size()));
    return "";
  } catch (const std::logic_error& e) {
    return e.what();
  }
}

// Cuts only the bytes. The total length in the header keeps its old value unless WithTotalLength
// changes it.
Bytes Truncated(Bytes packet, size_t size) {
  packet.resize(size);
  return packet;
}

class CommandValidationTest : public ::testing::Test {
 protected:
  void SetUp() override { StartDriverLog(); }
};

TEST_F(CommandValidationTest, RefusalsGiveTheExpectedTextsAndLogThem) {
  // The "Expected" number isn't always the value that disagreed: the 7-byte end is refused for its
  // total length of 8, yet the text says 7 and 7. Chunk lengths are little-endian at bytes 7 and
  // 8, so setting byte 8 to 1 on a chunk of length 1 gives 1 + 256 = 257. In the 12-byte data
  // packet, 12 - 9 leaves 3 chunk bytes, not the 2 claimed.
  const struct Case {
    const char* what;
    Validator validate;
    Bytes packet;
    const char* text;  // "" when accepted
  } cases[] = {
      {"create of 38 bytes", ValidateCommand<_WIA_COMCREATE>, Truncated(Create(1), 38),
       "Malformatted struct _WIA_COMCREATE command! Expected 39 byte(s), got 38 byte(s)!"},
      {"end of 7 bytes whose total length says 8", ValidateCommand<_WIA_COMDISPATCHEND>,
       WithTotalLength(End(1), 8),
       "Malformatted struct _WIA_COMDISPATCHEND command! Expected 7 byte(s), got 7 byte(s)!"},
      {"begin of 20 bytes with total length 20", ValidateCommand<_WIA_COMDISPATCHBEGIN>,
       WithTotalLength([] { Bytes b = Begin(1); b.push_back(0xEE); return b; }(), 20), ""},
      {"begin longer than its total length", ValidateCommand<_WIA_COMDISPATCHBEGIN>,
       [] { Bytes b = Begin(1); b.push_back(0xEE); return b; }(),
       "Malformatted struct _WIA_COMDISPATCHBEGIN command! Expected 19 byte(s), got 20 byte(s)!"},
      {"data with an empty chunk", ValidateDataCommand<_WIA_COMDISPATCHDATA>, Data(1, {}),
       "Malformatted struct _WIA_COMDISPATCHDATA command! Expected 10 byte(s), got 9 byte(s)!"},
      {"data of 12 bytes with chunk length 2", ValidateDataCommand<_WIA_COMDISPATCHDATA>,
       [] { Bytes b = Data(1, {1, 2, 3}); b[7] = 2; return b; }(),
       "Malformatted struct _WIA_COMDISPATCHDATA command! Total length: 12, Metadata length: 9, Buffer length: 2."},
      {"reply data whose chunk length exceeds the packet", ValidateDataCommand<_WIA_COMDISPATCHREPLYDATA>,
       [] { Bytes b = Data<_WIA_COMDISPATCHREPLYDATA>(1, {1}); b[8] = 1; return b; }(),
       "Malformatted struct _WIA_COMDISPATCHREPLYDATA command! Total length: 10, Metadata length: 9, Buffer length: "
       "257."},
      {"data whose chunk fills the packet", ValidateDataCommand<_WIA_COMDISPATCHDATA>, Data(1, Bytes(500, 7)), ""},
      {"bind response with count 0", ValidateCommand<_WIA_BIND_RESP>,
       [] { _WIA_BIND_RESP r{}; return EncodeCommand(r); }(),
       "Malformatted struct _WIA_BIND_RESP command! Expected 11 byte(s), got 8 byte(s)!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Outcome(c.validate, c.packet), c.text);
    // Taken even where traces can't be observed, so that no case leaves its lines to the next.
    const auto lines = TakeDriverLog();
    if (!testsupport::kCanObserveTraces) continue;
    if (*c.text == '\0') {
      EXPECT_TRUE(lines.empty());
    } else {
      // Fatal, because the checks below index the first line.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].logClass, kLogFailure);
      EXPECT_EQ(lines[0].message, std::string("DEVICES-TORVE-WIA: ") + c.text);
    }
  }
}

TEST_F(CommandValidationTest, EveryCommandTruncatedAtEveryLengthIsRefused) {
  ForEachCommandType([&]<class T>() {
    SCOPED_TRACE(T::kTypeName);
    Validator validate;
    // Chosen at compile time, so each type is given to just the validator that fits it.
    if constexpr (T::kCarriesChunk)
      validate = ValidateDataCommand<T>;
    else
      validate = ValidateCommand<T>;
    const Bytes full = Minimal<T>(1);
    for (size_t size = 0; size < full.size(); ++size) {
      // The header still claims the full length, or (where it fits) the
      // truncated one: neither may be accepted.
      Bytes cut = Truncated(full, size);
      const std::string expected = std::string("Malformatted struct ") + T::kTypeName + " command! Expected " +
                                   std::to_string(T::kLength) + " byte(s), got " + std::to_string(size) +
                                   " byte(s)!";
      EXPECT_EQ(Outcome(validate, cut), expected) << size;
      // A total length can be written only into a packet that still holds the whole header. With
      // it the header agrees with the cut size, so the refusal must come from the command's own
      // length.
      if (size >= kCommandHeaderLength) {
        EXPECT_EQ(Outcome(validate, WithTotalLength(cut, static_cast<USHORT>(size))), expected) << size;
      }
    }
    // The uncut packet passes, which shows that the refusals above were due to the cut.
    EXPECT_EQ(Outcome(validate, full), "");
  });
  TakeDriverLog();
}

TEST_F(CommandValidationTest, ATotalLengthOtherThanTheSizeIsRefused) {
  ForEachCommandType([&]<class T>() {
    SCOPED_TRACE(T::kTypeName);
    const Bytes full = Minimal<T>(1);
    // Covers zero, both neighbours of the right length and the largest value the field can hold.
    // For a 39-byte create these are 0, 38, 40 and 65535.
    for (USHORT total : {USHORT(0), USHORT(T::kLength - 1), USHORT(T::kLength + 1), USHORT(0xFFFF)}) {
      const std::string expected = std::string("Malformatted struct ") + T::kTypeName + " command! Expected " +
                                   std::to_string(T::kLength) + " byte(s), got " + std::to_string(T::kLength) +
                                   " byte(s)!";
      // The packet has its proper size and only the header is wrong, so the text names the same
      // number twice. Commands that carry a chunk go through ValidateCommand here too, which
      // leaves their chunk length out of the test.
      EXPECT_EQ(Outcome(ValidateCommand<T>, WithTotalLength(full, total)), expected) << total;
    }
  });
  TakeDriverLog();
}

}  // namespace
