// What the parameter reader reserves for an array of property records: one
// value a record, and nothing more for records that allocate nothing. Every
// operator new of this program is counted, so the bound holds whatever the
// reader keeps beside the values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "remoting/ParamList.h"

namespace {

// Each block starts with its size, so that what is given back is known.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<bool> counting{false};
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* Allocate(std::size_t size) noexcept {
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
  if (!block) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  if (counting.load(std::memory_order_relaxed)) {
    const std::size_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
  return block + kHeader;
}

void Free(void* user) noexcept {
  if (!user) return;
  auto* block = static_cast<unsigned char*>(user) - kHeader;
  // Blocks made before counting began may be given back while it runs.
  if (counting.load(std::memory_order_relaxed)) {
    const std::size_t size = *reinterpret_cast<std::size_t*>(block);
    std::size_t was = live.load(std::memory_order_relaxed);
    while (!live.compare_exchange_weak(was, was - std::min(was, size), std::memory_order_relaxed)) {
    }
  }
  std::free(block);
}

}  // namespace

// The whole family, so that no block of this program is made by one
// allocator and given back to another.
void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

namespace {

using namespace dromel;

// A property array (type code 17) of `count` copies of one record.
std::vector<std::uint8_t> PropertyArray(std::uint32_t count, const std::vector<std::uint8_t>& record) {
  std::vector<std::uint8_t> bytes{17};
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  for (std::uint32_t i = 0; i < count; ++i) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// The list, its one parameter object, its bookkeeping, and the short-lived
// objects through which one record is converted.
constexpr std::size_t kListOverhead = 4096;

TEST(ParamAllocation, APropertyArrayReservesOneValueARecord) {
  constexpr std::uint32_t kRecords = 16384;
  const struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
  } cases[] = {
      {"VT_EMPTY, the smallest record", {0x00, 0x00, 0x00, 0x00}},
      {"VT_I4", {0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}},
      {"VT_UI1", {0x11, 0x00, 0x00, 0x00, 0x07}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = PropertyArray(kRecords, c.record);
    live = 0;
    peak = 0;
    counting = true;
    ParamList list = DeserializeParams(bytes);
    counting = false;
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(GetParamValue<in_array<tagPROPVARIANT>>(list, 0).size(), kRecords);
    EXPECT_LE(peak.load(), kRecords * sizeof(PROPVARIANT) + kListOverhead)
        << "for " << bytes.size() << " bytes of input";
  }
}

}  // namespace
