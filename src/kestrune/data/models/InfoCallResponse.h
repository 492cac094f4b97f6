/*
 * Declares the info answer model: three optional members fixed at construction and read through
 * getters. Its serializer is only forward-declared here.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/utils/record/OrderedMap.h"

namespace kestrune {

class InfoCallResponseSerializer;

// The body of the info answer; every member may be absent.
class InfoCallResponse {
 public:
  // Each member defaults to absent, so a value built by default equals one decoded from a body
  // that has none of the three keys.
  explicit InfoCallResponse(std::optional<std::string> umid = std::nullopt,
                            std::optional<int32_t> state = std::nullopt,
                            std::optional<OrderedMap<std::string, bool>> permissions = std::nullopt)
      : umid_(std::move(umid)), state_(state), permissions_(std::move(permissions)) {}

  // Getters return references into this value, so those references last only as long as the value
  // does.
  const std::optional<std::string>& umid() const noexcept { return umid_; }
  const std::optional<int32_t>& state() const noexcept { return state_; }
  const std::optional<OrderedMap<std::string, bool>>& permissions() const noexcept {
    return permissions_;
  }

  bool operator==(const InfoCallResponse& other) const;
  int32_t hashCode() const;
  std::string toString() const;

  static const InfoCallResponseSerializer& serializer();

 private:
  std::optional<std::string> umid_;
  std::optional<int32_t> state_;
  std::optional<OrderedMap<std::string, bool>> permissions_;
};

}  // namespace kestrune
