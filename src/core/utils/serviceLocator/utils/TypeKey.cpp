#include "core/utils/serviceLocator/utils/TypeKey.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace kestrune {

namespace {

std::int32_t textHash(const std::string& text) {
  std::uint32_t hash = 0;
  for (unsigned char c : text) hash = 31U * hash + c;
  return static_cast<std::int32_t>(hash);
}

bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// True when the text before `end` is a parameter list, maybe followed by the qualifiers of a
// member function: what "::" follows when the scope is a function ("f(int) const::Local") or an
// anonymous namespace ("(anonymous namespace)::Hidden").
bool endsWithParameterList(const std::string& name, std::size_t end) {
  while (end > 0) {
    if (name[end - 1] == ' ' || name[end - 1] == '&') {
      --end;
      continue;
    }
    std::size_t start = end;
    while (start > 0 && isIdentifierChar(name[start - 1])) --start;
    const std::string_view word(name.data() + start, end - start);
    if (word != "const" && word != "volatile" && word != "noexcept") break;
    end = start;
  }
  return end > 0 && name[end - 1] == ')';
}

// A type cannot be named from outside when any scope of its name, or of a template argument, is
// a function or an anonymous namespace, or is a name the compiler made up ("{lambda(int)#1}",
// "{unnamed type#1}").
bool hasNoQualifiedName(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '{' && (i == 0 || !isIdentifierChar(name[i - 1]))) return true;
    if (name.compare(i, 2, "::") == 0 && endsWithParameterList(name, i)) return true;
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
