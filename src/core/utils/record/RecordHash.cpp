/*
 * Hashes a text over its UTF-16 code units, starting from zero and folding each unit in with
 * combine.
 */
#include "core/utils/record/RecordHash.h"

#include "core/utils/text/Utf16.h"

namespace kestrune::recordHash {

int32_t of(std::string_view text) {
  int32_t hash = 0;
  text::forEachUtf16Unit(text, [&](char16_t unit) { hash = combine(hash, unit); });
  return hash;
}

}  // namespace kestrune::recordHash
