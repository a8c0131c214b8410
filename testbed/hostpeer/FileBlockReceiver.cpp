/*
 * Parses file-block requests strictly and keeps what they carry under one lock. Answer hands the
 * raw bytes to ReadFileBlockRequest, appends the data to the file in arrival order and then picks
 * the status. The Refuse methods set that status beforehand, and the accessors return copies made
 * under the same lock.
 */
#include "FileBlockReceiver.h"

#include "HostParams.h"

namespace testbed {

std::optional<FileBlockRequest> ReadFileBlockRequest(std::span<const std::uint8_t> list) {
  // Method 2, id 5, seven longs 35 and byte array header 5 make 47 bytes, so the unchecked reads
  // below stay inside the list.
  constexpr std::size_t kFixed = 2 + 5 + 7 * 5 + 5;
  if (list.size() < kFixed || list[0] != params::kMethod || list[1] != kFileBlockMethod || list[2] != params::kInt)
    return std::nullopt;
  FileBlockRequest r;
  r.remoteId = *wire::ReadU32(list, 3);
  std::int32_t* const longs[] = {&r.message, &r.status, &r.percentComplete, &r.offset,
                               &r.length,  &r.reserved, &r.resLength};
  std::size_t at = 7;
  for (std::int32_t* field : longs) {
    if (list[at] != params::kLong) return std::nullopt;
    *field = static_cast<std::int32_t>(*wire::ReadU32(list, at + 1));
    at += 5;
  }
  if (list[at] != params::kByteArray) return std::nullopt;
  const std::uint32_t count = *wire::ReadU32(list, at + 1);
  at += 5;
  // A 50-byte list needs a count of exactly 3; missing and trailing bytes are both rejected.
  if (list.size() - at != count) return std::nullopt;
  r.data.assign(list.begin() + static_cast<std::ptrdiff_t>(at), list.end());
  return r;
}

void FileBlockReceiver::RefuseBlock(std::size_t index, std::uint32_t status) {
  std::lock_guard guard(lock_);
  refusedBlock_ = index;
  blockRefusal_ = status;
}

void FileBlockReceiver::RefuseEnd(std::uint32_t status) {
  std::lock_guard guard(lock_);
  endAnswer_ = status;
}

std::uint32_t FileBlockReceiver::Answer(std::span<const std::uint8_t> list) {
  auto request = ReadFileBlockRequest(list);
  std::lock_guard guard(lock_);
  if (!request) {
    ++malformed_;
    return kMalformed;
  }
  const bool end = request->message == kEndMessage;
  // The request's offset does not place the data, and an end message's data is appended too.
  file_.insert(file_.end(), request->data.begin(), request->data.end());
  requests_.push_back(std::move(*request));
  if (end) return endAnswer_;
  const std::size_t index = blocks_++;
  // With no refusal set, the empty optional equals no index.
  return refusedBlock_ == index ? blockRefusal_ : 0;
}

std::vector<FileBlockRequest> FileBlockReceiver::Requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

wire::Bytes FileBlockReceiver::File() const {
  std::lock_guard guard(lock_);
  return file_;
}

std::size_t FileBlockReceiver::Malformed() const {
  std::lock_guard guard(lock_);
  return malformed_;
}

}  // namespace testbed
