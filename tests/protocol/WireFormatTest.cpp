/*
 * Pins the byte layout of the thirteen commands, together with their codes, minimum lengths and
 * names. Encoded packets are compared with hand-written hex, decoded ones with the values that
 * went in, so an error made alike by encoder and decoder still shows up against the hex. Truncated
 * packets must raise an exception, and codes outside 1 to 13 must get a fallback name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "protocol/CommandNames.h"
#include "protocol/CommandValidation.h"
#include "protocol/WIACommands.h"
#include "support/Packets.h"

using namespace dromel;
using namespace protocoltest;

namespace {

// Gives two lowercase digits per byte with no separators, so expected strings can be joined from
// pieces. The buffer's third character is for the terminator snprintf writes.
std::string Hex(const Bytes& bytes) {
  std::string out;
  char two[3];
  for (BYTE b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

TEST(WireFormat, EachCommandHasItsCodeMinimumLengthTypeNameAndName) {
  struct Expected {
    USHORT length;
    const char* typeName;
    const char* name;
  };
  // Indexed directly by command code; the empty first entry fills the place of code 0, which no
  // command uses.
  const Expected table[14] = {
      {},
      {11, "_WIA_BIND_REQ", "bind request"},
      {11, "_WIA_BIND_RESP", "bind response"},
      {11, "_WIA_BIND_COM", "bind commit"},
      {39, "_WIA_COMCREATE", "create WIA device manager"},
      {15, "_WIA_COMCREATEREPLY", "reply the result of creating WIA device manager"},
      {11, "_WIA_COMDESTROY", "destroy WIA device manager"},
      {11, "_WIA_COMDESTROYREPLY", "reply the result of destroying WIA device manager"},
      {19, "_WIA_COMDISPATCHBEGIN", "prepare to receive command data from virtual channel"},
      {10, "_WIA_COMDISPATCHDATA", "receive data of command from virtual channel"},
      {7, "_WIA_COMDISPATCHEND", "execute the command"},
      {15, "_WIA_COMDISPATCHREPLYBEGIN", "result of preparing to receive command data from virtual channel"},
      {10, "_WIA_COMDISPATCHREPLYDATA", "result of receiving data of command from virtual channel"},
      {7, "_WIA_COMDISPATCHREPLYEND", "result of execute the command"},
  };
  int seen = 0;
  // The generic lambda runs once per command type. A failed ASSERT returns from the lambda only,
  // so the remaining types are still checked.
  ForEachCommandType([&]<class T>() {
    SCOPED_TRACE(T::kTypeName);
    ++seen;
    // Types must be visited in rising code order starting at 1, which makes the running count
    // equal to the code.
    ASSERT_EQ(T::kCode, seen) << "code order";
    const Expected& e = table[T::kCode];
    EXPECT_EQ(T::kLength, e.length);
    EXPECT_STREQ(T::kTypeName, e.typeName);
    EXPECT_STREQ(GetCommandName(T::kCode), e.name);

    // The shortest command this side can write is exactly the minimum, and
    // its header holds the code, the sequence number and the length.
    const Bytes packet = Minimal<T>(0x0A0B0C0D);
    // Has to stop here on a mismatch, because the next check slices the first 7 bytes of the
    // packet.
    ASSERT_EQ(packet.size(), T::kLength);
    // The sequence 0x0A0B0C0D appears lowest byte first. The length's high byte can be a fixed 0
    // because the largest minimum in the table is 39.
    EXPECT_EQ(Hex(Bytes(packet.begin(), packet.begin() + 7)),
              Hex({T::kCode, 0x0D, 0x0C, 0x0B, 0x0A, static_cast<BYTE>(T::kLength), 0}));
    // Chosen at compile time, so each type instantiates only the validator meant for it.
    if constexpr (T::kCarriesChunk)
      EXPECT_NO_THROW(ValidateDataCommand<T>(packet.data(), static_cast<USHORT>(packet.size())));
    else
      EXPECT_NO_THROW(ValidateCommand<T>(packet.data(), static_cast<USHORT>(packet.size())));
  });
  // Catches a type list that ends early, which the checks inside the lambda could not notice.
  EXPECT_EQ(seen, 13);
}

TEST(WireFormat, FieldsAreLittleEndianInWireOrderWithoutPadding) {
  // On the wire the first three GUID fields are byte-swapped while the last eight bytes keep their
  // order: 0x11223344 becomes 44332211, but 99aabbcc stays as it is.
  const GUID clsid = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
  const GUID iid = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Only the sequence is set in each header here, yet the expected hex also holds the code and the
  // total length, so the test covers those being filled in without the caller's help.
  _WIA_COMCREATE create{};
  create.header.sequence = 3;
  create.clsid = clsid;
  create.iid = iid;
  _WIA_COMCREATEREPLY createReply{};
  createReply.header.sequence = 0x80000001;
  createReply.status = 0x80004005;
  createReply.objectId = 0xFFFFFFFF;
  _WIA_COMDESTROY destroy{};
  destroy.header.sequence = 5;
  destroy.objectId = 0x01020304;
  _WIA_COMDESTROYREPLY destroyReply{};
  destroyReply.header.sequence = 6;
  destroyReply.status = 1;
  _WIA_COMDISPATCHREPLYBEGIN replyBegin{};
  replyBegin.header.sequence = 9;
  replyBegin.status = 0;
  replyBegin.dataLength = 0x10000;
  // Two entries of three bytes each, matching the count of 2. The packet is then 7 header bytes, 1
  // count byte and 6 entry bytes: 14, or 0x0e.
  const BYTE entries[] = {0, 3, 0, 2, 3, 0};
  _WIA_BIND_RESP bind{};
  bind.header.sequence = 1;
  bind.count = 2;
  bind.entries = entries;

  // Each hex string is split at field borders, beginning with code and sequence, then the total
  // length. In "dispatch begin" the data length 300 is 0x012c, written 2c010000, and the total is
  // 7 + 3 * 4 = 19, or 0x13. In "dispatch data" a two-byte chunk length precedes the 3 bytes,
  // giving 7 + 2 + 3 = 12, or 0x0c.
  struct Case {
    const char* what;
    Bytes encoded;
    const char* hex;
  } cases[] = {
      {"create", EncodeCommand(create),
       "0403000000" "2700" "44332211" "6655" "8877" "99aabbccddeeff00" "04030201" "0605" "0807" "0102030405060708"},
      {"create reply", EncodeCommand(createReply), "0501000080" "0f00" "05400080" "ffffffff"},
      {"destroy", EncodeCommand(destroy), "0605000000" "0b00" "04030201"},
      {"destroy reply", EncodeCommand(destroyReply), "0706000000" "0b00" "01000000"},
      {"dispatch begin", Begin(0x01020304, 0x11223344, 0x55, 300), "0804030201" "1300" "44332211" "55000000" "2c010000"},
      {"dispatch data", Data(7, {0xDE, 0xAD, 0xBE}), "0907000000" "0c00" "0300" "deadbe"},
      {"dispatch end", End(7), "0a07000000" "0700"},
      {"reply begin", EncodeCommand(replyBegin), "0b09000000" "0f00" "00000000" "00000100"},
      {"reply data", Data<_WIA_COMDISPATCHREPLYDATA>(9, {1}), "0c09000000" "0a00" "0100" "01"},
      {"bind response", EncodeCommand(bind), "0201000000" "0e00" "02" "000300" "020300"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.encoded), c.hex) << c.what;
}

TEST(WireFormat, DecodingReadsBackEveryField) {
  // The four arguments all differ, so two fields read in swapped order would be noticed.
  const Bytes begin = Begin(0xCAFEF00D, 77, 0x1234, 4096);
  const auto b = DecodeCommand<_WIA_COMDISPATCHBEGIN>(begin);
  EXPECT_EQ(b.header.code, 8);
  EXPECT_EQ(b.header.sequence, 0xCAFEF00Du);
  EXPECT_EQ(b.header.totalLength, 19);
  EXPECT_EQ(b.objectId, 77u);
  EXPECT_EQ(b.method, 0x1234u);
  EXPECT_EQ(b.dataLength, 4096u);

  _WIA_COMCREATE create{};
  create.clsid = {0xA1B2C3D4, 0xE5F6, 0x0718, {9, 8, 7, 6, 5, 4, 3, 2}};
  create.iid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const Bytes packet = EncodeCommand(create);
  const auto c = DecodeCommand<_WIA_COMCREATE>(packet);
  EXPECT_TRUE(IsEqualGUID(c.clsid, create.clsid));
  EXPECT_TRUE(IsEqualGUID(c.iid, create.iid));

  const Bytes data = Data(7, {1, 2, 3, 4});
  const auto d = DecodeCommand<_WIA_COMDISPATCHDATA>(data);
  EXPECT_EQ(d.chunkLength, 4);
  EXPECT_EQ(Bytes(d.chunk.begin(), d.chunk.end()), (Bytes{1, 2, 3, 4}));
}

TEST(WireFormat, DecodingAShortPacketRaisesInsteadOfReadingPastItsEnd) {
  // Tries each proper prefix, from the empty packet to one byte short of the whole. Up to 6 bytes
  // the header itself is cut; from 7 on the header is complete and the cut falls in the GUIDs, so
  // the decoder has to go by the span's size and not by the length the header states.
  const Bytes full = Create(1);
  for (size_t size = 0; size < full.size(); ++size) {
    // An allocation of exactly the packet's size, so that a read beyond it
    // is caught by the address sanitizer.
    auto exact = std::make_unique<BYTE[]>(size);
    std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size), exact.get());
    EXPECT_THROW(DecodeCommand<_WIA_COMCREATE>(std::span<const BYTE>(exact.get(), size)), std::out_of_range) << size;
  }
}

TEST(CommandNames, NameTheThirteenCodesAndNothingElse) {
  EXPECT_EQ(CommandNames.size(), 13u);
  // Codes 0 and 14 lie just outside the valid range and 255 is the largest a byte can hold.
  const struct {
    // An int so that a failure message prints the number; a byte would be streamed as a character.
    // It is narrowed only for the call.
    int code;
    const char* name;
  } cases[] = {
      {1, "bind request"},
      {10, "execute the command"},
      {13, "result of execute the command"},
      {0, "Invalid command code"},
      {14, "Invalid command code"},
      {255, "Invalid command code"},
  };
  for (const auto& c : cases) EXPECT_STREQ(GetCommandName(static_cast<BYTE>(c.code)), c.name) << c.code;
}

}  // namespace
