#pragma once

#include <string_view>

namespace kestrune {

// How long an instance made by a registration's factory is shared.
enum class ScopeType { Singleton = 0, Cached = 1, Graph = 2, Weak = 3 };

std::string_view name(ScopeType type) noexcept;

}  // namespace kestrune
