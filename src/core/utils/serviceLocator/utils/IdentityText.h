#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// Identity-based hash and text for objects the service locator holds without knowing their type.
std::int32_t identityHash(const void* object) noexcept;
std::string identityText(const char* kind, const void* object);

}  // namespace kestrune
