#pragma once

// Describes what a serializer reads and writes: its serial name (shown only in error texts), its
// kind, and for a record the element names in declared order with their optional flags.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

enum class SerialKind { String, Int, Boolean, List, Map, Class };

class SerialDescriptor {
 public:
  struct Element {
    std::string name;
    bool optional = false;
  };

  SerialDescriptor(std::string serialName, SerialKind kind, std::vector<Element> elements = {},
                   bool nullable = false);

  const std::string& serialName() const noexcept { return serialName_; }
  SerialKind kind() const noexcept { return kind_; }
  bool isNullable() const noexcept { return nullable_; }
  std::size_t elementsCount() const noexcept { return elements_.size(); }
  const std::string& elementName(std::size_t index) const { return elements_.at(index).name; }
  bool isElementOptional(std::size_t index) const { return elements_.at(index).optional; }
  // The declared index of a member name, if any.
  std::optional<int> elementIndex(std::string_view name) const;

  // The same shape with null accepted, for the nullable variant of a serializer.
  SerialDescriptor nullable() const;

 private:
  std::string serialName_;
  SerialKind kind_;
  std::vector<Element> elements_;
  bool nullable_;
};

}  // namespace kestrune
