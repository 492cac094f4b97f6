/*
 * Parses, queries and prints Content-Type values. parse splits the media type off at the first
 * semicolon, then reads the remaining semicolon-separated name=value parameters in order.
 * parameter and match compare names, types and subtypes with letter case ignored, and toString
 * writes the parts back in their stored order.
 */
#include "core/data/remote/rest/client/ContentType.h"

#include "core/data/remote/rest/client/HeaderText.h"

namespace kestrune {

using headerText::equalsIgnoringCase;
using headerText::trim;

ContentType::ContentType(std::string type, std::string subtype,
                         std::vector<std::pair<std::string, std::string>> parameters)
    : type_(std::move(type)), subtype_(std::move(subtype)), parameters_(std::move(parameters)) {}

std::optional<ContentType> ContentType::parse(std::string_view text) {
  const auto semicolon = text.find(';');
  const std::string_view mediaType = trim(text.substr(0, semicolon));
  const auto slash = mediaType.find('/');
  // Rejects a media type with no slash or with an empty side, such as "/json" or "text/"; trimming
  // comes first, so "text/ " is rejected too.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == mediaType.size()) {
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string_view rest = semicolon == std::string_view::npos ? "" : text.substr(semicolon + 1);
  while (!rest.empty()) {
    const auto next = rest.find(';');
    const std::string_view part = rest.substr(0, next);
    // A part without '=' is dropped, so "text/plain; foo; charset=utf-8" keeps only charset=utf-8.
    if (const auto equals = part.find('='); equals != std::string_view::npos) {
      std::string_view value = trim(part.substr(equals + 1));
      // Quotes are removed only when the value both starts and ends with one; nothing inside the
      // quotes is changed.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      parameters.emplace_back(std::string(trim(part.substr(0, equals))), std::string(value));
    }
    rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
  }
  return ContentType(std::string(trim(mediaType.substr(0, slash))),
                     std::string(trim(mediaType.substr(slash + 1))), std::move(parameters));
}

std::optional<std::string> ContentType::parameter(std::string_view name) const {
  for (const auto& [key, value] : parameters_) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

bool ContentType::match(std::string_view pattern) const {
  const auto slash = pattern.find('/');
  const std::string_view type = pattern.substr(0, slash);
  // A pattern without a slash matches any subtype, so "text" matches "text/html".
  const std::string_view subtype =
      slash == std::string_view::npos ? std::string_view("*") : pattern.substr(slash + 1);
  return (type == "*" || equalsIgnoringCase(type, type_)) &&
         (subtype == "*" || equalsIgnoringCase(subtype, subtype_));
}

std::string ContentType::toString() const {
  std::string out = type_ + "/" + subtype_;
  for (const auto& [name, value] : parameters_) out += "; " + name + "=" + value;
  return out;
}

}  // namespace kestrune
