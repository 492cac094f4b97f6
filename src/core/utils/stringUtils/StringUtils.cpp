/*
 * Hashes the whole text in one Sha256 pass and returns its digest string.
 */
#include "core/utils/stringUtils/StringUtils.h"

#include "core/utils/security/Sha256.h"

namespace kestrune {

std::string StringUtils::stringToSha256String(std::string_view text) {
  Sha256 sha;
  sha.update(text);
  return sha.digest();
}

}  // namespace kestrune
