#pragma once

#include <string>
#include <string_view>

namespace kestrune::headerText {

// Locale-independent helpers for header names and values.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string toLower(std::string_view text);
std::string_view trim(std::string_view text);

}  // namespace kestrune::headerText
