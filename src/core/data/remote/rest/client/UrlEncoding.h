#pragma once

#include <string>
#include <string_view>

#include "core/data/remote/rest/client/HttpRequestData.h"

namespace kestrune::urlEncoding {

// Percent-encoding of UTF-8 bytes (an invalid sequence as U+FFFD): letters, digits and "-._~"
// stay, everything else becomes "%XX"; a blank becomes `blank` instead ("%20" or "+").
std::string encode(std::string_view text, std::string_view blank);
inline std::string queryName(std::string_view text) { return encode(text, "%20"); }
inline std::string queryValue(std::string_view text) { return encode(text, "+"); }
// "name=value" pairs joined by "&", blanks as "+" on both sides; fields without value left out.
std::string form(const FormFields& fields);

}  // namespace kestrune::urlEncoding
