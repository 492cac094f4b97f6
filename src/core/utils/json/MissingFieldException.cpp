/*
 * Builds the message of a missing-field failure and checks a record's seen flags against its
 * descriptor. The public constructor derives the message from the names. The private one takes a
 * finished message and sets hasPath_, which is how atPath marks its copy after appending the
 * location.
 */
#include "core/utils/json/MissingFieldException.h"

#include "core/utils/json/SerialDescriptor.h"
#include "core/utils/record/RecordText.h"

namespace kestrune {

namespace {

// One name gives the singular text. Any other count lists the names through recordText, so {"a",
// "b"} gives "Fields [a, b] are required ...".
std::string missingText(const std::vector<std::string>& fields, const std::string& serialName) {
  if (fields.size() == 1) {
    return "Field '" + fields.front() + "' is required for type with serial name '" + serialName +
           "', but it was missing";
  }
  return "Fields " + recordText::of(fields) + " are required for type with serial name '" +
         serialName + "', but they were missing";
}

}  // namespace

// The base is built before the members, so missingText reads missingFields before the member
// initializer moves it.
MissingFieldException::MissingFieldException(std::vector<std::string> missingFields,
                                             std::string serialName)
    : SerializationException(missingText(missingFields, serialName)),
      missingFields_(std::move(missingFields)),
      serialName_(std::move(serialName)) {}

MissingFieldException::MissingFieldException(std::vector<std::string> missingFields,
                                             std::string serialName, std::string message)
    : SerializationException(std::move(message)),
      missingFields_(std::move(missingFields)),
      serialName_(std::move(serialName)),
      hasPath_(true) {}

MissingFieldException MissingFieldException::atPath(const std::string& path) const {
  return MissingFieldException(missingFields_, serialName_,
                               message().value_or("") + " at path: " + path);
}

void MissingFieldException::throwIfMissing(const SerialDescriptor& descriptor,
                                           const std::vector<bool>& seen) {
  std::vector<std::string> missing;
  // Walks as many flags as seen holds; readStructure sizes it to the descriptor's element count.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i] && !descriptor.isElementOptional(i)) missing.push_back(descriptor.elementName(i));
  }
  if (!missing.empty()) throw MissingFieldException(std::move(missing), descriptor.serialName());
}

}  // namespace kestrune
