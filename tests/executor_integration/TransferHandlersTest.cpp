// The transfer handlers that need no callback of the application, as a
// scanning application meets them on a transferable item: the formats it
// may transfer in, for WIA 1 and WIA 2, and a cancel; what each answers and
// logs when WIA fails or the object is of another kind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ItemCalls.h"
#include "TransferCalls.h"
#include "support/PropertySession.h"

namespace executortest {
namespace {

namespace methods = testbed::methods;
namespace transfers = testbed::transfers;
using TransferHandlers = PropertySession;

// The expected reply is built by hand rather than taken from the client's own parsing, so the
// comparison covers the framing as well as the id. The Writer appends to the same vector, after
// the three leading bytes.
Bytes ObjectReply(std::uint8_t method, std::uint32_t id) {
  Bytes bytes{0x08, method, 0x00};
  testbed::wire::Writer(bytes).U32(id);
  return bytes;
}

// Both routes end in Transferable and differ in the collection they start from, the method numbers
// and the interface asked for. The ids of the objects obtained on the way go through Keep.
class TransferSession : public TransferHandlers {
 protected:
  // The first child of the first device, as the interface of its version's
  // transfers.
  std::uint32_t DataTransfer() {
    const std::uint32_t children = Keep(testbed::items::EnumChildItems(client, Root()).objectId);
    return Transferable(children, methods::kItemEnumNext, methods::kItemQueryInterface, IID_IWiaDataTransfer);
  }
  std::uint32_t Transfer() {
    const auto root = client.CreateDevice(Manager(testbed::WiaVersion::Wia2), kFirstDevice);
    // An ASSERT cannot stand here, because gtest's fatal assertions return without a value and
    // this function returns an id. After a failed expectation value_or supplies a substitute id,
    // so that an empty optional is not dereferenced.
    EXPECT_TRUE(root.objectId.has_value());
    // Without a category: every child.
    const std::uint32_t children =
        Keep(testbed::items::EnumChildItems2(client, root.objectId.value_or(kNeverHandedOut)).objectId);
    return Transferable(children, methods::kItem2EnumNext, methods::kItem2QueryInterface, IID_IWiaTransfer);
  }

 private:
  // A single Next on a new enumerator yields the first child. The method numbers are parameters
  // because the WIA 1 and WIA 2 enumerators and items are called through different ones.
  std::uint32_t Transferable(std::uint32_t children, std::uint8_t next, std::uint8_t query, const IID& iid) {
    const std::uint32_t child = Keep(testbed::EnumeratorNext(client, children, next).objectId);
    return Keep(testbed::QueryInterface(client, child, query, GUID{}, iid).objectId);
  }
};

// One row drives a format request: wia2 selects both the target and the call. The failure tests
// use wiaMethod to inject an error and to count calls, and line as the exact message expected for
// access denied.
struct FormatCall {
  const char* what;
  std::uint8_t method;
  const char* wiaMethod;
  const char* line;
  bool wia2;
};
// The order matters: kFailingCalls takes rows 0 and 1 by index and pairs them with the WIA 1 and
// WIA 2 calls. It also reads them during initialisation, so this table has to be defined first.
const FormatCall kFormatCalls[] = {
    {"idtEnumWIA_FORMAT_INFO", transfers::methods::kIdtEnumFormatInfo, "IWiaDataTransfer::idtEnumWIA_FORMAT_INFO",
     "DEVICES-TORVE-WIA: Failed to enumerate the available WIA format information of a WIA device, error is: Access "
     "is denied.. WIA scanning will fail unexpectedly.",
     false},
    {"EnumWIA_FORMAT_INFO", transfers::methods::kEnumFormatInfo, "IWiaTransfer::EnumWIA_FORMAT_INFO",
     "DEVICES-TORVE-WIA: Failed to retrieve a list of WIA format information from a WIA device, error is: Access is "
     "denied.. WIA scanning application might behave unexpectedly.",
     true},
};

testbed::ObjectAnswer Formats(testbed::WiaClient& client, const FormatCall& c, std::uint32_t target) {
  return c.wia2 ? transfers::EnumFormatInfo(client, target) : transfers::IdtEnumFormatInfo(client, target);
}

// One enumerator is followed through its whole life: handed out, counted, read to its end and
// given back. The live count must be back at zero before the next row, which again expects exactly
// one.
TEST_F(TransferSession, FormatEnumeratorIsHandedOutByteExactAndWalkedThroughItsOwnHandlers) {
  for (const FormatCall& c : kFormatCalls) {
    SCOPED_TRACE(c.what);
    const std::uint32_t target = c.wia2 ? Transfer() : DataTransfer();
    const auto answer = Formats(client, c, target);
    ASSERT_EQ(answer.status, 0u);
    ASSERT_TRUE(answer.objectId.has_value());
    EXPECT_EQ(answer.data, ObjectReply(c.method, *answer.objectId)) << "08 " << int{c.method} << " 00 and the id";
    const std::uint32_t formats = Keep(answer.objectId);
    EXPECT_EQ(Service::LiveObjects(ObjectKind::FormatEnumerator), 1);

    const auto count = testbed::EnumeratorGetCount(client, formats, methods::kFormatsGetCount);
    ASSERT_EQ(count.status, 0u);
    ASSERT_TRUE(count.count.has_value());
    EXPECT_GT(*count.count, 0u);
    // Asking for exactly the reported count must succeed in full. A further request for one
    // element then finds nothing left and answers S_FALSE, which shows that the count and the walk
    // agree.
    const auto all = testbed::NextFormats(client, formats, *count.count);
    EXPECT_EQ(all.status, 0u);
    EXPECT_EQ(all.fetched, count.count);
    ASSERT_TRUE(all.formats.has_value());
    EXPECT_EQ(testbed::NextFormats(client, formats, 1).status, kSFalse) << "walked to its end";
    GiveBack(formats);
    EXPECT_EQ(Service::LiveObjects(ObjectKind::FormatEnumerator), 0);
  }
}

// Cancel with no transfer running: whatever WIA answers, with no bytes.
TEST_F(TransferSession, CancelAnswersWiasCodeWithNoBytes) {
  const std::uint32_t transfer = Transfer();
  const struct {
    std::uint32_t wia;  // 0: not injected
  } cases[] = {{0}, {kSFalse}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wia);
    // A code of 0 leaves the service to answer for itself, and the same 0 is then the expected
    // status. S_FALSE shows that a success code other than S_OK is passed on unchanged and not
    // logged as a failure.
    if (c.wia) Service::FailMethod("IWiaTransfer::Cancel", static_cast<HRESULT>(c.wia), 1);
    const long calls = Service::Calls("IWiaTransfer::Cancel");
    TakeLog();
    const auto answer = transfers::Cancel(client, transfer);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, c.wia);
    EXPECT_TRUE(answer.data.empty());
    EXPECT_EQ(Service::Calls("IWiaTransfer::Cancel"), calls + 1);
    EXPECT_TRUE(Failures(TakeLog()).empty()) << "no failure";
  }
}

// Every call receives both ids and uses the one its interface needs, so a single loop can cover
// WIA 1 and WIA 2 methods alike.
struct FailingCall {
  const char* wiaMethod;
  const char* line;
  std::function<testbed::CallAnswer(testbed::WiaClient&, std::uint32_t dataTransfer, std::uint32_t transfer)> call;
};
const FailingCall kFailingCalls[] = {
    {kFormatCalls[0].wiaMethod, kFormatCalls[0].line,
     [](auto& c, std::uint32_t d, std::uint32_t) { return transfers::IdtEnumFormatInfo(c, d); }},
    {kFormatCalls[1].wiaMethod, kFormatCalls[1].line,
     [](auto& c, std::uint32_t, std::uint32_t t) { return transfers::EnumFormatInfo(c, t); }},
    {"IWiaTransfer::Cancel",
     "DEVICES-TORVE-WIA: Failed to cancel an ongoing transfer operation from a WIA device to the computer, error is: "
     "Access is denied.. WIA scanning application might behave unexpectedly.",
     [](auto& c, std::uint32_t, std::uint32_t t) { return transfers::Cancel(c, t); }},
};

TEST_F(TransferSession, WiaFailureIsAnsweredExactlyWithNoBytesAndItsLine) {
  const std::uint32_t dataTransfer = DataTransfer();
  const std::uint32_t transfer = Transfer();
  for (const auto& c : kFailingCalls) {
    SCOPED_TRACE(c.wiaMethod);
    TakeLog();
    // The total over all kinds is taken before the call, so an object of whatever kind left behind
    // by the failed call would show as a difference.
    const long objects = Service::LiveObjects();
    Service::FailMethod(c.wiaMethod, E_ACCESSDENIED, 1);
    const auto answer = c.call(client, dataTransfer, transfer);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, kEAccessDenied);
    EXPECT_TRUE(answer.data.empty());
    EXPECT_EQ(Service::LiveObjects(), objects) << "nothing handed out";
    // The message is compared only where traces can be observed; the status, the empty data and
    // the object count are checked in either case. The size is asserted before log[0] is read.
    if (testsupport::kCanObserveTraces) {
      const auto log = Failures(TakeLog());
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].message, c.line);
    }
  }
}

TEST_F(TransferSession, CallOnAnObjectOfAnotherKindAnswersTheUnmarshallingsFailureAndCallsNothing) {
  const std::uint32_t devices = Devices();
  for (const auto& c : kFailingCalls) {
    SCOPED_TRACE(c.wiaMethod);
    TakeLog();
    const long calls = Service::Calls(c.wiaMethod);
    // The same id goes in for both parameters, so whichever one the row's lambda uses, it names an
    // object without the required interface. The unchanged call count shows that the refusal comes
    // before WIA is reached.
    const auto answer = c.call(client, devices, devices);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, kENoInterface);
    EXPECT_TRUE(answer.data.empty());
    EXPECT_EQ(Service::Calls(c.wiaMethod), calls);
    EXPECT_TRUE(Failures(TakeLog()).empty());
  }
}

}  // namespace
}  // namespace executortest
