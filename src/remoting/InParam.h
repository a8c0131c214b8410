// One typed argument or out-value of a remoted call (in_param<T>) or an
// array of them (in_array<T>), and its record: a one-byte type code and the
// payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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

// What the reader allocated inside the value of one parameter, given back
// when the last copy of that parameter goes: after every handler that could
// read the decoded list is done with it. Values that a caller packs have no
// such owner and stay the caller's.
template <class T>
class ReadAllocation {
 public:
  ReadAllocation() = default;
  ~ReadAllocation() {
    if (adopted_) ReadValueRelease<T>::Release(value_);
  }
  ReadAllocation(const ReadAllocation&) = delete;
  ReadAllocation& operator=(const ReadAllocation&) = delete;

  // Made before the value is read, so that adopting it cannot fail.
  void Adopt(const T& value) noexcept {
    value_ = value;
    adopted_ = true;
  }

 private:
  T value_{};
  bool adopted_ = false;
};

struct NoReadAllocation {};

template <class T>
using ReadAllocationOwner =
    std::conditional_t<ReadValueRelease<T>::kAllocates, std::shared_ptr<ReadAllocation<T>>, NoReadAllocation>;

template <class T>
void AdoptReadValue(ReadAllocationOwner<T>& owner, const T& value) {
  if constexpr (ReadValueRelease<T>::kAllocates) owner->Adopt(value);
}

template <class T>
ReadAllocationOwner<T> MakeReadAllocationOwner() {
  if constexpr (ReadValueRelease<T>::kAllocates) return std::make_shared<ReadAllocation<T>>();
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
  explicit in_param(ReadCursor& cursor) : owner_(MakeReadAllocationOwner<T>()) {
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
  [[no_unique_address]] ReadAllocationOwner<T> owner_{};
};

// The elements of an array parameter, shared by its copies. The reader's
// own elements give back what it allocated inside them with the last copy;
// elements a caller packed stay the caller's.
template <class T>
struct ArrayElements {
  enum Owner { kCaller, kReader };

  explicit ArrayElements(Owner owner) : owner(owner) {}
  ArrayElements(const T* first, std::size_t count) : values(first, first + count), owner(kCaller) {}
  ~ArrayElements() {
    if constexpr (ReadValueRelease<T>::kAllocates)
      if (owner == kReader)
        for (const T& value : values) ReadValueRelease<T>::Release(value);
  }
  ArrayElements(const ArrayElements&) = delete;
  ArrayElements& operator=(const ArrayElements&) = delete;

  std::vector<T> values;
  const Owner owner;
};

template <InArrayElement T>
class in_array final : public i_in_param {
 public:
  using value_type = std::vector<T>;

  in_array(std::size_t count, const T* values) : elements_(std::make_shared<ArrayElements<T>>(values, count)) {
    view_ = elements_->values;
  }

  // Refers to the caller's elements instead of copying them (a file block
  // or a stream piece is 64 KiB, packed once and sent at once): they must
  // stay unchanged while this parameter or a copy of it lives.
  static in_array Borrowing(std::span<const T> values) { return in_array(values); }

  explicit in_array(ReadCursor& cursor) {
    cursor.Skip(1);
    const auto count = cursor.ReadLE<std::uint32_t>();
    // Before anything is sized: the count must fit in what remains.
    cursor.Require(std::size_t{count} * kMinWireSize<T>);
    // One slot a record, and the values themselves are what a failure part
    // way through gives back: nothing is kept twice.
    auto elements = std::make_shared<ArrayElements<T>>(ArrayElements<T>::kReader);
    elements->values.reserve(count);
    if constexpr (std::is_same_v<T, unsigned char>) {
      elements->values.resize(count);
      cursor.ReadBytes(elements->values.data(), count);
    } else {
      for (std::uint32_t i = 0; i < count; ++i) {
        T value{};
        read_value(cursor, value);
        elements->values.push_back(value);  // within the reserved count, so it cannot fail
      }
    }
    elements_ = std::move(elements);
    view_ = elements_->values;
  }

  in_array(const in_array&) = default;
  in_array& operator=(const in_array&) = default;

  // A copy of the elements.
  value_type Value() const { return value_type(view_.begin(), view_.end()); }
  // The elements themselves, valid while this parameter (or, for a
  // borrowing one, the caller's elements) lives.
  std::span<const T> Elements() const { return view_; }

  const std::type_info& GetValueType() const override { return typeid(T); }
  const std::type_info& GetParamType() const override { return typeid(in_array<T>); }
  // What goes in front of `count` elements: for a request whose elements
  // are put in place after it (a file block read straight into it).
  static void SerializeHead(ByteSink sink, std::size_t count) {
    WriteLE(sink, GetParamTypeCode(typeid(in_array<T>)));
    WriteLE(sink, static_cast<std::uint32_t>(count));
  }

  void Serialize(ByteSink sink) const override {
    SerializeHead(sink, view_.size());
    if constexpr (std::is_same_v<T, unsigned char>) {
      WriteBytes(sink, view_.data(), view_.size());
    } else if constexpr (kFixedWireSize<T> != 0) {
      // Sized once for every record (a format list may fill a 16 MB
      // reply), then each written in place.
      ByteVector& target = SinkTarget(sink);
      const std::size_t at = target.size();
      target.resize(at + view_.size() * kFixedWireSize<T>);
      std::uint8_t* out = target.data() + at;
      for (const T& value : view_) {
        put_value(out, value);
        out += kFixedWireSize<T>;
      }
    } else {
      for (const T& value : view_) write_value(sink, value);
    }
  }

 private:
  explicit in_array(std::span<const T> borrowed) : view_(borrowed) {}

  // Null for a borrowing array.
  std::shared_ptr<const ArrayElements<T>> elements_;
  std::span<const T> view_;
};

}  // namespace dromel
