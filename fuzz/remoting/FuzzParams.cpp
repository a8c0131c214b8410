// Any bytes as a dispatch's parameter list: the reader either fails with a
// standard exception or decodes; whatever decodes and can be sent is written
// again, and those bytes must decode to the same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "remoting/ParamList.h"
#include "remoting/ParamText.h"

namespace {

// The one thing this side refuses to send: a VT_UI1 property value.
bool IsUnsendableValue(const std::exception& e) {
  return std::strcmp(e.what(), "Unsupported property value type: 17\n") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dromel::ParamList first;
  try {
    first = dromel::DeserializeParams(std::span<const std::uint8_t>(data, size));
  } catch (const std::exception&) {
    return 0;
  }

  std::vector<std::uint8_t> again;
  std::vector<std::string> expected;
  for (const auto& param : first) {
    std::vector<std::uint8_t> record;
    try {
      param->Serialize(std::back_inserter(record));
    } catch (const std::exception& e) {
      if (IsUnsendableValue(e)) continue;
      std::abort();
    }
    again.insert(again.end(), record.begin(), record.end());
    expected.push_back(testsupport::DescribeParam(*param, {.names_as_texts = true}));
  }

  // What this side wrote must read back, to the same values. A string read
  // back has one zero unit more, added by the reader; a record's name is sent
  // as the zero-terminated text it is by type, so units after a zero unit
  // inside a received name do not go out again.
  const dromel::ParamList second = dromel::DeserializeParams(again);
  if (testsupport::DescribeList(second, {.drop_reader_zero = true, .names_as_texts = true}) != expected) std::abort();
  return 0;
}
