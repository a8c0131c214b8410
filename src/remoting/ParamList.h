// The ordered parameters of one remoted call, reply or host-bound request:
// on the wire the bare concatenation of their records.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "remoting/InParam.h"

namespace dromel {

using ParamList = std::vector<std::shared_ptr<i_in_param>>;

// Decodes the whole of one dispatch's bytes, or raises: std::out_of_range
// for an unknown type code or a record that would run past the end,
// std::bad_alloc, or a property conversion error (logged where it arose).
ParamList DeserializeParams(std::span<const std::uint8_t> bytes);

// Views the parameter as class P, which must be its exact class; raises
// std::bad_cast otherwise (there is no conversion, not even int to long).
template <class P>
const P& ParamCast(const i_in_param& param) {
  if (param.GetParamType() != typeid(P)) throw std::bad_cast();
  return static_cast<const P&>(param);
}

// An element asked for beyond the end of the list: the call was sent with
// fewer parameters than its method takes.
class MissingParam : public std::out_of_range {
 public:
  MissingParam(std::size_t index, std::size_t size)
      : std::out_of_range("Parameter " + std::to_string(index) + " requested of a list of " + std::to_string(size)) {}
};

// A copy of the value of the list's element at the index, which must be of
// class P; an index past the end raises MissingParam. What a copied
// pointer points to (a BSTR, a PROPVARIANT's contents, a record's name)
// stays the list's: valid while the list or a copy of that parameter lives,
// and never to be released by the caller.
template <class P>
typename P::value_type GetParamValue(const ParamList& list, std::size_t index) {
  if (index >= list.size() || !list[index])
    throw MissingParam(index, list.size());
  return ParamCast<P>(*list[index]).Value();
}

template <class P>
  requires std::is_base_of_v<i_in_param, P>
void AppendParam(const P& param, ParamList& list) {
  list.push_back(std::make_shared<P>(param));
}

struct PackedParams {
  ParamList list;
  std::vector<std::uint8_t> bytes;
};

// The list of the given parameters in order, and its bytes.
template <class... P>
PackedParams PackParams(const P&... params) {
  PackedParams packed;
  packed.list.reserve(sizeof...(P));
  (AppendParam(params, packed.list), ...);
  for (const auto& param : packed.list) param->Serialize(std::back_inserter(packed.bytes));
  return packed;
}

// The bytes of the given parameters in order, written over what `bytes`
// held so that a buffer kept from one request to the next keeps its
// capacity; no list is made.
template <class... P>
  requires(std::is_base_of_v<i_in_param, P> && ...)
void SerializeParamsInto(ByteVector& bytes, const P&... params) {
  bytes.clear();
  (params.Serialize(std::back_inserter(bytes)), ...);
}

}  // namespace dromel
