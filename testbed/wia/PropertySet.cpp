/*
 * Stores properties behind one mutex and decides which new values they accept. Write works on a
 * staged copy: it applies the values, lets the rule adjust dependent properties, checks the
 * written ones and only then replaces the live list. Set skips the checks and changes the live
 * list directly. The mutex is not recursive, so a rule or visitor must not call back into the same
 * set.
 */
#include "PropertySet.h"

#include <algorithm>
#include <cwctype>

namespace testbed::wia {
namespace {

// Walks both names together and needs a non-null, terminated other, which Find ensures. The final
// length test rejects a mere prefix: "Item" against a stored "Item Name" stops at 4, not 9.
bool SameName(const Text& name, const OLECHAR* other) {
  std::size_t i = 0;
  for (; other[i]; ++i) {
    if (i >= name.size()) return false;
    if (std::towlower(static_cast<wint_t>(name[i])) != std::towlower(static_cast<wint_t>(other[i]))) return false;
  }
  return i == name.size();
}

bool InRange(const Property& property, LONG number) {
  const PROPVARIANT& range = property.valid.get();
  // Valid data that is not in range form sets no limit.
  if (range.vt != (VT_VECTOR | VT_I4) || range.cal.cElems < WIA_RANGE_NUM_ELEMS) return true;
  const LONG* r = range.cal.pElems;
  if (number < r[WIA_RANGE_MIN] || number > r[WIA_RANGE_MAX]) return false;
  // With minimum 50 and step 25, 75 passes because 25 % 25 is 0, while 60 leaves 10 and fails. A
  // step of 1 or less accepts any number within the bounds and keeps zero out of the remainder.
  return r[WIA_RANGE_STEP] <= 1 || (number - r[WIA_RANGE_MIN]) % r[WIA_RANGE_STEP] == 0;
}

bool InList(const Property& property, const PROPVARIANT& value) {
  const PROPVARIANT& list = property.valid.get();
  if (list.vt == (VT_VECTOR | VT_CLSID)) {
    if (value.vt != VT_CLSID || !value.puuid) return false;
    // The leading entries are not choices, so the search starts at WIA_LIST_VALUES; the nominal
    // value counts only if it is repeated among them.
    for (ULONG i = WIA_LIST_VALUES; i < list.cauuid.cElems; ++i)
      if (IsEqualGUID(list.cauuid.pElems[i], *value.puuid)) return true;
    return false;
  }
  if (list.vt != (VT_VECTOR | VT_I4)) return true;
  for (ULONG i = WIA_LIST_VALUES; i < list.cal.cElems; ++i)
    if (list.cal.pElems[i] == NumberOf(value)) return true;
  return false;
}

bool InFlags(const Property& property, LONG number) {
  const PROPVARIANT& flags = property.valid.get();
  if (flags.vt != (VT_VECTOR | VT_I4) || flags.cal.cElems < WIA_FLAG_NUM_ELEMS) return true;
  // Rejects any bit outside the mask: with valid bits 3, the value 1 passes, but 5 leaves bit 4
  // and fails.
  return (number & ~flags.cal.pElems[WIA_FLAG_VALUES]) == 0;
}

}  // namespace

const Property* Find(const std::vector<Property>& properties, const PROPSPEC& spec) {
  for (const Property& property : properties) {
    if (spec.ulKind == PRSPEC_PROPID && property.id == spec.propid) return &property;
    if (spec.ulKind == PRSPEC_LPWSTR && spec.lpwstr && SameName(property.name, spec.lpwstr)) return &property;
  }
  return nullptr;
}

Property* FindId(std::vector<Property>& properties, PROPID id) {
  for (Property& property : properties)
    if (property.id == id) return &property;
  return nullptr;
}

bool IsValid(const Property& property, const PROPVARIANT& value) {
  // The type is compared first, so the number and list checks work on a value of the property's
  // own type.
  if (value.vt != property.value.vt()) return false;
  switch (property.kind) {
    case ValidKind::None: return true;
    case ValidKind::Range: return InRange(property, NumberOf(value));
    case ValidKind::List: return InList(property, value);
    case ValidKind::Flag: return InFlags(property, NumberOf(value));
  }
  return false;
}

PropertySet::PropertySet(std::vector<Property> properties, Rule rule)
    : properties_(std::move(properties)), rule_(std::move(rule)) {
  // The empty list of written ids lets the rule align dependent values from the start, so a rule
  // must cope with it.
  if (rule_) rule_(properties_, {});
}

std::optional<Value> PropertySet::Get(PROPID id) const {
  std::lock_guard lock(lock_);
  for (const Property& property : properties_)
    if (property.id == id) return property.value;
  return std::nullopt;
}

// A missing property reads as 0, the same as a stored 0; use Get to tell them apart. Get takes the
// lock, so this method must not hold it.
LONG PropertySet::Number(PROPID id) const {
  const std::optional<Value> value = Get(id);
  return value ? NumberOf(value->get()) : 0;
}

void PropertySet::Visit(const std::function<void(const std::vector<Property>&)>& visit) const {
  std::lock_guard lock(lock_);
  visit(properties_);
}

HRESULT PropertySet::Write(ULONG count, const PROPSPEC specs[], const PROPVARIANT values[]) {
  std::lock_guard lock(lock_);
  // An early return simply drops this copy, so a failure at the last value leaves earlier ones
  // unapplied too.
  std::vector<Property> staged = properties_;
  std::vector<PROPID> written;
  for (ULONG i = 0; i < count; ++i) {
    // Lookup uses the staged list, so a property named twice is written twice and the later value
    // wins.
    const Property* found = Find(staged, specs[i]);
    if (!found) return E_INVALIDARG;
    if (!(found->access & WIA_PROP_WRITE)) return E_ACCESSDENIED;
    if (values[i].vt != found->value.vt()) return E_INVALIDARG;
    Property* target = FindId(staged, found->id);
    PROPVARIANT copy;
    if (HRESULT hr = CopyValue(values[i], &copy); FAILED(hr)) return hr;
    target->value = Value::Adopt(copy);
    written.push_back(target->id);
  }
  // The rule runs before validation because one write may change both a value and the range that
  // limits another. Checking first would test against outdated limits.
  if (rule_) rule_(staged, written);
  for (PROPID id : written)
    if (const Property* property = FindId(staged, id); !IsValid(*property, property->value.get())) return E_INVALIDARG;
  properties_ = std::move(staged);
  return S_OK;
}

void PropertySet::Set(PROPID id, Value value) {
  std::lock_guard lock(lock_);
  // An unknown id is ignored without an error, and the rule does not run.
  if (Property* property = FindId(properties_, id)) {
    property->value = std::move(value);
    if (rule_) rule_(properties_, {id});
  }
}

}  // namespace testbed::wia
