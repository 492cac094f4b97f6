/*
 * Writes trees as text in the style the prettyPrint setting chooses, and leaves parsing to
 * JsonTreeReader.
 */
#include "core/utils/json/Json.h"

#include "core/utils/json/JsonTreeReader.h"

namespace kestrune {

std::string Json::write(const nlohmann::ordered_json& tree) const {
  // An indent of 4 when pretty, -1 for compact text; non-ASCII characters are written unescaped.
  return tree.dump(settings_.prettyPrint ? 4 : -1, ' ', false,
                   nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json Json::parse(std::string_view text) { return JsonTreeReader::read(text); }

}  // namespace kestrune
