// Fixed-offset fields of the engine's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace testbed {

// Copying bytes allows unaligned offsets. Nothing is bounds-checked: the caller must know that
// sizeof(T) bytes exist there.
template <class T>
  requires std::is_trivially_copyable_v<T>
T Get(const void* base, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(base) + offset, sizeof(T));
  return value;
}

// Callers spell out T because it fixes how many bytes are written.
template <class T>
  requires std::is_trivially_copyable_v<T>
void Put(void* base, std::size_t offset, const T& value) {
  std::memcpy(static_cast<std::uint8_t*>(base) + offset, &value, sizeof(T));
}

}  // namespace testbed
