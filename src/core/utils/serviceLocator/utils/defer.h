#pragma once

#include <type_traits>
#include <utility>

#include "core/utils/serviceLocator/utils/Deferrable.h"

namespace kestrune {

// Runs block with a fresh Deferrable, then its actions, also when the block fails.
template <class Block>
auto defer(Block&& block) -> std::invoke_result_t<Block, Deferrable&> {
  Deferrable deferrable;
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Block, Deferrable&>>) {
      std::forward<Block>(block)(deferrable);
      deferrable.execute();
    } else {
      auto result = std::forward<Block>(block)(deferrable);
      deferrable.execute();
      return result;
    }
  } catch (...) {
    deferrable.execute();
    throw;
  }
}

}  // namespace kestrune
