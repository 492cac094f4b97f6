#pragma once

// Text forms of record fields, shared by every value type of the kit: a text as itself, absent as
// "null", a boolean as true or false, an integer in decimal, a list as "[a, b]", a map as
// "{k=v, k2=v2}", a record through its `std::string toString() const`.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/utils/record/OrderedMap.h"

namespace kestrune::recordText {

inline std::string of(const std::string& text) { return text; }
inline std::string of(bool flag) { return flag ? "true" : "false"; }
inline std::string of(int32_t number) { return std::to_string(number); }

// Declared first so that each template sees the others whatever their nesting.
template <class T>
std::string of(const std::optional<T>& value);
template <class T>
std::string of(const std::vector<T>& list);
template <class Key, class Value>
std::string of(const OrderedMap<Key, Value>& map);

template <class Record>
requires requires(const Record& record) {
  { record.toString() } -> std::convertible_to<std::string>;
}
std::string of(const Record& record) { return record.toString(); }

template <class T>
std::string of(const std::optional<T>& value) {
  return value ? of(*value) : std::string("null");
}

template <class T>
std::string of(const std::vector<T>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    out += of(list[i]);
  }
  return out + "]";
}

template <class Key, class Value>
std::string of(const OrderedMap<Key, Value>& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ", ";
    first = false;
    out += of(key) + "=" + of(value);
  }
  return out + "}";
}

}  // namespace kestrune::recordText
