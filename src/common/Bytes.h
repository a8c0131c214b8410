// Fixed-offset little-endian fields of the engine's records and the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace dromel {

template <class T>
  requires std::is_trivially_copyable_v<T>
T ReadAt(const void* base, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(base) + offset, sizeof(T));
  return value;
}

template <class T>
  requires std::is_trivially_copyable_v<T>
void WriteAt(void* base, std::size_t offset, const T& value) {
  std::memcpy(static_cast<std::uint8_t*>(base) + offset, &value, sizeof(T));
}

}  // namespace dromel
