/*
 * Turns received bytes into parameter objects and gives each parameter class its one-byte type
 * code. Codes and readers are both built from one ordered class list, so the code that Serialize
 * writes selects the reader of the same class in DeserializeParams.
 */
#include "remoting/ParamList.h"

#include <array>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace dromel {

namespace {

template <class... P>
struct ParamClassList {};

// In type code order: the position of a class is its code.
using ParamClasses =
    ParamClassList<in_param<int>, in_param<OLECHAR*>, in_param<long>, in_param<unsigned long>, in_param<_GUID>,
                   in_param<tagPROPSPEC>, in_param<VARENUM>, in_param<tagPROPVARIANT>, in_param<rCOMMethods>,
                   in_param<_WIA_FORMAT_INFO>, in_param<_WiaTransferParams>, in_param<tagSTATPROPSTG>,
                   in_param<_WIA_DATA_TRANSFER_INFO>, in_array<int>, in_array<unsigned char>,
                   in_array<unsigned long>, in_array<tagPROPSPEC>, in_array<tagPROPVARIANT>,
                   in_array<_WIA_FORMAT_INFO>>;

using ParamReader = std::shared_ptr<i_in_param> (*)(ReadCursor&);

template <class P>
std::shared_ptr<i_in_param> ReadParam(ReadCursor& cursor) {
  return std::make_shared<P>(cursor);
}

template <class... P>
constexpr std::array<ParamReader, sizeof...(P)> MakeReaders(ParamClassList<P...>) {
  return {&ReadParam<P>...};
}

// The comma fold runs left to right, so in_param<int> gets 0, in_array<int> 13 and
// in_array<_WIA_FORMAT_INFO> 18. A class inserted before the end shifts the codes after it, which
// both peers must agree on.
template <class... P>
std::unordered_map<std::type_index, std::uint8_t> MakeCodes(ParamClassList<P...>) {
  std::unordered_map<std::type_index, std::uint8_t> codes;
  std::uint8_t code = 0;
  (codes.emplace(std::type_index(typeid(P)), code++), ...);
  return codes;
}

const auto& Readers() {
  static constexpr auto readers = MakeReaders(ParamClasses{});
  return readers;
}

}  // namespace

std::uint8_t GetParamTypeCode(const std::type_info& paramType) {
  static const auto codes = MakeCodes(ParamClasses{});
  const auto it = codes.find(std::type_index(paramType));
  if (it == codes.end()) throw std::logic_error(std::string("Not a parameter class: ") + paramType.name());
  return it->second;
}

ParamList DeserializeParams(std::span<const std::uint8_t> bytes) {
  ParamList list;
  ReadCursor cursor(bytes);
  while (!cursor.AtEnd()) {
    // Only peeked, because the parameter's constructor skips the code byte itself. With 19
    // classes, code 18 is the last that indexes the reader table and 19 raises.
    const std::uint8_t code = cursor.PeekByte();
    if (code >= Readers().size()) throw std::out_of_range("Unknown parameter type code: " + std::to_string(code));
    list.push_back(Readers()[code](cursor));
  }
  return list;
}

}  // namespace dromel
