// Field-by-field little-endian reading and writing of channel commands. The
// layouts are fixed byte by byte, so no structure is ever copied onto the
// wire; the reader never reads past the end of the bytes it was given.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "win32.h"

namespace dromel {

class WireReader {
 public:
  explicit WireReader(std::span<const BYTE> bytes) : bytes_(bytes) {}

  template <class T>
    requires(std::is_integral_v<T>)
  void operator()(T& value) {
    Need(sizeof(T));
    std::make_unsigned_t<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bits = static_cast<std::make_unsigned_t<T>>(bits | (std::make_unsigned_t<T>{bytes_[pos_ + i]} << (8 * i)));
    pos_ += sizeof(T);
    value = static_cast<T>(bits);
  }

  void operator()(GUID& guid) {
    (*this)(guid.Data1);
    (*this)(guid.Data2);
    (*this)(guid.Data3);
    for (auto& b : guid.Data4) (*this)(b);
  }

  // The bytes after the fixed fields, up to the end of the packet.
  void Rest(std::span<const BYTE>& tail) {
    tail = bytes_.subspan(pos_);
    pos_ = bytes_.size();
  }

 private:
  void Need(std::size_t size) const {
    if (size > bytes_.size() - pos_) throw std::out_of_range("command field lies beyond the end of the packet");
  }

  std::span<const BYTE> bytes_;
  std::size_t pos_ = 0;
};

class WireWriter {
 public:
  explicit WireWriter(std::vector<BYTE>& out) : out_(out) {}

  template <class T>
    requires(std::is_integral_v<T>)
  void operator()(const T& value) {
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<BYTE>(bits >> (8 * i)));
  }

  void operator()(const GUID& guid) {
    (*this)(guid.Data1);
    (*this)(guid.Data2);
    (*this)(guid.Data3);
    for (auto b : guid.Data4) (*this)(b);
  }

  void Rest(const std::span<const BYTE>& tail) { out_.insert(out_.end(), tail.begin(), tail.end()); }

 private:
  std::vector<BYTE>& out_;
};

}  // namespace dromel
