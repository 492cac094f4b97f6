#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

// A parsed Content-Type value: type, subtype and parameters.
class ContentType {
 public:
  ContentType(std::string type, std::string subtype,
              std::vector<std::pair<std::string, std::string>> parameters = {});

  // nullopt for a value that is not "type/subtype[; name=value]*".
  static std::optional<ContentType> parse(std::string_view text);

  const std::string& type() const noexcept { return type_; }
  const std::string& subtype() const noexcept { return subtype_; }
  std::optional<std::string> parameter(std::string_view name) const;

  // Matches a pattern such as "image/*" or "application/json", letter case ignored.
  bool match(std::string_view pattern) const;
  // "type/subtype", then "; name=value" for each parameter.
  std::string toString() const;

 private:
  std::string type_;
  std::string subtype_;
  std::vector<std::pair<std::string, std::string>> parameters_;
};

}  // namespace kestrune
