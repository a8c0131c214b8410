// The properties of one device-information element or item: values with
// their access, valid values in the WIA attribute forms, and the rules that
// keep dependent values (sizes from extents, extents from resolutions) in
// step. Thread-safe: every storage over the set may be called at once.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "PropertyValue.h"

namespace testbed::wia {

// The kinds of valid values (WIA_PROP_NONE, _RANGE, _LIST, _FLAG).
enum class ValidKind { None, Range, List, Flag };

struct Property {
  PROPID id;
  Text name;
  Value value;
  ULONG access;  // WIA_PROP_READ, WIA_PROP_RW
  ValidKind kind = ValidKind::None;
  // The attribute value GetPropertyAttributes hands out: a range
  // (min, nominal, max, step), a list (count, nominal, values...; for
  // VT_CLSID lists the first element repeats the nominal, as a GUID cannot
  // carry the count) or flags (nominal, valid bits).
  Value valid;
};

class PropertySet {
 public:
  // Brings dependent properties up to date after the written ones changed
  // (called with the set's lock held, on the staged copy).
  using Rule = std::function<void(std::vector<Property>& properties, const std::vector<PROPID>& written)>;

  PropertySet() = default;
  explicit PropertySet(std::vector<Property> properties, Rule rule = {});
  PropertySet(const PropertySet&) = delete;
  PropertySet& operator=(const PropertySet&) = delete;

  // The value of one property, copied.
  std::optional<Value> Get(PROPID id) const;
  LONG Number(PROPID id) const;
  // Reading: resolves each spec to a property (by id or, ignoring case,
  // by name) and copies what `visit` needs under the lock.
  void Visit(const std::function<void(const std::vector<Property>&)>& visit) const;

  // All or nothing: E_ACCESSDENIED for a read-only property, E_INVALIDARG
  // for an unknown one, a value of another type, or one outside the valid
  // values (after the rules brought ranges up to date).
  HRESULT Write(ULONG count, const PROPSPEC specs[], const PROPVARIANT values[]);

  // Sets a value without the checks (the service's own changes).
  void Set(PROPID id, Value value);

 private:
  mutable std::mutex lock_;
  std::vector<Property> properties_;
  Rule rule_;
};

// The property a spec names; null when none.
const Property* Find(const std::vector<Property>& properties, const PROPSPEC& spec);
Property* FindId(std::vector<Property>& properties, PROPID id);
// Whether `value` lies in the property's valid values.
bool IsValid(const Property& property, const PROPVARIANT& value);

}  // namespace testbed::wia
