// The handlers of the item and format enumerators, called as the executor
// calls them on enumerators of the testbed's service registered in the
// driver's own object table (no host can reach these enumerators yet
// through the channel): counted, walked, rewound, asked for another
// interface, and the format walk's celt bounded by what one reply carries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "protocol/WIAProtocol.h"
#include "remoting/COMMethodTable.h"
#include "remoting/COMObjectTable.h"
#include "remoting/ParamList.h"
#include "support/TraceCapture.h"
#include "wia/WiaTestSupport.h"

namespace executortest {
namespace {

using namespace wiatest;
using dromel::COMMethodResult;
using dromel::in_param;
using dromel::rCOMMethods;
using Bytes = std::vector<std::uint8_t>;

// Fixture that plays the executor without a channel: it puts an object in the driver's table,
// looks up the handler by method and calls it with a packed list. Replies are therefore seen as
// raw bytes, and the ids handed out belong to the test until TearDown sweeps them.
class EnumeratorHandlersDirect : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Taking an id uses it up, so whatever the test registers later has a higher number and falls
    // inside the sweep.
    firstId_ = dromel::NextCOMObjectId();
  }
  void TearDown() override {
    // Every id the test's calls registered, given back as the host would
    // (taking an id to find the end uses one up, harmlessly).
    const LONG end = dromel::NextCOMObjectId();
    // The range also covers ids never registered, such as the first, and ids a test already
    // released, so releasing an unknown id has to be harmless. It runs before the service is taken
    // down because the registrations still hold its objects.
    for (LONG id = firstId_; id < end; ++id) dromel::ReleaseCOMObject(id);
    ServiceTest::TearDown();
  }

  // The interface id is given separately from the pointer's type, because the table rows below
  // hold their enumerators as plain IUnknown. The stream goes to the object table and is not
  // released here.
  template <class I>
  static LONG Register(const IID& iid, I* object) {
    IStream* stream = nullptr;
    EXPECT_EQ(dromel::MarshalInterfaceToStream(iid, &stream, object), S_OK);
    return dromel::RegisterCOMObject(stream);
  }

  // Looks up the method, then the object, and answers E_NOTIMPL or E_HANDLE itself when either is
  // missing. The packed list starts with the method and the id, ahead of the inputs, and stays
  // alive in a local until the handler has returned.
  template <class... P>
  static COMMethodResult Dispatch(rCOMMethods method, LONG id, const P&... inputs) {
    dromel::COMMethodHandler handler;
    if (!dromel::FindCOMMethod(method, handler)) return {E_NOTIMPL, {}};
    dromel::StreamRef stream;
    if (!dromel::FindCOMObject(id, stream)) return {E_HANDLE, {}};
    auto packed = dromel::PackParams(in_param<rCOMMethods>(method), in_param<int>(static_cast<int>(id)), inputs...);
    return handler(stream.get(), packed.list, 0);
  }
  static COMMethodResult Next(rCOMMethods method, LONG id, unsigned long celt) {
    return Dispatch(method, id, in_param<unsigned long>(celt));
  }

  // [code, fetched, id]: the id.
  static LONG IdOf(const COMMethodResult& r) {
    // Two bytes of method, five of count and one type byte put the id at offset 8 of 12. A reply
    // of another size gives -1, so a refused call is not mistaken for an id.
    std::int32_t id = -1;
    if (r.reply.size() == 12) std::memcpy(&id, r.reply.data() + 8, 4);
    return id;
  }

 private:
  LONG firstId_ = 0;
};

// Takes unsigned values so that method numbers can stand among the literals without a narrowing
// error; each must fit in one byte.
Bytes Hex(std::initializer_list<unsigned> bytes) { return Bytes(bytes.begin(), bytes.end()); }
// Lowest byte first, as the wire has it: 0x00000102 is appended as 02 01 00 00.
Bytes WithU32(Bytes b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

// The feeder scanner (device 1): a root with two children.
struct ItemEnumeration {
  const char* name;
  std::function<HRESULT(IUnknown**)> make;  // the children's enumerator
  const IID& iid;
  const char* wiaNext;
  ObjectKind element;
  rCOMMethods getCount, next, queryInterface;
  // Empty for IEnumWiaItem2, whose Reset is among the methods that only answer E_FAIL, so the
  // rewind part is left out for it.
  std::optional<rCOMMethods> reset;
};
// The root is released when each lambda returns, so the enumerator has to live on without the
// caller's reference to its parent.
const ItemEnumeration kItemEnumerations[] = {
    {"IEnumWiaItem",
     [](IUnknown** out) {
       Ref<IWiaItem> root;
       if (const HRESULT hr = CreateRoot(1, root.put()); FAILED(hr)) return hr;
       return root->EnumChildItems(reinterpret_cast<IEnumWiaItem**>(out));
     },
     IID_IEnumWiaItem, "IEnumWiaItem::Next", ObjectKind::Item, rCOMMethods::QorEnumWiaItem_GetCount,
     rCOMMethods::QorEnumWiaItem_Next, rCOMMethods::QorEnumWiaItem_QueryInterface, rCOMMethods::QorEnumWiaItem_Reset},
    {"IEnumWiaItem2",
     [](IUnknown** out) {
       Ref<IWiaItem2> root;
       if (const HRESULT hr = CreateRoot2(1, root.put()); FAILED(hr)) return hr;
       return root->EnumChildItems(nullptr, reinterpret_cast<IEnumWiaItem2**>(out));
     },
     IID_IEnumWiaItem2, "IEnumWiaItem2::Next", ObjectKind::Item2, rCOMMethods::QorEnumWiaItem2_GetCount,
     rCOMMethods::QorEnumWiaItem2_Next, rCOMMethods::QorEnumWiaItem2_QueryInterface, std::nullopt},
};

TEST_F(EnumeratorHandlersDirect, ItemEnumerationsAreCountedWalkedOneItemACallAndRewound) {
  for (const auto& e : kItemEnumerations) {
    SCOPED_TRACE(e.name);
    Ref<IUnknown> children;
    ASSERT_EQ(e.make(children.put()), S_OK);
    const LONG id = Register(e.iid, children.get());
    const auto code = [](rCOMMethods m) { return static_cast<unsigned>(m); };

    const auto count = Dispatch(e.getCount, id);
    EXPECT_EQ(count.hr, S_OK);
    // The type byte 0x03 is followed by the four bytes of the count, 2 for the two children.
    EXPECT_EQ(count.reply, Hex({0x08, code(e.getCount), 0x03, 0x02, 0, 0, 0}));

    // celt above 1 asks WIA for one.
    const long items = Service::LiveObjects(e.element);
    const auto first = Next(e.next, id, 5);
    EXPECT_EQ(first.hr, S_OK);
    // Five were asked for but WIA was asked for one, since the reply has room for a single id.
    EXPECT_EQ(Service::LastCall(e.wiaNext)->count, 1u);
    const LONG firstItem = IdOf(first);
    EXPECT_EQ(first.reply, WithU32(Hex({0x08, code(e.next), 0x03, 0x01, 0, 0, 0, 0x00}), firstItem));
    const auto second = Next(e.next, id, 1);
    EXPECT_EQ(second.hr, S_OK);
    EXPECT_NE(IdOf(second), firstItem);
    // The handler must let go of its own reference once the item is registered; otherwise the
    // releases below would not bring the count back to where it began.
    EXPECT_EQ(Service::LiveObjects(e.element), items + 2) << "each item held by its registration alone";
    const std::size_t before = dromel::COMObjectCount();
    const auto end = Next(e.next, id, 1);
    EXPECT_EQ(end.hr, S_FALSE);
    // The end keeps the full 12 bytes, with the fetched count and the id both zero.
    EXPECT_EQ(end.reply, Hex({0x08, code(e.next), 0x03, 0, 0, 0, 0, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(dromel::COMObjectCount(), before) << "nothing registered at the end";
    dromel::ReleaseCOMObject(firstItem);
    dromel::ReleaseCOMObject(IdOf(second));
    EXPECT_EQ(Service::LiveObjects(e.element), items);

    if (e.reset) {
      const auto reset = Dispatch(*e.reset, id);
      EXPECT_EQ(reset.hr, S_OK);
      EXPECT_EQ(reset.reply, Hex({0x08, code(*e.reset)}));
      // The walk had reached its end, so without the rewind this would answer S_FALSE. The item it
      // registers is left to TearDown.
      EXPECT_EQ(Next(e.next, id, 1).hr, S_OK) << "rewound";
    }
  }
}

// An id can fail in two places: the object may not unmarshal as the enumerator, or it may refuse
// the interface asked for. Both must look the same to the host and register nothing.
TEST_F(EnumeratorHandlersDirect, ItemEnumerationQueryInterfaceHandsOutANewIdOrAnswersTheRefusal) {
  Ref<IWiaItem> root;
  ASSERT_EQ(CreateRoot(0, root.put()), S_OK);
  // A root item, which is no enumerator of either version and so serves as the wrong object for
  // both rows.
  const LONG rootId = Register(IID_IWiaItem, root.get());
  for (const auto& e : kItemEnumerations) {
    SCOPED_TRACE(e.name);
    Ref<IUnknown> children;
    ASSERT_EQ(e.make(children.put()), S_OK);
    const LONG id = Register(e.iid, children.get());
    const GUID clsid = CLSID_WiaDevMgr;
    const auto own = Dispatch(e.queryInterface, id, in_param<_GUID>(clsid), in_param<_GUID>(e.iid));
    EXPECT_EQ(own.hr, S_OK);
    ASSERT_EQ(own.reply.size(), 7u) << "[code, id]";
    LONG again = 0;
    // The id follows the two bytes of the method and its own type byte, hence offset 3.
    std::memcpy(&again, own.reply.data() + 3, 4);
    EXPECT_NE(again, id);
    EXPECT_EQ(Dispatch(e.getCount, again).hr, S_OK) << "the new id unmarshals as the enumerator";
    // Refused, and an object without the enumerator: answered alike.
    for (const LONG target : {id, rootId}) {
      const std::size_t objects = dromel::COMObjectCount();
      const auto refused = Dispatch(e.queryInterface, target, in_param<_GUID>(clsid), in_param<_GUID>(IID_IWiaDevMgr));
      EXPECT_EQ(refused.hr, E_NOINTERFACE);
      EXPECT_TRUE(refused.reply.empty());
      EXPECT_EQ(dromel::COMObjectCount(), objects);
    }
  }
}

// ---- Formats ----

class FormatHandlers : public EnumeratorHandlersDirect {
 protected:
  void SetUp() override {
    EnumeratorHandlersDirect::SetUp();
    // An ASSERT in the base SetUp only leaves that function, so its failure has to be checked here
    // before the service is used.
    if (HasFatalFailure()) return;
    Ref<IWiaItem> root;
    ASSERT_EQ(CreateRoot(0, root.put()), S_OK);
    Ref<IEnumWiaItem> children;
    ASSERT_EQ(root->EnumChildItems(children.put()), S_OK);
    Ref<IWiaItem> flatbed;
    ULONG fetched = 0;
    ASSERT_EQ(children->Next(1, flatbed.put(), &fetched), S_OK);
    Ref<IWiaDataTransfer> transfer;
    ASSERT_EQ(flatbed->QueryInterface(IID_IWiaDataTransfer, transfer.put_void()), S_OK);
    Ref<IEnumWIA_FORMAT_INFO> formats;
    ASSERT_EQ(transfer->idtEnumWIA_FORMAT_INFO(formats.put()), S_OK);
    // The references taken on the way are dropped when SetUp returns, so from here on the
    // registration keeps the enumerator alive.
    id = Register(IID_IEnumWIA_FORMAT_INFO, formats.get());
  }

  // [89, fetched, array of n records]
  static Bytes Reply(std::uint32_t fetched, const std::vector<WIA_FORMAT_INFO>& records) {
    Bytes b = WithU32(Hex({0x08, 0x59, 0x03}), fetched);
    b.push_back(0x12);  // array of WIA_FORMAT_INFO
    // The number of records is written apart from the fetched count, as the two differ when fewer
    // formats are left than were asked for.
    b = WithU32(std::move(b), static_cast<std::uint32_t>(records.size()));
    for (const auto& r : records) {
      // The GUID is copied as it lies in memory, 16 bytes, and the four of lTymed make 20 for each
      // record.
      const auto* g = reinterpret_cast<const std::uint8_t*>(&r.guidFormatID);
      b.insert(b.end(), g, g + 16);
      b = WithU32(std::move(b), static_cast<std::uint32_t>(r.lTymed));
    }
    return b;
  }

  // One registered enumerator for the whole test, so the position in the walk carries over from
  // call to call.
  LONG id = 0;
};

TEST_F(FormatHandlers, FormatsAreCountedWalkedWithZeroFilledRecordsAndRewoundWithoutBytes) {
  const auto count = Dispatch(rCOMMethods::QorEnumWIA_FORMAT_INFO_GetCount, id);
  EXPECT_EQ(count.hr, S_OK);
  EXPECT_EQ(count.reply, Hex({0x08, 0x58, 0x03, 0x03, 0, 0, 0}));

  const WIA_FORMAT_INFO bmpFile{WiaImgFmt_BMP, TYMED_FILE};
  const WIA_FORMAT_INFO memoryBmp{WiaImgFmt_MEMORYBMP, TYMED_CALLBACK};
  const WIA_FORMAT_INFO bmpBands{WiaImgFmt_BMP, TYMED_CALLBACK};
  const auto two = Next(rCOMMethods::QorEnumWIA_FORMAT_INFO_Next, id, 2);
  EXPECT_EQ(two.hr, S_OK);
  EXPECT_EQ(two.reply, Reply(2, {bmpFile, memoryBmp}));
  // One left, four asked for: the last three records all zero.
  const auto four = Next(rCOMMethods::QorEnumWIA_FORMAT_INFO_Next, id, 4);
  EXPECT_EQ(four.hr, S_FALSE);
  // The array has as many records as were asked for, 4, while the fetched count says 1. A reader
  // has to go by that count, because the zero records are only filling.
  EXPECT_EQ(four.reply, Reply(1, {bmpBands, {}, {}, {}}));
  const auto none = Next(rCOMMethods::QorEnumWIA_FORMAT_INFO_Next, id, 0);
  // Asking for nothing may answer S_OK or S_FALSE; only the empty array in the reply is fixed.
  EXPECT_TRUE(SUCCEEDED(none.hr));
  EXPECT_EQ(none.reply, Reply(0, {}));

  const auto reset = Dispatch(rCOMMethods::QorEnumWIA_FORMAT_INFO_Reset, id);
  EXPECT_EQ(reset.hr, S_OK);
  EXPECT_TRUE(reset.reply.empty()) << "not even the method's number";
  EXPECT_EQ(Next(rCOMMethods::QorEnumWIA_FORMAT_INFO_Next, id, 1).reply, Reply(1, {bmpFile})) << "rewound";
}

// The host's celt sizes the buffer and the reply: no more records than one
// exchange carries back.
TEST_F(FormatHandlers, CeltBeyondWhatOneReplyCarriesIsRefusedWithoutAWiaCall) {
  // What surrounds the records: 2 bytes of method, 5 of fetched count, and 5 for the array's type
  // byte and length.
  constexpr std::size_t kFrame = 2 + 5 + 5;
  // The division rounds down, so the records and the frame fit together. If the limit were 1000
  // bytes, 988 / 20 would give 49 records and a reply of 992, while 50 would need 1012.
  const unsigned long bound = (dromel::kMaxExchangeBytes - kFrame) / 20;
  const long calls = Service::Calls("IEnumWIA_FORMAT_INFO::Next");
  // The smallest count that is too large and the largest 32 bits can hold; the second would ask
  // for an enormous buffer if the check came after the allocation.
  for (const unsigned long celt : {bound + 1, 0xFFFFFFFFul}) {
    const auto refused = Next(rCOMMethods::QorEnumWIA_FORMAT_INFO_Next, id, celt);
    EXPECT_EQ(refused.hr, E_INVALIDARG) << celt;
    EXPECT_TRUE(refused.reply.empty());
  }
  EXPECT_EQ(Service::Calls("IEnumWIA_FORMAT_INFO::Next"), calls) << "no WIA call";
  // The refused calls must not have moved the walk, which is why the three formats are still there
  // to be fetched.
  const auto largest = Next(rCOMMethods::QorEnumWIA_FORMAT_INFO_Next, id, bound);
  EXPECT_EQ(largest.hr, S_FALSE);
  EXPECT_LE(largest.reply.size(), dromel::kMaxExchangeBytes);
  EXPECT_EQ(largest.reply.size(), kFrame + 20 * std::size_t{bound});
  // The whole of it as the small replies are written: the three formats,
  // then every record WIA left zero.
  std::vector<WIA_FORMAT_INFO> records(bound);
  // The vector starts with every record zero, and only the three the service has are filled in, in
  // the order it hands them out.
  records[0] = {WiaImgFmt_BMP, TYMED_FILE};
  records[1] = {WiaImgFmt_MEMORYBMP, TYMED_CALLBACK};
  records[2] = {WiaImgFmt_BMP, TYMED_CALLBACK};
  // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both buffers in full on a
  // mismatch.
  EXPECT_TRUE(largest.reply == Reply(3, records)) << "the largest reply differs from its records' bytes";
}

#if !defined(_WIN32)
TEST_F(FormatHandlers, ResetFailureIsLoggedUnderTheWiaTag) {
  testsupport::EnableAlwaysOnLog();
  // Drops lines logged before the call, since exactly one is expected afterwards.
  testsupport::TakeLogLines();
  Service::FailMethod("IEnumWIA_FORMAT_INFO::Reset", E_ACCESSDENIED, 1);
  const auto failed = Dispatch(rCOMMethods::QorEnumWIA_FORMAT_INFO_Reset, id);
  EXPECT_EQ(failed.hr, E_ACCESSDENIED);
  EXPECT_TRUE(failed.reply.empty());
  const auto log = testsupport::TakeLogLines();
  // Switched off before the ASSERT, so that a fatal failure does not leave the log enabled for
  // later tests.
  testsupport::DisableAlwaysOnLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].message,
            "DEVICES-WIA: Failed to reset the enumeration of available WIA supported formats, error is: Access is "
            "denied.. WIA scanning application might behave unexpectedly.");
}
#endif

}  // namespace
}  // namespace executortest
