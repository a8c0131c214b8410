// The images: the scan item's transfer of the kind --transfer names, carried
// out through the item's IWiaDataTransfer (WIA 1: the file's blocks, or the
// bands) or IWiaTransfer (WIA 2: one stream per page), with its progress
// line; each page the host received is written to --out as the BMP the
// service produced and checked against the checksum the service logged.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "DeviceSet.h"
#include "ItemCalls.h"
#include "Progress.h"
#include "Session.h"
#include "TransferCalls.h"
#include "WiaService.h"

namespace session {
namespace {

using namespace std::chrono_literals;
using testbed::transfers::Kind;
using testbed::wia::Service;

// The id under which the host knows its application's callback object.
constexpr std::uint32_t kCallbackId = 0x5150;
// A whole scan may take longer than one call's answer.
constexpr std::chrono::milliseconds kTransferWait = 60s;
// The buffer size named in the banded request: 65536 bytes.
constexpr std::uint32_t kBandBuffer = 64 * 1024;

// The switch has no default, so a compiler can warn when a transfer is added without its kind. The
// return after it serves a value outside the enumeration.
Kind KindOf(Transfer transfer) {
  switch (transfer) {
    case Transfer::File: return Kind::File;
    case Transfer::Banded: return Kind::Banded;
    case Transfer::Stream: return Kind::Stream;
  }
  return Kind::File;
}

// Used in the text of a failed call, so it names the method that Run calls for the same transfer.
// Keep the two switches in step.
const char* CallName(Transfer transfer) {
  switch (transfer) {
    case Transfer::File: return "IWiaDataTransfer::idtGetData";
    case Transfer::Banded: return "IWiaDataTransfer::idtGetBandedData";
    case Transfer::Stream: return "IWiaTransfer::Download";
  }
  return "?";
}

// Letters, digits, '-' and '_' kept; anything else a file system may refuse
// becomes '_'.
std::string FileWord(const std::string& text) {
  // Works byte by byte with plain ranges, so the result does not depend on the locale: "Flatbed 1"
  // becomes "Flatbed_1", and a letter of two UTF-8 bytes becomes two underscores. An empty name
  // gives "item", so the file name has no empty part.
  std::string word;
  for (const char c : text) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    word += keep ? c : '_';
  }
  return word.empty() ? "item" : word;
}

// The device by its kind in the device set ("flatbed"), or by its id's last
// digits when the set does not say.
std::string DeviceWord(const SessionContext& s) {
  const auto set = testbed::wia::ParseDeviceSet(s.options.devices);
  const auto it = std::find_if(s.devices.begin(), s.devices.end(), [&](const auto& d) { return d.id == s.chosen->id; });
  // When no device matches, the iterator is the end and the index equals the number of devices,
  // which the bounds check below turns away.
  const auto index = static_cast<std::size_t>(it - s.devices.begin());
  // Kinds are matched to devices by position, which means something just when both lists have the
  // same length. Otherwise the id's tail is used.
  if (set && set->size() == s.devices.size() && index < set->size()) {
    switch ((*set)[index].kind) {
      case testbed::wia::DeviceKind::Flatbed: return "flatbed";
      case testbed::wia::DeviceKind::Feeder: return "feeder";
      case testbed::wia::DeviceKind::Camera: return "camera";
    }
  }
  const std::string id = Narrow(s.chosen->id);
  // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole id is taken.
  return FileWord(id.substr(id.rfind('\\') + 1));
}

bool WriteFile(const std::filesystem::path& path, const testbed::wire::Bytes& bytes, std::string& why) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a full disk may show up here and not in the write.
  // The stream is therefore tested after the close.
  if (file) file.close();
  if (!file) why = "could not be written";
  return static_cast<bool>(file);
}

// The medium the WIA 1 transfer needs, and the size of one page as the item
// announces it (0 when it does not).
std::optional<std::uint64_t> Prepare(SessionContext& s, const ItemNode& item) {
  // A stream transfer goes straight to the size. The other two need the medium on the item before
  // the transfer starts, so a refused write ends the step here.
  if (s.options.transfer != Transfer::Stream) {
    const std::uint32_t tymed[] = {WIA_IPA_TYMED};
    const testbed::WireValue medium[] = {
        testbed::WireValue::I4(s.options.transfer == Transfer::File ? TYMED_FILE : TYMED_CALLBACK)};
    if (!Succeeded(s, "images", testbed::WriteMultiple(s.client, item.id, tymed, medium),
                   std::string("writing the medium ") +
                       (s.options.transfer == Transfer::File ? "TYMED_FILE" : "TYMED_CALLBACK") + " to " + item.name))
      return std::nullopt;
  }
  const auto size = ReadProperties(s, "images", item.id, {WIA_IPA_ITEM_SIZE});
  if (!size) return std::nullopt;
  // A value that is missing, not a number or negative becomes 0, meaning the size is unknown. This
  // differs from nullopt, which means the read failed and the scan must stop.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, (*size)[0].AsInt().value_or(0)));
}

// The item's data-transfer interface, kept for the destroy step.
std::optional<std::uint32_t> TransferInterface(SessionContext& s, const ItemNode& item) {
  const bool wia2 = s.options.transfer == Transfer::Stream;
  const char* name = wia2 ? "IWiaTransfer" : "IWiaDataTransfer";
  // WIA 1 and WIA 2 items answer QueryInterface under different method numbers, so the method and
  // the interface id are chosen by the same flag.
  const auto query = testbed::items::QueryInterface(
      s.client, wia2 ? testbed::methods::kItem2QueryInterface : testbed::methods::kItemQueryInterface, item.id, GUID{},
      wia2 ? IID_IWiaTransfer : IID_IWiaDataTransfer);
  if (!Succeeded(s, "images", query,
                 std::string("QueryInterface for ") + name + " on object " + std::to_string(item.id)))
    return std::nullopt;
  // A call can succeed and still bring no object, so this is checked apart from the status.
  if (!query.objectId) {
    s.out.Fail("images", std::string("QueryInterface for ") + name + " answered no object");
    return std::nullopt;
  }
  // Noted at once, so the object is on the list even when a later step of the transfer fails.
  s.held.push_back(*query.objectId);
  return query.objectId;
}

testbed::CallAnswer Run(SessionContext& s, std::uint32_t transfer) {
  // A client of its own over the same peer carries the long wait; s.client keeps its own for the
  // short calls.
  testbed::WiaClient client(s.peer, kTransferWait);
  switch (s.options.transfer) {
    case Transfer::File: return testbed::transfers::IdtGetData(client, transfer, kCallbackId);
    case Transfer::Banded: {
      testbed::params::DataTransferInfo info;
      info.bufferSize = kBandBuffer;
      return testbed::transfers::IdtGetBandedData(client, transfer, kCallbackId, info);
    }
    case Transfer::Stream: return testbed::transfers::Download(client, transfer, kCallbackId);
  }
  return {};
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f s", seconds);
  return text;
}

}  // namespace

// Needs s.scanItem and s.chosen set, so ShowItemTree and ChooseDevice must have succeeded before.
// It returns true if at least one page came and each one matches the service's log.
bool AcquireImages(SessionContext& s) {
  const ItemNode& item = s.items[*s.scanItem];
  const std::string what = std::string(TransferName(s.options.transfer)) + " transfer from " + item.name;
  const auto expected = Prepare(s, item);
  if (!expected) return false;
  const auto transfer = TransferInterface(s, item);
  if (!transfer) return false;
  // The receivers must exist before Run, since the driver's callbacks arrive while that call is
  // still waiting. They are made once and kept in the session for later use.
  if (!s.receivers) s.receivers = std::make_unique<testbed::transfers::SessionReceivers>(s.peer);
  const Kind kind = KindOf(s.options.transfer);

  // Emptied just before the transfer so that entry i of the log can be compared with page i.
  Service::ClearTransferLog();
  Progress progress(s.out, *expected);
  // The observer holds a reference to the local progress object, so it must be taken off before
  // this function returns.
  s.receivers->Observe(kind, [&progress](const testbed::transfers::PageProgress& p) { progress.Update(p); });
  s.out.Step("images", what + " started");
  const auto started = std::chrono::steady_clock::now();
  const auto answer = Run(s, *transfer);
  // Just the call itself is timed; the preparation and the writing of the files are left out.
  s.transferSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Done before the answer is looked at, so the early return on a failed call does not leave an
  // observer pointing at a dead object.
  s.receivers->Observe(kind, {});
  progress.Finish();
  if (!Succeeded(s, "images", answer,
                 std::string(CallName(s.options.transfer)) + " on object " + std::to_string(*transfer)))
    return false;

  const auto pages = s.receivers->Pages(kind);
  const auto log = Service::TransferLog();
  if (pages.empty()) return s.out.Fail("images", what + ": the host received no image");
  // Equal counts are what makes log[i] valid in the loop below.
  if (log.size() != pages.size())
    return s.out.Fail("images", what + ": the host received " + std::to_string(pages.size()) +
                                    " page(s), the service sent " + std::to_string(log.size()));
  // Checked even though pages arrived: a malformed request fails the step before a file is
  // written.
  if (s.receivers->Malformed() != 0)
    return s.out.Fail("images", std::to_string(s.receivers->Malformed()) + " request(s) of the driver were malformed");

  std::error_code error;
  const std::filesystem::path folder(s.options.out);
  // A folder that already exists is not an error here. Missing parents are created as well.
  std::filesystem::create_directories(folder, error);
  if (error) return s.out.Fail("images", "--out " + s.options.out + ": " + error.message());
  // For a flatbed's item named "Flatbed" the first page becomes "flatbed-Flatbed-p1.bmp". Pages
  // count from 1.
  const std::string stem = DeviceWord(s) + "-" + FileWord(item.name) + "-p";
  std::vector<std::string> lines;
  bool ok = true;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto path = folder / (stem + std::to_string(i + 1) + ".bmp");
    std::string why;
    // A file that cannot be written ends the step at once, while a page that differs lets the loop
    // go on, so each differing page is reported.
    if (!WriteFile(path, pages[i], why)) return s.out.Fail("images", path.generic_string() + " " + why);
    // Added before the comparison, so a page that turns out to differ is listed among the images
    // too, and its file stays on disk.
    s.images.push_back({path.generic_string(), pages[i].size()});
    const std::uint64_t checksum = testbed::wia::transfer::ChecksumOf(pages[i].data(), pages[i].size());
    // The checksum is computed from the bytes the host received, and both it and the length must
    // agree with the log.
    const bool same = checksum == log[i].checksum && pages[i].size() == log[i].bytes;
    char text[64];
    std::snprintf(text, sizeof(text), "checksum %016llX", static_cast<unsigned long long>(checksum));
    lines.push_back(path.generic_string() + "  " + std::to_string(pages[i].size()) + " bytes, " + text +
                    (same ? ", the service's" : ""));
    if (!same) {
      char logged[64];
      std::snprintf(logged, sizeof(logged), "%016llX", static_cast<unsigned long long>(log[i].checksum));
      ok = s.out.Fail("images", path.generic_string() + " differs from the service's page " + std::to_string(i + 1) +
                                    ": " + std::to_string(log[i].bytes) + " bytes, checksum " + logged);
    }
  }
  // The per-page lines are shown when all pages agree; after a mismatch the failures already
  // printed are the report.
  if (!ok) return false;
  s.out.Step("images", what + ": " + std::to_string(pages.size()) + " page(s) received in " +
                           Seconds(s.transferSeconds) + ", each equal to the service's");
  for (const auto& line : lines) s.out.Detail(line);
  return true;
}

}  // namespace session
