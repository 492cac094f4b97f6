/*
 * Splits a URL into scheme, host and port through a libcurl URL handle, and decides from a mapped
 * address's colons whether it carries its own port.
 */
#include "platform/urlSession/UrlParts.h"

#include <curl/curl.h>

#include <array>
#include <utility>

namespace kestrune::platform {

std::optional<UrlParts> UrlParts::of(const std::string& url, bool lenient) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<UrlParts> parts;
  // Lenient reading guesses a missing scheme and accepts schemes libcurl does not support.
  const unsigned int flags = lenient ? CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME : 0U;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), flags) == CURLUE_OK) {
    parts.emplace();
    const std::array<std::pair<CURLUPart, std::string*>, 3> wanted = {
        std::pair{CURLUPART_SCHEME, &parts->scheme}, std::pair{CURLUPART_HOST, &parts->host},
        std::pair{CURLUPART_PORT, &parts->port}};
    for (const auto& [part, target] : wanted) {
      char* text = nullptr;
      // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none; a part that cannot
      // be read stays empty.
      if (curl_url_get(handle, part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK && text) {
        *target = text;
        curl_free(text);
      }
    }
  }
  curl_url_cleanup(handle);
  return parts;
}

bool UrlParts::addressNamesPort(const std::string& address) {
  const auto colon = address.find(':');
  return address.find("]:") != std::string::npos ||
         (!address.empty() && address.front() != '[' && colon != std::string::npos &&
          colon == address.rfind(':'));
}

}  // namespace kestrune::platform
