#include "platform/storage/KeyedArchiver.h"

#include <algorithm>
#include <array>

namespace kestrune::platform {

namespace {

// 0xFF never occurs in UTF-8, so an archive never reads back as a text.
constexpr std::array<std::uint8_t, 7> header = {0xFF, 'K', 'R', 'A', 1, 'N', 'b'};

}  // namespace

KeychainData KeyedArchiver::archivedDataWithBooleanNumber(bool flag) {
  KeychainData data(header.begin(), header.end());
  data.push_back(flag ? 1 : 0);
  return data;
}

std::optional<bool> KeyedArchiver::unarchiveBooleanNumber(const KeychainData& data) {
  if (data.size() != header.size() + 1 || !std::equal(header.begin(), header.end(), data.begin()))
    return std::nullopt;
  const auto value = data.back();
  if (value > 1) return std::nullopt;
  return value == 1;
}

}  // namespace kestrune::platform
