/*
 * Stores a descriptor's parts and answers its two derived queries: a linear lookup by name and the
 * nullable copy.
 */
#include "core/utils/json/SerialDescriptor.h"

namespace kestrune {

SerialDescriptor::SerialDescriptor(std::string serialName, SerialKind kind,
                                   std::vector<Element> elements, bool nullable)
    : serialName_(std::move(serialName)),
      kind_(kind),
      elements_(std::move(elements)),
      nullable_(nullable) {}

std::optional<int> SerialDescriptor::elementIndex(std::string_view name) const {
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

SerialDescriptor SerialDescriptor::nullable() const {
  if (nullable_) return *this;
  return SerialDescriptor(serialName_ + "?", kind_, elements_, true);
}

}  // namespace kestrune
