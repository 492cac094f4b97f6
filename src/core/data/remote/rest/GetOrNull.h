#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/data/remote/rest/client/HeaderText.h"

namespace kestrune {

// The value of the first entry, in the map's own order, whose key equals `key` without regard to
// letter case.
template <class Map>
std::optional<typename Map::mapped_type> getOrNull(const Map& map,
                                                   std::string_view key = "set-cookie") {
  for (const auto& [name, value] : map) {
    if (headerText::equalsIgnoringCase(name, key)) return value;
  }
  return std::nullopt;
}

}  // namespace kestrune
