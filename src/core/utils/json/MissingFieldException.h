#pragma once

// A record's required members were missing. The serializer throws it without a path; the JSON
// reader rethrows it once with " at path: " and the path of the object appended.

#include <string>
#include <vector>

#include "core/utils/json/SerializationException.h"

namespace kestrune {

class SerialDescriptor;

class MissingFieldException : public SerializationException {
 public:
  MissingFieldException(std::vector<std::string> missingFields, std::string serialName);

  const std::vector<std::string>& missingFields() const noexcept { return missingFields_; }
  const std::string& serialName() const noexcept { return serialName_; }
  bool hasPath() const noexcept { return hasPath_; }
  MissingFieldException atPath(const std::string& path) const;

  // Throws when an element that is not optional is unseen; names them in declared order.
  static void throwIfMissing(const SerialDescriptor& descriptor, const std::vector<bool>& seen);

 private:
  MissingFieldException(std::vector<std::string> missingFields, std::string serialName,
                        std::string message);

  std::vector<std::string> missingFields_;
  std::string serialName_;
  bool hasPath_ = false;
};

}  // namespace kestrune
