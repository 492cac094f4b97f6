#pragma once

#include <kestrune/KRSDKBase.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// What a serializer reads and writes: its serial name and its members in declared order.
class KESTRUNE_EXPORT KRSDKSerialDescriptor : public KRSDKBase {
 public:
  struct Element {
    std::string name;
    bool optional = false;
  };

  KRSDKSerialDescriptor(std::string serialName, std::vector<Element> elements);
  ~KRSDKSerialDescriptor() override;

  const std::string& serialName() const noexcept { return serialName_; }
  std::size_t elementsCount() const noexcept { return elements_.size(); }
  // Throws std::out_of_range for an index at or past elementsCount().
  const std::string& elementName(std::size_t index) const { return elements_.at(index).name; }
  bool isElementOptional(std::size_t index) const { return elements_.at(index).optional; }

 private:
  std::string serialName_;
  std::vector<Element> elements_;
};
