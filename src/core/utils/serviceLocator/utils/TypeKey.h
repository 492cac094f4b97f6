#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>

namespace kestrune {

// What the service locator knows of a registered type. Every key of one type has the same hash
// code and names, since all three derive from the type's name.
struct TypeKey {
  std::int32_t hashCode = 0;
  // The namespace path and class name; absent for types without one (anonymous namespaces,
  // classes local to a function, closures).
  std::optional<std::string> qualifiedName;
  std::optional<std::string> simpleName;

  static TypeKey fromTypeInfo(const std::type_info& info);
  // The key of the type whose demangled name is the given text.
  static TypeKey fromName(const std::string& demangledName);

  friend bool operator==(const TypeKey&, const TypeKey&) = default;
};

template <class T>
const TypeKey& typeKeyOf() {
  static const TypeKey key = TypeKey::fromTypeInfo(typeid(T));
  return key;
}

}  // namespace kestrune
