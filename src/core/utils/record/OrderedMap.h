#pragma once

// The map every part of the kit builds or decodes: iteration follows first insertion, a later put
// of a present key replaces the value in place, and erase keeps the order of the rest.

#include <tsl/ordered_map.h>

#include <optional>

namespace kestrune {

template <class Key, class Value>
using OrderedMap = tsl::ordered_map<Key, Value>;

// Record equality of maps: entry by entry, whatever the order (the map's own == is
// order-sensitive).
template <class Key, class Value>
bool sameEntries(const OrderedMap<Key, Value>& left, const OrderedMap<Key, Value>& right) {
  if (left.size() != right.size()) return false;
  for (const auto& [key, value] : left) {
    const auto found = right.find(key);
    if (found == right.end() || !(found->second == value)) return false;
  }
  return true;
}

template <class Key, class Value>
bool sameEntries(const std::optional<OrderedMap<Key, Value>>& left,
                 const std::optional<OrderedMap<Key, Value>>& right) {
  if (!left || !right) return left.has_value() == right.has_value();
  return sameEntries(*left, *right);
}

}  // namespace kestrune
