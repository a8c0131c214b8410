// Little-endian fields of remoted calls: an appending sink and a reader that
// never reads past the end of the received bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace dromel {

using ByteVector = std::vector<std::uint8_t>;
using ByteSink = std::back_insert_iterator<ByteVector>;

// The value's little-endian bytes at `out`, which has room for them.
template <class T>
  requires std::is_integral_v<T>
void PutLE(std::uint8_t* out, T value) {
  using U = std::make_unsigned_t<T>;
  const auto bits = static_cast<U>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &bits, sizeof(T));  // the host's order is the wire's
  } else {
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

// The vector a sink appends to (the standard names it `container`, a
// protected member), so that a run of bytes goes in with one insert.
inline ByteVector& SinkTarget(ByteSink& sink) {
  struct Reach : ByteSink {
    static ByteVector& Of(ByteSink& s) { return *(s.*&Reach::container); }
  };
  return Reach::Of(sink);
}

// One insert, not a push_back per byte: a file block is 64 KiB.
inline void WriteBytes(ByteSink& sink, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  ByteVector& target = SinkTarget(sink);
  target.insert(target.end(), p, p + size);
}

// A field goes in as one append of its bytes, not a push_back per byte.
template <class T>
  requires std::is_integral_v<T>
void WriteLE(ByteSink& sink, T value) {
  std::uint8_t bytes[sizeof(T)];
  PutLE(bytes, value);
  WriteBytes(sink, bytes, sizeof(T));
}

// Every read first checks that the bytes are there and raises
// std::out_of_range otherwise, so a short record never reads beyond the end.
class ReadCursor {
 public:
  explicit ReadCursor(std::span<const std::uint8_t> bytes) : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  bool AtEnd() const { return pos_ == end_; }

  void Require(std::size_t size) const {
    if (size > Remaining()) throw std::out_of_range("Record runs past the end of the received bytes");
  }

  std::uint8_t PeekByte() const {
    Require(1);
    return *pos_;
  }

  template <class T>
    requires std::is_integral_v<T>
  T ReadLE() {
    Require(sizeof(T));
    std::make_unsigned_t<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<std::make_unsigned_t<T>>(std::make_unsigned_t<T>{pos_[i]} << (8 * i));
    pos_ += sizeof(T);
    return static_cast<T>(bits);
  }

  void ReadBytes(void* out, std::size_t size) {
    Require(size);
    if (size != 0) std::memcpy(out, pos_, size);
    pos_ += size;
  }

  void Skip(std::size_t size) {
    Require(size);
    pos_ += size;
  }

 private:
  const std::uint8_t* pos_;
  const std::uint8_t* end_;
};

}  // namespace dromel
