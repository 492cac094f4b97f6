/*
 * Builds the text blocks that the HTTP client's trace logger receives for a request, a response or
 * a failure. Requests and responses both list their headers through headerLines, which groups
 * repeated names, masks Authorization and sorts by name. Both end with shownBody, which keeps only
 * the first 2048 bytes of the body. A response body is decoded through HttpResponse::bodyAsText
 * and is replaced by a placeholder when its charset is unknown or it does not look like text.
 */
#include "core/data/remote/rest/client/HttpTrace.h"

#include <algorithm>
#include <vector>

#include "core/data/remote/rest/client/CharsetDecodingException.h"
#include "core/data/remote/rest/client/HeaderText.h"

namespace kestrune {

using headerText::equalsIgnoringCase;

namespace {

// The logger re-indents at every bracket, which costs the square of the nesting depth: only the
// start of a body is written.
constexpr std::size_t kShownBodyBytes = 2048;

// A text of exactly 2048 bytes is kept whole. A longer one is cut and the rest counted: 3000 ASCII
// bytes keep 2048 and report 952 more.
std::string shownBody(std::string_view text) {
  if (text.size() <= kShownBodyBytes) return std::string(text);
  // text[cut] is in range here because the size is greater than the cut. Stepping back over
  // continuation bytes (10xxxxxx) stops at a lead byte, so the kept part ends just before that
  // character.
  std::size_t cut = kShownBodyBytes;
  // Never split a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\n[" + std::to_string(text.size() - cut) +
         " more bytes not shown]";
}

}  // namespace

std::string HttpTrace::headerLines(const HttpHeaders& headers) {
  // Sorted by name; the values of one name joined by "; ".
  auto grouped = groupByName(headers);
  for (auto& [name, values] : grouped) {
    // Masking runs after grouping, so every value of the name, in any letter case, becomes "***".
    if (equalsIgnoringCase(name, "Authorization")) std::fill(values.begin(), values.end(), "***");
  }
  // The comparison is byte-wise and case-sensitive, so "Zeta" sorts before "accept".
  std::stable_sort(grouped.begin(), grouped.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, values] : grouped) {
    out += "-> " + name + ": ";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "; " : "") + values[i];
    out += "\n";
  }
  return out;
}

std::string HttpTrace::request(const std::string& url, const std::string& method,
                               const HttpHeaders& headers,
                               const std::optional<OutgoingBody>& body) {
  std::string out = "REQUEST: " + url + "\nMETHOD: " + method + "\nCOMMON HEADERS\n";
  out += headerLines(headers);
  out += "CONTENT HEADERS\n";
  if (body) {
    // The length is the byte count of the body text.
    out += "-> Content-Length: " + std::to_string(body->text.size()) + "\n";
    out += "-> Content-Type: " + body->contentType + "\n";
  }
  out += "BODY Content-Type: " + (body ? body->contentType : std::string("null")) + "\n";
  out += "BODY START\n" + (body ? shownBody(body->text) : std::string()) + "\nBODY END";
  return out;
}

std::string HttpTrace::response(const HttpResponse& response) {
  const auto type = response.contentType();
  std::string out = "RESPONSE: " + response.statusText() + "\nMETHOD: " + response.requestMethod() +
                    "\nFROM: " + response.requestUrl() + "\nCOMMON HEADERS\n";
  out += headerLines(response.headers());
  out += "BODY Content-Type: " + (type ? type->toString() : std::string("null")) + "\n";
  std::string text;
  try {
    text = response.bodyAsText();
  } catch (const CharsetDecodingException&) {
    // An unknown charset does not make the trace fail; the body is left out instead.
    text = "[response body omitted]";
  }
  // A body that is not text (an image, say) is left out rather than written as garbage.
  if (text.find('\0') != std::string::npos || text.find("\xEF\xBF\xBD") != std::string::npos) {
    // bodyAsText also produces U+FFFD for invalid UTF-8 and for high bytes under an ASCII charset,
    // so such bodies are dropped whole.
    text = "[response body omitted]";
  }
  out += "BODY START\n" + shownBody(text) + "\nBODY END";
  return out;
}

std::string HttpTrace::failedRequest(const std::string& url, const std::string& failure) {
  return "REQUEST " + url + " failed with exception: " + failure;
}

}  // namespace kestrune
