/*
 * Writes values into one node of an insertion-ordered JSON tree. A record becomes an object whose
 * members are created by declared name as its elements are written. Lists and maps become arrays
 * or objects that grow one child at a time. Each child encoder points into its parent's storage,
 * so it must be finished before the parent gains another child.
 */
#include "core/utils/json/JsonEncoder.h"

namespace kestrune {

JsonEncoder::JsonEncoder(nlohmann::ordered_json& node, const JsonSettings& settings)
    : node_(&node), settings_(&settings) {}

void JsonEncoder::encodeString(std::string_view value) { *node_ = std::string(value); }
void JsonEncoder::encodeInt(int32_t value) { *node_ = value; }
void JsonEncoder::encodeBoolean(bool value) { *node_ = value; }
void JsonEncoder::encodeNull() { *node_ = nullptr; }

// Replaces whatever the node held, so the elements written next become its only members.
void JsonEncoder::beginStructure(const SerialDescriptor&) {
  *node_ = nlohmann::ordered_json::object();
}

void JsonEncoder::endStructure(const SerialDescriptor&) {}

bool JsonEncoder::shouldEncodeElementDefault(const SerialDescriptor&, std::size_t) const {
  // Every element gets the same answer, decided by the encodeDefaults setting alone.
  return settings_->encodeDefaults;
}

void JsonEncoder::encodeStringElement(const SerialDescriptor& descriptor, std::size_t index,
                                      std::string_view value) {
  elementEncoder(descriptor, index).encodeString(value);
}

void JsonEncoder::encodeIntElement(const SerialDescriptor& descriptor, std::size_t index,
                                   int32_t value) {
  elementEncoder(descriptor, index).encodeInt(value);
}

void JsonEncoder::beginCollection(const SerialDescriptor& descriptor) {
  *node_ = descriptor.kind() == SerialKind::Map ? nlohmann::ordered_json::object()
                                                : nlohmann::ordered_json::array();
}

JsonEncoder JsonEncoder::listElementEncoder() {
  // A null placeholder is appended first, and the returned encoder overwrites it.
  node_->push_back(nullptr);
  return JsonEncoder(node_->back(), *settings_);
}

JsonEncoder JsonEncoder::mapValueEncoder(const std::string& key) {
  // The map's keys are unique, so each is appended without the object's linear search by name,
  // which would make wide maps cost quadratic time.
  auto& members = node_->get_ref<nlohmann::ordered_json::object_t&>();
  members.emplace_back(key, nullptr);
  return JsonEncoder(members.back().second, *settings_);
}

JsonEncoder JsonEncoder::elementEncoder(const SerialDescriptor& descriptor, std::size_t index) {
  // operator[] appends the member if its name is new, or reuses the existing member if the name
  // was already written.
  return JsonEncoder((*node_)[descriptor.elementName(index)], *settings_);
}

}  // namespace kestrune
