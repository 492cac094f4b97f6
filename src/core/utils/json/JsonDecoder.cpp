/*
 * Reads typed values from one node of a JSON tree, checks each node's JSON type and names its path
 * on mismatch. A record is read in three steps: beginStructure, then repeated decodeElementIndex
 * calls that walk the object's members, then a read of just the element that was returned. Each
 * element read gets a child decoder at path.member. The decoder holds only pointers to the tree
 * and settings, so both must outlive it.
 */
#include "core/utils/json/JsonDecoder.h"

#include <limits>

#include "core/utils/json/JsonDecodingException.h"

namespace kestrune {

JsonDecoder::JsonDecoder(const nlohmann::ordered_json& node, std::string path,
                         const JsonSettings& settings)
    : node_(&node), path_(std::move(path)), settings_(&settings) {}

void JsonDecoder::expect(bool matches, const char* what) const {
  if (matches) return;
  // The text names the types and the path, never the value, e.g. "Expected a JSON string but found
  // number at path: $.id".
  throw JsonDecodingException(std::string("Expected a JSON ") + what + " but found " +
                              (node_->is_null() ? "null" : node_->type_name()) +
                              " at path: " + path_);
}

std::string JsonDecoder::decodeString() const {
  expect(node_->is_string(), "string");
  return node_->get<std::string>();
}

int32_t JsonDecoder::decodeInt() const {
  if (node_->is_number_integer()) {
    const auto value = node_->get<int64_t>();
    // An unsigned value is checked as uint64_t, since one above INT64_MAX read as int64_t would
    // come out negative; 3000000000 is refused here.
    const bool unsignedHuge =
        node_->is_number_unsigned() &&
        node_->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (!unsignedHuge && value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int32_t>(value);
    }
  }
  // Floats, non-integers and out-of-range integers all end here; expect(false) throws, so the
  // return is never reached.
  expect(false, "32-bit integer");
  return 0;
}

bool JsonDecoder::decodeBoolean() const {
  expect(node_->is_boolean(), "boolean");
  return node_->get<bool>();
}

bool JsonDecoder::decodeNotNullMark() const { return !node_->is_null(); }

void JsonDecoder::beginStructure(const SerialDescriptor&) {
  expect(node_->is_object(), "object");
  nextMember_ = node_->cbegin();
  currentMember_ = nullptr;
}

int JsonDecoder::decodeElementIndex(const SerialDescriptor& descriptor) {
  while (nextMember_ != node_->cend()) {
    const auto member = nextMember_++;
    // Turns the member name into its declared index; an undeclared name throws unless
    // ignoreUnknownKeys lets it be skipped.
    if (const auto index = descriptor.elementIndex(member.key())) {
      currentMember_ = &member.value();
      currentIndex_ = static_cast<std::size_t>(*index);
      return *index;
    }
    if (!settings_->ignoreUnknownKeys) {
      throw JsonDecodingException("Unknown member '" + member.key() +
                                  "' for type with serial name '" + descriptor.serialName() +
                                  "' at path: " + path_);
    }
  }
  // With no current member left, any further element read fails as out of turn.
  currentMember_ = nullptr;
  return kDecodeDone;
}

JsonDecoder JsonDecoder::elementDecoder(const SerialDescriptor& descriptor,
                                        std::size_t index) const {
  // Only the index the last decodeElementIndex returned may be read: asking for 2 after 0 was
  // returned throws.
  if (currentMember_ == nullptr || currentIndex_ != index) {
    throw JsonDecodingException("Element '" + descriptor.elementName(index) +
                                "' read out of turn at path: " + path_);
  }
  // The child's path extends this one, so "$" and "name" give "$.name".
  return JsonDecoder(*currentMember_, memberPath(descriptor.elementName(index)), *settings_);
}

std::string JsonDecoder::decodeStringElement(const SerialDescriptor& descriptor,
                                             std::size_t index) const {
  return elementDecoder(descriptor, index).decodeString();
}

int32_t JsonDecoder::decodeIntElement(const SerialDescriptor& descriptor, std::size_t index) const {
  return elementDecoder(descriptor, index).decodeInt();
}

void JsonDecoder::endStructure(const SerialDescriptor&) { currentMember_ = nullptr; }

std::string JsonDecoder::memberPath(const std::string& name) const { return path_ + "." + name; }

}  // namespace kestrune
