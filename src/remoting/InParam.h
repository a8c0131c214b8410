// One typed argument or out-value of a remoted call (in_param<T>) or an
// array of them (in_array<T>), and its record: a one-byte type code and the
// payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "remoting/ParamValues.h"

namespace dromel {

class i_in_param {
 public:
  virtual ~i_in_param() = default;
  // The held value's type; for an array its element type.
  virtual const std::type_info& GetValueType() const = 0;
  // The parameter object's own class.
  virtual const std::type_info& GetParamType() const = 0;
  // Appends the record: type code, then payload.
  virtual void Serialize(ByteSink sink) const = 0;

 protected:
  i_in_param() = default;
  i_in_param(const i_in_param&) = default;
  i_in_param& operator=(const i_in_param&) = default;
};

// The type code of a parameter class, by the identity GetParamType answers.
std::uint8_t GetParamTypeCode(const std::type_info& paramType);

template <class T, class... Types>
inline constexpr bool kIsOneOf = (std::is_same_v<T, Types> || ...);

template <class T>
concept InParamValue = kIsOneOf<T, int, OLECHAR*, long, unsigned long, _GUID, tagPROPSPEC, VARENUM, tagPROPVARIANT,
                                rCOMMethods, _WIA_FORMAT_INFO, _WiaTransferParams, tagSTATPROPSTG,
                                _WIA_DATA_TRANSFER_INFO>;
template <class T>
concept InArrayElement = kIsOneOf<T, int, unsigned char, unsigned long, tagPROPSPEC, tagPROPVARIANT, _WIA_FORMAT_INFO>;

// What the reader allocated inside the values of one parameter, given back
// when the last copy of that parameter goes: after every handler that could
// read the decoded list is done with it. Values that a caller packs have no
// such owner and stay the caller's.
template <class T>
class ReadAllocations {
 public:
  explicit ReadAllocations(std::size_t count) { values_.reserve(count); }
  ~ReadAllocations() {
    for (const T& value : values_) ReadValueRelease<T>::Release(value);
  }
  ReadAllocations(const ReadAllocations&) = delete;
  ReadAllocations& operator=(const ReadAllocations&) = delete;

  // Within the reserved count, so it cannot fail.
  void Adopt(const T& value) noexcept { values_.push_back(value); }

 private:
  std::vector<T> values_;
};

struct NoReadAllocations {};

template <class T>
using ReadAllocationsOwner =
    std::conditional_t<ReadValueRelease<T>::kAllocates, std::shared_ptr<ReadAllocations<T>>, NoReadAllocations>;

template <class T>
void AdoptReadValue(ReadAllocationsOwner<T>& owner, const T& value) {
  if constexpr (ReadValueRelease<T>::kAllocates) owner->Adopt(value);
}

template <class T>
ReadAllocationsOwner<T> MakeReadAllocationsOwner(std::size_t count) {
  if constexpr (ReadValueRelease<T>::kAllocates) return std::make_shared<ReadAllocations<T>>(count);
  else return {};
}

template <InParamValue T>
class in_param final : public i_in_param {
 public:
  using value_type = T;

  // Holds a plain copy; a pointer is kept as it is, never released here.
  explicit in_param(const T& value) : value_(value) {}

  // Consumes one whole record, the type code included (the list reader has
  // already chosen the class by it).
  explicit in_param(ReadCursor& cursor) : owner_(MakeReadAllocationsOwner<T>(1)) {
    cursor.Skip(1);
    read_value(cursor, value_);
    AdoptReadValue<T>(owner_, value_);
  }

  in_param(const in_param&) = default;
  in_param& operator=(const in_param&) = default;

  const T& Value() const { return value_; }

  const std::type_info& GetValueType() const override { return typeid(T); }
  const std::type_info& GetParamType() const override { return typeid(in_param<T>); }
  void Serialize(ByteSink sink) const override {
    WriteLE(sink, GetParamTypeCode(GetParamType()));
    write_value(sink, value_);
  }

 private:
  T value_{};
  [[no_unique_address]] ReadAllocationsOwner<T> owner_{};
};

template <InArrayElement T>
class in_array final : public i_in_param {
 public:
  using value_type = std::vector<T>;

  in_array(std::size_t count, const T* values) : values_(values, values + count) {}

  explicit in_array(ReadCursor& cursor) {
    cursor.Skip(1);
    const auto count = cursor.ReadLE<std::uint32_t>();
    // Before anything is sized: the count must fit in what remains.
    cursor.Require(std::size_t{count} * kMinWireSize<T>);
    owner_ = MakeReadAllocationsOwner<T>(count);
    values_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      T value{};
      read_value(cursor, value);
      AdoptReadValue<T>(owner_, value);
      values_.push_back(value);
    }
  }

  in_array(const in_array&) = default;
  in_array& operator=(const in_array&) = default;

  const std::vector<T>& Value() const { return values_; }

  const std::type_info& GetValueType() const override { return typeid(T); }
  const std::type_info& GetParamType() const override { return typeid(in_array<T>); }
  void Serialize(ByteSink sink) const override {
    WriteLE(sink, GetParamTypeCode(GetParamType()));
    WriteLE(sink, static_cast<std::uint32_t>(values_.size()));
    for (const T& value : values_) write_value(sink, value);
  }

 private:
  std::vector<T> values_;
  [[no_unique_address]] ReadAllocationsOwner<T> owner_{};
};

}  // namespace dromel
