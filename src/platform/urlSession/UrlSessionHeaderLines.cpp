#include "platform/urlSession/UrlSessionHeaderLines.h"

#include <algorithm>
#include <string_view>

#include "platform/urlSession/UrlSessionText.h"

namespace kestrune::platform {

namespace {

using urlSessionText::equalsIgnoringCase;
using Part = std::string_view;

// Calls `line` with the parts of every header line of the exchange, in order: the one place that
// says what the lines are, both for sizing their text and for writing it.
template <typename Line>
void forEachHeaderLine(const UrlHeaders& headers, bool dropCredentials, Line&& line) {
  const auto sent = [dropCredentials](const std::string& name) {
    return !dropCredentials ||
           (!equalsIgnoringCase(name, "Authorization") && !equalsIgnoringCase(name, "Cookie"));
  };
  bool hasAccept = false;
  bool hasContentType = false;
  for (const auto& [name, value] : headers) {
    if (!sent(name)) continue;
    hasAccept = hasAccept || equalsIgnoringCase(name, "Accept");
    hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
    // The engine drops "Name:" with nothing but blanks after it; "Name;" sends it empty.
    if (value.find_first_not_of(" \t") == std::string::npos) {
      line(name, ";", {});
    } else {
      line(name, ": ", value);
    }
  }
  if (!hasAccept) line("Accept:", {}, {});
  if (!hasContentType) line("Content-Type:", {}, {});
  line("Expect:", {}, {});
}

}  // namespace

curl_slist* UrlSessionHeaderLines::list(const UrlHeaders& headers, bool dropCredentials) {
  std::size_t size = 0;
  std::size_t lines = 0;
  forEachHeaderLine(headers, dropCredentials, [&](Part name, Part separator, Part value) {
    size += name.size() + separator.size() + value.size() + 1;
    ++lines;
  });
  // Sized once, so that the text never moves under the list.
  text_.assign(size, '\0');
  char* cursor = text_.data();
  list_.clear();
  list_.reserve(lines);
  forEachHeaderLine(headers, dropCredentials, [&](Part name, Part separator, Part value) {
    list_.push_back({cursor, nullptr});
    for (const Part part : {name, separator, value}) {
      cursor = std::copy(part.begin(), part.end(), cursor);
    }
    ++cursor;  // past the line's terminator
  });
  for (std::size_t i = 0; i + 1 < list_.size(); ++i) {
    list_[i].next = &list_[i + 1];
  }
  return list_.data();
}

}  // namespace kestrune::platform
