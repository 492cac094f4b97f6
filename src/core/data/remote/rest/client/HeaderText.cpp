/*
 * Folds only ASCII A to Z, byte by byte, so header comparisons and lowercasing ignore the locale
 * and leave every other byte, UTF-8 included, unchanged.
 */
#include "core/data/remote/rest/client/HeaderText.h"

#include <algorithm>

namespace kestrune::headerText {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Sizes are checked first because this std::equal reads b for the full length of a.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string toLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace kestrune::headerText
