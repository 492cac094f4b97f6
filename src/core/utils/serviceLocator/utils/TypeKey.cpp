#include "core/utils/serviceLocator/utils/TypeKey.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace kestrune {

namespace {

std::int32_t textHash(const std::string& text) {
  std::uint32_t hash = 0;
  for (unsigned char c : text) hash = 31U * hash + c;
  return static_cast<std::int32_t>(hash);
}

bool hasNoQualifiedName(const std::string& name) {
  // Markers the demangler writes for types that cannot be named from outside.
  for (const char* marker : {"(anonymous namespace)", "{lambda", "{unnamed", "()::"}) {
    if (name.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> simpleNameOf(const std::string& name) {
  if (name.find("{lambda") != std::string::npos || name.find("{unnamed") != std::string::npos) {
    return std::nullopt;
  }
  // The last component at template depth zero.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' || c == '(') ++depth;
    if (c == '>' || c == ')') --depth;
    if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

}  // namespace

TypeKey TypeKey::fromName(const std::string& demangledName) {
  TypeKey key;
  key.hashCode = textHash(demangledName);
  if (!hasNoQualifiedName(demangledName)) key.qualifiedName = demangledName;
  key.simpleName = simpleNameOf(demangledName);
  return key;
}

TypeKey TypeKey::fromTypeInfo(const std::type_info& info) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(info.name(), nullptr, nullptr, &status), std::free);
  return fromName(status == 0 && demangled ? demangled.get() : info.name());
}

}  // namespace kestrune
