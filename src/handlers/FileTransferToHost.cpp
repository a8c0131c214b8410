#include "handlers/FileTransferToHost.h"

#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"
#include "common/ErrorText.h"
#include "handlers/RemoteObjectBase.h"
#include "remoting/ParamList.h"
#include "remoting/WideText.h"

namespace dromel {
namespace {

constexpr std::int32_t kMessageData = 2;  // IT_MSG_DATA
constexpr std::int32_t kMessageEnd = 4;   // IT_MSG_TERMINATION

// The file WIA wrote, open for reading by its wide name and closed on every
// way out of the transfer.
class ImageFile {
 public:
  explicit ImageFile(LPCOLESTR name)
      : handle_(CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ImageFile() { Close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The file's length; -1 when it cannot be read.
  std::int64_t Size() const {
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle_, &size) ? static_cast<std::int64_t>(size.QuadPart) : -1;
  }
  // The bytes read from the current position on: 0 at the end or on a
  // failed read.
  std::int32_t Read(BYTE* buffer, std::int32_t most) const {
    DWORD read = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(most), &read, nullptr)) return 0;
    return static_cast<std::int32_t>(read);
  }
  void Close() {
    if (IsOpen()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

std::string NameText(LPCOLESTR name) { return NarrowText(name); }

void WriteTransferError(ULONG status) {
  WriteAlwaysOnLog(kLogFailure,
                   "%s: an error occurred during the file transfer, error is: %s. WIA scanning will fail "
                   "unexpectedly.",
                   kTagTorveWia, HResultText(static_cast<HRESULT>(status)).c_str());
}

// The share of the file sent so far, from 50 to 100: the quotient taken in
// single precision, as the host's progress expects it.
std::int32_t PercentSent(std::int64_t size, std::int64_t remaining) {
  const float sent = static_cast<float>(size - remaining);
  const float quotient = sent / static_cast<float>(size);
  return 50 + static_cast<std::int32_t>(50.0 * static_cast<double>(quotient));
}

void DeleteSentFile(LPCOLESTR name) {
  if (DeleteFileW(name)) {
    TRACE_INFO("transferred file deleted");
    return;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) {
    TRACE_INFO("transferred file already gone");
    return;
  }
  const std::string text = LastErrorText();
  TRACE_ERROR("transferred file not deleted", error);
  WriteAlwaysOnLog(kLogFailure,
                   "%s: Failed to delete file after transfer, file name is %s, error is: %s. This may lead to memory "
                   "leak, please restart the application if possible.",
                   kTagTorveWia, NameText(name).c_str(), text.c_str());
}

}  // namespace

namespace {

// The records of request 104 before its block's bytes: the method code,
// eight 4-byte values, and the array's type code and count.
constexpr std::size_t kFileBlockRequestHead = 2 + 8 * 5 + 5;

struct BlockRecords {
  std::int32_t message;
  std::int32_t status;
  std::int32_t percentComplete;
  std::int32_t offset;
  std::int32_t length;
  std::int32_t reserved;
  std::int32_t resLength;
};

// Request 104 up to its block's bytes, for `count` of them, in `head`.
void SerializeBlockHead(ByteVector& head, const BlockRecords& r, std::size_t count, ULONG remoteId) {
  SerializeParamsInto(head, in_param<rCOMMethods>(rCOMMethods::QorWiaDataCallback_FileXFerCallback),
                      in_param<int>(static_cast<int>(remoteId)), in_param<long>(r.message), in_param<long>(r.status),
                      in_param<long>(r.percentComplete), in_param<long>(r.offset), in_param<long>(r.length),
                      in_param<long>(r.reserved), in_param<long>(r.resLength));
  in_array<unsigned char>::SerializeHead(std::back_inserter(head), count);
}

// Only a host that answered has a status; a request that never left must
// not count as accepted (SendHostRequest answers it as not sent).
ULONG SendBlockRequest(std::span<const std::uint8_t> request, ULONG remoteId, ULONG tag) {
  return static_cast<ULONG>(
      SendHostRequest(remoteId, rCOMMethods::QorWiaDataCallback_FileXFerCallback, request, tag).status);
}

// A file's requests 104, one buffer for all of them: each block is read
// straight into the request's tail and its records are written in front of
// it afterwards, so its bytes are copied once between the file and the
// packets.
class BlockRequests {
 public:
  BlockRequests() : request_(kFileBlockRequestHead + kFileBlockBytes) { head_.reserve(kFileBlockRequestHead); }

  // Where the next block's bytes go.
  BYTE* Block() { return request_.data() + kFileBlockRequestHead; }

  // Sends the first `count` bytes of the block with these records.
  ULONG Send(const BlockRecords& records, std::size_t count, ULONG remoteId, ULONG tag) {
    SerializeBlockHead(head_, records, count, remoteId);
    // The records have one size whatever their values; were it ever
    // another, the request is put together by copying instead.
    if (head_.size() != kFileBlockRequestHead) {
      head_.insert(head_.end(), Block(), Block() + count);
      return SendBlockRequest(head_, remoteId, tag);
    }
    std::memcpy(request_.data(), head_.data(), kFileBlockRequestHead);
    return SendBlockRequest(std::span<const std::uint8_t>(request_.data(), kFileBlockRequestHead + count), remoteId,
                            tag);
  }

 private:
  ByteVector request_;
  ByteVector head_;
};

}  // namespace

ULONG SendFileXFerCallback(std::int32_t message, std::int32_t status, std::int32_t percentComplete,
                           std::int32_t offset, std::int32_t length, std::int32_t reserved, std::int32_t resLength,
                           const BYTE* data, ULONG remoteId, ULONG tag) {
  const std::size_t count = length > 0 && data ? static_cast<std::size_t>(length) : 0;
  ByteVector request;
  request.reserve(kFileBlockRequestHead + count);
  SerializeBlockHead(request, {message, status, percentComplete, offset, length, reserved, resLength}, count,
                     remoteId);
  request.insert(request.end(), data, data + count);
  return SendBlockRequest(request, remoteId, tag);
}

ULONG TransferFileToHost(LPCOLESTR fileName, ULONG remoteId, ULONG tag) {
  TRACE_INFO("file transfer to host", remoteId, tag);
  ImageFile file(fileName);
  if (!file.IsOpen()) {
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Failed to open a file which will be transferred through virtual channel, file name is: "
                     "%s. WIA scanning will fail unexpectedly.",
                     kTagTorveWia, NameText(fileName).c_str());
    return kFileNotOpened;
  }
  const std::int64_t size = file.Size();
  std::int64_t remaining = size;
  // Allocated once for the whole file: a fresh 64 KiB block for each
  // request costs page faults worth more than its copy.
  BlockRequests requests;
  ULONG status = 0;
  while (remaining > 0) {
    const std::int32_t read = file.Read(requests.Block(), kFileBlockBytes);
    if (read < 1) {
      status = static_cast<ULONG>(E_UNEXPECTED);
      WriteAlwaysOnLog(kLogFailure,
                       "%s: no bytes were read from the file, file name is: %s. WIA scanning will fail unexpectedly.",
                       kTagTorveWia, NameText(fileName).c_str());
      break;
    }
    remaining -= read;
    status = requests.Send({kMessageData, static_cast<std::int32_t>(status), PercentSent(size, remaining), 0, read, 0, 0},
                           static_cast<std::size_t>(read), remoteId, tag);
    if (status != 0) {
      WriteTransferError(status);
      break;
    }
  }
  file.Close();

  status = requests.Send({kMessageEnd, static_cast<std::int32_t>(status), 100, 0, 0, 0, 0}, 0, remoteId, tag);
  if (status != 0) WriteTransferError(status);
  DeleteSentFile(fileName);
  if (status != 0) WriteTransferError(status);
  TRACE_INFO("file transfer ended", status);
  return status;
}

}  // namespace dromel
