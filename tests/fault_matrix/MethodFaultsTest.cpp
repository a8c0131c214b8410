// Every WIA method the driver carries out, failing once in the service: the
// host gets WIA's answer with no bytes, nothing is registered or kept, and
// the same call on the same session then works. The rows are the driver's
// own carried-out entries, so a method added to the table without a way to
// reach it here fails the test.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "handlers/HandlerGroups.h"
#include "support/TransferSession.h"

namespace executortest {
namespace {

namespace items = testbed::items;
namespace transfers = testbed::transfers;
using dromel::rCOMMethods;
using testbed::CallAnswer;
using testbed::WiaClient;

// What a call answered and the ids it handed out (the caller's to give back).
struct Outcome {
  // A typed answer is cut down to its CallAnswer part here, so an id it carried survives only in
  // ids.
  CallAnswer answer;
  std::vector<std::uint32_t> ids;
};
// Serves every answer type with an optional objectId. The id is taken whenever it is present,
// whatever the status, so an id handed out by a failed call shows up in the test's check that ids
// is empty.
template <typename Answer>
Outcome WithObject(const Answer& a) {
  Outcome o{a, {}};
  if (a.objectId) o.ids.push_back(*a.objectId);
  return o;
}
// An enumerator's Next hands out an id only when it fetched one.
Outcome WithObject(const testbed::NextAnswer& a) {
  Outcome o{a, {}};
  // A missing count reads as zero. An answer with objectId 7 and fetched 0 gives no ids, so the
  // test does not try to destroy 7. Overload resolution prefers this function to the template for
  // a NextAnswer.
  if (a.objectId && a.fetched.value_or(0) > 0) o.ids.push_back(*a.objectId);
  return o;
}
// For calls whose answer carries no object id: there is nothing to give back, and the status and
// bytes are still checked.
Outcome Plain(const CallAnswer& a) { return {a, {}}; }

// The objects a row's call is made on: one of every kind a session reaches.
enum class On {
  // The suffix follows the WIA version of the manager an object comes from: Root1 is created by
  // Manager1 and Root2 by Manager2. Items and Child1 descend from Root1, Items2 and Child2 from
  // Root2.
  Manager1,
  Manager2,
  DeviceInfos,
  Root1,
  Root2,
  Items,
  Items2,
  Child1,
  Child2,
  DataTransfer,
  BandedDataTransfer,
  Transfer,
  Formats,
  PropertyNames,
};

// An interface no object of the service offers.
constexpr GUID kNoSuchInterface = {0x5eb2b1c3, 0x0d1e, 0x4a51, {0x9f, 0x7c, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

// QueryInterface has no fault point in WIA: its row asks for an interface
// the object lacks, which fails the same course of the handler.
using Call = std::function<Outcome(WiaClient&, std::uint32_t)>;
// Both arguments are captured by value because the returned function is stored in the static table
// and called long after they are gone.
Call QueryInterfaceOf(std::uint8_t method, const GUID& iid) {
  return [method, iid](WiaClient& c, std::uint32_t id) {
    return WithObject(testbed::QueryInterface(c, id, method, GUID{}, iid));
  };
}

// One method's way to be reached. The call is made twice, first with the fault set and then
// without it; when refusedQuery is given, that takes the place of the first call and no fault is
// set.
struct Row {
  On on;
  Call call;
  // Asked for an interface the object lacks instead of injecting a fault.
  Call refusedQuery = {};
};

// The table is built on the first call and shared afterwards. It is keyed by method, so the test
// can look up each handler entry and can tell from the size whether a row was left unused.
const std::map<rCOMMethods, Row>& Rows() {
  namespace m = testbed::methods;
  namespace im = items::methods;
  namespace tm = transfers::methods;
  using R = rCOMMethods;
  // Makes both halves of a QueryInterface row. IUnknown is offered by every COM object, so the
  // working half succeeds on whichever object the row names. Manager1 only fills the field: each
  // use passes through withOn, which sets the real object.
  const auto query = [](std::uint8_t method) {
    return Row{On::Manager1, QueryInterfaceOf(method, IID_IUnknown), QueryInterfaceOf(method, kNoSuchInterface)};
  };
  const auto withOn = [](Row row, On on) {
    row.on = on;
    return row;
  };
  // The array lives only until this first call returns, while the lambdas stay in the static
  // table. They therefore capture it by copy; a reference would dangle by the time a row runs.
  const std::uint32_t xres[] = {WIA_IPS_XRES};
  static const std::map<rCOMMethods, Row> rows = {
      {R::QorWiaDevMgr_CreateDevice,
       {On::Manager1,
        [](WiaClient& c, std::uint32_t id) {
          return WithObject(c.CreateDevice({id, testbed::WiaVersion::Wia1}, kFirstDevice));
        }}},
      {R::QorWiaDevMgr_EnumDeviceInfo,
       {On::Manager1,
        [](WiaClient& c, std::uint32_t id) {
          return WithObject(c.EnumDeviceInfo({id, testbed::WiaVersion::Wia1}));
        }}},
      {R::QorWiaDevMgr_SelectDeviceDlg,
       {On::Manager1,
        [](WiaClient& c, std::uint32_t id) {
          return WithObject(c.SelectDeviceDlg({id, testbed::WiaVersion::Wia1}, 0, 0));
        }}},
      {R::QorWiaDevMgr2_CreateDevice,
       {On::Manager2,
        [](WiaClient& c, std::uint32_t id) {
          return WithObject(c.CreateDevice({id, testbed::WiaVersion::Wia2}, kFirstDevice));
        }}},
      {R::QorWiaDevMgr2_EnumDeviceInfo,
       {On::Manager2,
        [](WiaClient& c, std::uint32_t id) {
          return WithObject(c.EnumDeviceInfo({id, testbed::WiaVersion::Wia2}));
        }}},
      {R::QorWiaDevMgr2_SelectDeviceDlg,
       {On::Manager2,
        [](WiaClient& c, std::uint32_t id) {
          return WithObject(c.SelectDeviceDlg({id, testbed::WiaVersion::Wia2}, 0, 0));
        }}},
      {R::QorEnumWIA_DEV_INFO_GetCount,
       {On::DeviceInfos,
        [](WiaClient& c, std::uint32_t id) { return Plain(testbed::EnumeratorGetCount(c, id, m::kDevInfoGetCount)); }}},
      {R::QorEnumWIA_DEV_INFO_Next,
       {On::DeviceInfos,
        [](WiaClient& c, std::uint32_t id) { return WithObject(testbed::EnumeratorNext(c, id, m::kDevInfoNext)); }}},
      {R::QorEnumWIA_DEV_INFO_Reset,
       {On::DeviceInfos,
        [](WiaClient& c, std::uint32_t id) { return Plain(testbed::EnumeratorReset(c, id, m::kDevInfoReset)); }}},
      {R::QorWiaPropertyStorage_Enum,
       {On::Child1, [](WiaClient& c, std::uint32_t id) { return WithObject(testbed::EnumProperties(c, id)); }}},
      {R::QorWiaPropertyStorage_GetPropertyAttributes,
       {On::Child1,
        [xres](WiaClient& c, std::uint32_t id) { return Plain(testbed::GetPropertyAttributes(c, id, xres)); }}},
      {R::QorWiaPropertyStorage_QueryInterface, withOn(query(m::kStorageQueryInterface), On::Child1)},
      {R::QorWiaPropertyStorage_ReadMultiple,
       {On::Child1, [xres](WiaClient& c, std::uint32_t id) { return Plain(testbed::ReadMultiple(c, id, xres)); }}},
      {R::QorWiaPropertyStorage_WriteMultiple,
       {On::Child1,
        [xres](WiaClient& c, std::uint32_t id) {
          // The values pair up with the property ids by position, so this array must stay as long
          // as xres. The working call really changes Child1, which later rows share; they check
          // only the status and not the resolution.
          const testbed::WireValue value[] = {testbed::WireValue::I4(75)};
          return Plain(testbed::WriteMultiple(c, id, xres, value));
        }}},
      {R::QorWiaItem_DeviceDlg,
       {On::Root1,
        [](WiaClient& c, std::uint32_t id) {
          // One dialog can hand out several items. All their ids are collected, since a single one
          // not given back would leave the object count above the baseline.
          const auto a = items::DeviceDlg(c, id, 0, 0);
          return Outcome{a, a.ItemIds()};
        }}},
      {R::QorWiaItem_EnumChildItems,
       {On::Root1, [](WiaClient& c, std::uint32_t id) { return WithObject(items::EnumChildItems(c, id)); }}},
      {R::QorWiaItem_GetItemType,
       {On::Child1, [](WiaClient& c, std::uint32_t id) { return Plain(items::GetItemType(c, id)); }}},
      {R::QorWiaItem_GetRootItem,
       {On::Child1, [](WiaClient& c, std::uint32_t id) { return WithObject(items::GetRootItem(c, id)); }}},
      {R::QorWiaItem_QueryInterface, withOn(query(im::kItemQueryInterface), On::Child1)},
      {R::QorWiaItem2_EnumChildItems,
       {On::Root2, [](WiaClient& c, std::uint32_t id) { return WithObject(items::EnumChildItems2(c, id)); }}},
      {R::QorWiaItem2_GetItemCategory,
       {On::Child2, [](WiaClient& c, std::uint32_t id) { return Plain(items::GetItemCategory2(c, id)); }}},
      {R::QorWiaItem2_GetItemType,
       {On::Child2, [](WiaClient& c, std::uint32_t id) { return Plain(items::GetItemType2(c, id)); }}},
      {R::QorWiaItem2_QueryInterface, withOn(query(im::kItem2QueryInterface), On::Child2)},
      {R::QorWiaDataTransfer_idtEnumWIA_FORMAT_INFO,
       {On::DataTransfer,
        [](WiaClient& c, std::uint32_t id) { return WithObject(transfers::IdtEnumFormatInfo(c, id)); }}},
      {R::QorWiaDataTransfer_idtGetBandedData,
       {On::BandedDataTransfer,
        [](WiaClient& c, std::uint32_t id) { return Plain(transfers::IdtGetBandedData(c, id, kCallbackId)); }}},
      {R::QorWiaDataTransfer_idtGetData,
       {On::DataTransfer,
        [](WiaClient& c, std::uint32_t id) { return Plain(transfers::IdtGetData(c, id, kCallbackId)); }}},
      {R::QorWiaTransfer_Cancel,
       {On::Transfer, [](WiaClient& c, std::uint32_t id) { return Plain(transfers::Cancel(c, id)); }}},
      {R::QorWiaTransfer_Download,
       {On::Transfer, [](WiaClient& c, std::uint32_t id) { return Plain(transfers::Download(c, id, kCallbackId)); }}},
      {R::QorWiaTransfer_EnumWIA_FORMAT_INFO,
       {On::Transfer, [](WiaClient& c, std::uint32_t id) { return WithObject(transfers::EnumFormatInfo(c, id)); }}},
      {R::QorEnumWiaItem2_GetCount,
       {On::Items2, [](WiaClient& c,
                       std::uint32_t id) { return Plain(testbed::EnumeratorGetCount(c, id, m::kItem2EnumGetCount)); }}},
      {R::QorEnumWiaItem2_Next,
       {On::Items2,
        [](WiaClient& c, std::uint32_t id) { return WithObject(testbed::EnumeratorNext(c, id, m::kItem2EnumNext)); }}},
      {R::QorEnumWiaItem2_QueryInterface, withOn(query(m::kItem2EnumQueryInterface), On::Items2)},
      {R::QorEnumWIA_FORMAT_INFO_GetCount,
       {On::Formats,
        [](WiaClient& c, std::uint32_t id) { return Plain(testbed::EnumeratorGetCount(c, id, m::kFormatsGetCount)); }}},
      {R::QorEnumWIA_FORMAT_INFO_Next,
       {On::Formats, [](WiaClient& c, std::uint32_t id) { return Plain(testbed::NextFormats(c, id, 1)); }}},
      {R::QorEnumWIA_FORMAT_INFO_Reset,
       {On::Formats,
        [](WiaClient& c, std::uint32_t id) { return Plain(testbed::EnumeratorReset(c, id, m::kFormatsReset)); }}},
      {R::QorEnumSTATPROPSTG_Next,
       {On::PropertyNames, [](WiaClient& c, std::uint32_t id) { return Plain(testbed::NextPropertyName(c, id)); }}},
      {R::QorEnumSTATPROPSTG_QueryInterface, withOn(query(m::kPropertyNamesQueryInterface), On::PropertyNames)},
      {R::QorEnumWiaItem_Reset,
       {On::Items,
        [](WiaClient& c, std::uint32_t id) { return Plain(testbed::EnumeratorReset(c, id, m::kItemEnumReset)); }}},
      {R::QorEnumWiaItem_QueryInterface, withOn(query(m::kItemEnumQueryInterface), On::Items)},
      {R::QorEnumWiaItem_Next,
       {On::Items,
        [](WiaClient& c, std::uint32_t id) { return WithObject(testbed::EnumeratorNext(c, id, m::kItemEnumNext)); }}},
      {R::QorEnumWiaItem_GetCount,
       {On::Items, [](WiaClient& c,
                      std::uint32_t id) { return Plain(testbed::EnumeratorGetCount(c, id, m::kItemEnumGetCount)); }}},
  };
  return rows;
}

// "QorWiaItem2::GetItemType" is carried out by "IWiaItem2::GetItemType".
// Appended rather than "I" + ..., which GCC's optimised build warns about.
std::string WiaMethodOf(const char* logName) {
  // The offset drops the leading "Qor", so a log name must have at least three characters. The
  // result is the key for both the call counter and the fault, and has to match the service's
  // spelling exactly.
  std::string name(1, 'I');
  name.append(logName + 3);
  return name;
}

// The objects are made once and shared by all rows, so a row must leave its object usable for the
// rows after it.
class MethodFaults : public TransferSession {
 protected:
  // One object of every kind, small images on both transfer items.
  std::map<On, std::uint32_t> Objects() {
    // Parents are made before what is reached through them: managers, then roots, then child
    // enumerators, then children.
    std::map<On, std::uint32_t> o;
    const auto manager1 = Manager(testbed::WiaVersion::Wia1);
    const auto manager2 = Manager(testbed::WiaVersion::Wia2);
    o[On::Manager1] = manager1.id;
    o[On::Manager2] = manager2.id;
    o[On::DeviceInfos] = Devices();
    // A failed create stores an id that was never handed out, so the calls that build on it fail
    // as ordinary answers and setup runs to its end.
    o[On::Root1] = client.CreateDevice(manager1, kFirstDevice).objectId.value_or(kNeverHandedOut);
    o[On::Root2] = client.CreateDevice(manager2, kFirstDevice).objectId.value_or(kNeverHandedOut);
    o[On::Items] = Keep(items::EnumChildItems(client, o[On::Root1]).objectId);
    // This Next moves the same enumerator the Items rows use. Unless a Reset has run before, the
    // Next row starts behind the first child.
    o[On::Child1] = Keep(testbed::EnumeratorNext(client, o[On::Items], methods::kItemEnumNext).objectId);
    o[On::Items2] = Keep(items::EnumChildItems2(client, o[On::Root2]).objectId);
    o[On::Child2] = Keep(testbed::EnumeratorNext(client, o[On::Items2], methods::kItem2EnumNext).objectId);
    const Target data = DataTransferItem();
    const Target transfer = TransferItem();
    SetSmall(data);
    SetSmall(transfer);
    // A third item, because the banded transfer needs TYMED_CALLBACK. Setting that on the first
    // item would also change the medium for the idtGetData row.
    const Target banded = DataTransferItem();
    SetSmall(banded);
    Set(banded, {{WIA_IPA_TYMED, TYMED_CALLBACK}});
    o[On::BandedDataTransfer] = banded.transfer;
    o[On::DataTransfer] = data.transfer;
    o[On::Transfer] = transfer.transfer;
    o[On::Formats] = Keep(transfers::IdtEnumFormatInfo(client, data.transfer).objectId);
    o[On::PropertyNames] = Keep(testbed::EnumProperties(client, o[On::Child1]).objectId);
    return o;
  }

  // EXPECT rather than ASSERT, so one id that cannot be destroyed does not keep the rest from
  // being given back.
  void GiveBackAll(const std::vector<std::uint32_t>& ids) {
    for (const std::uint32_t id : ids) EXPECT_EQ(client.Destroy(id).status, 0u) << id;
  }
};

// The rows run in the order of the driver's handler table, not of Rows(), so no row may count on
// another having run first.
TEST_F(MethodFaults, EveryCarriedOutMethodFailingInWiaIsAnsweredReleasedAndThenWorks) {
  const auto objects = Objects();
  // Setup problems recorded without stopping end the test here, before they could show up as
  // misleading failures in many rows.
  ASSERT_FALSE(HasFailure());
  // Taken after the shared objects exist, so they are part of the count and every row has to come
  // back to exactly this number.
  const long baseline = Service::LiveObjects();
  std::size_t rows = 0;
  for (const auto group : dromel::HandlerGroups())
    for (const dromel::HandlerEntry& entry : group) {
      if (entry.kind != dromel::HandlerEntry::kCarriedOut) continue;
      SCOPED_TRACE(entry.logName);
      const auto found = Rows().find(entry.method);
      if (found == Rows().end()) {
        // The loop goes on after this failure, so one run names every method that lacks a row.
        ADD_FAILURE() << "no row reaches this method";
        continue;
      }
      ++rows;
      const Row& row = found->second;
      // A kind that Objects() does not fill throws here, where operator[] would quietly insert id
      // 0.
      const std::uint32_t id = objects.at(row.on);
      const std::string wiaMethod = WiaMethodOf(entry.logName);

      const long calls = Service::Calls(wiaMethod);
      // The status for a refused query; the branch that injects a fault replaces it.
      std::uint32_t expected = kENoInterface;
      Outcome failed;
      if (row.refusedQuery) {
        failed = row.refusedQuery(client, id);
      } else {
        expected = kEAccessDenied;
        Service::FailMethod(wiaMethod, E_ACCESSDENIED, 1);
        failed = row.call(client, id);
        // A driver that refused the call by itself could answer the same status. The counter going
        // up by exactly one, say from 4 to 5, shows that the call reached WIA and was not
        // repeated.
        EXPECT_EQ(Service::Calls(wiaMethod), calls + 1) << "the fault was reached";
        // Drops a fault that was not used up, which would otherwise hit the working call below.
        Service::ClearFaults();
      }
      ASSERT_TRUE(failed.answer.answered);
      EXPECT_EQ(failed.answer.status, expected);
      EXPECT_TRUE(failed.answer.data.empty());
      EXPECT_TRUE(failed.ids.empty());
      // Normally empty. If the failed call did hand out ids, returning them keeps that one failure
      // from spoiling the count for later rows.
      GiveBackAll(failed.ids);
      EXPECT_EQ(Service::LiveObjects(), baseline) << "nothing kept by the failed call";

      // The same id is used again, which shows that the failure did not cost the host its object.
      const Outcome next = row.call(client, id);
      ASSERT_TRUE(next.answer.answered);
      // Only the top bit marks an HRESULT as failed. S_FALSE (1) passes, as from an enumerator at
      // its end, while 0x80070005 does not.
      EXPECT_FALSE(next.answer.status & 0x80000000u) << std::hex << next.answer.status;
      GiveBackAll(next.ids);
      EXPECT_EQ(Service::LiveObjects(), baseline) << "the working call's objects went with their ids";
    }
  // Catches the opposite of a missing row: a row whose method is not among the carried-out entries
  // is never looked up, which leaves the count one short of the table's size.
  EXPECT_EQ(rows, Rows().size()) << "every row is a method the driver carries out";
}

}  // namespace
}  // namespace executortest
