#pragma once

// The 32-bit record hash shared by every value type of the kit (users, options, cookies, payloads,
// server configuration): fields combine as 31 * hash + next in wrapping arithmetic; a text hashes
// over its UTF-16 code units, a list starts from 1, a map sums key XOR value, absent is 0, a
// boolean 1 or 0, an integer itself. A record type joins in by having `int32_t hashCode() const`.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/utils/record/OrderedMap.h"

namespace kestrune::recordHash {

constexpr int32_t combine(int32_t hash, int32_t next) {
  return static_cast<int32_t>(static_cast<uint32_t>(hash) * 31u + static_cast<uint32_t>(next));
}

int32_t of(std::string_view text);
inline int32_t of(const std::string& text) { return of(std::string_view(text)); }
inline int32_t of(const char* text) { return of(std::string_view(text)); }
constexpr int32_t of(bool flag) { return flag ? 1 : 0; }
constexpr int32_t of(int32_t number) { return number; }

// Declared first so that each template sees the others whatever their nesting.
template <class T>
int32_t of(const std::optional<T>& value);
template <class T>
int32_t of(const std::vector<T>& list);
template <class Key, class Value>
int32_t of(const OrderedMap<Key, Value>& map);

template <class Record>
requires requires(const Record& record) {
  { record.hashCode() } -> std::same_as<int32_t>;
}
int32_t of(const Record& record) { return record.hashCode(); }

template <class T>
int32_t of(const std::optional<T>& value) {
  return value ? of(*value) : 0;
}

template <class T>
int32_t of(const std::vector<T>& list) {
  int32_t hash = 1;
  for (const auto& element : list) hash = combine(hash, of(element));
  return hash;
}

template <class Key, class Value>
int32_t of(const OrderedMap<Key, Value>& map) {
  uint32_t sum = 0;
  for (const auto& [key, value] : map) {
    sum += static_cast<uint32_t>(of(key) ^ of(value));
  }
  return static_cast<int32_t>(sum);
}

// The hash of a record with these fields, in declared order.
template <class First, class... Rest>
int32_t ofFields(const First& first, const Rest&... rest) {
  int32_t hash = of(first);
  ((hash = combine(hash, of(rest))), ...);
  return hash;
}

}  // namespace kestrune::recordHash
