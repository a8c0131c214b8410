// Expected packets written out field by field, for golden byte vectors.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace protocolengine {

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector U32Bytes(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// A packet: code, the sequence number's four bytes, the total length's two
// bytes, then the body.
inline ByteVector PacketBytes(std::uint8_t code, std::uint32_t seq, std::initializer_list<ByteVector> body) {
  ByteVector p{code};
  const ByteVector s = U32Bytes(seq);
  p.insert(p.end(), s.begin(), s.end());
  p.push_back(0);
  p.push_back(0);
  for (const auto& part : body) p.insert(p.end(), part.begin(), part.end());
  p[5] = static_cast<std::uint8_t>(p.size());
  p[6] = static_cast<std::uint8_t>(p.size() >> 8);
  return p;
}

// from, from + 1, ..., to.
inline ByteVector ByteRun(std::uint8_t from, std::uint8_t to) {
  ByteVector r;
  for (unsigned b = from; b <= to; ++b) r.push_back(static_cast<std::uint8_t>(b));
  return r;
}

}  // namespace protocolengine
