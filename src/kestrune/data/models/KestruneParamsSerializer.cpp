/*
 * Maps the server configuration to and from a JSON object. The baseUrl at index 0 is required,
 * while identIdNames at 1 and the ident, info and track paths at 2 to 4 are optional. The
 * descriptor, the child list, serialize and deserialize all use this same order, so a change to
 * one must be made in all four.
 */
#include "kestrune/data/models/KestruneParamsSerializer.h"

#include <array>

#include "core/utils/json/ElementSerializers.h"

namespace kestrune {

KestruneParamsSerializer::KestruneParamsSerializer()
    : RecordSerializer(SerialDescriptor("com.mirelta.kestrune.data.models.KestruneParams",
                                        SerialKind::Class,
                                        {{"baseUrl", false},
                                         {"identIdNames", true},
                                         {"identPath", true},
                                         {"infoPath", true},
                                         {"trackPath", true}})) {}

const KestruneParamsSerializer& KestruneParamsSerializer::instance() {
  static const auto* const serializer = new KestruneParamsSerializer();
  return *serializer;
}

std::vector<const SerializerBase*> KestruneParamsSerializer::childSerializers() const {
  // Built once and never freed; its five entries follow the descriptor's indexes.
  static const auto* const children = new std::vector<const SerializerBase*>{
      &StringSerializer::instance(), &elementSerializers::nullableStringList(),
      &elementSerializers::nullableString(), &elementSerializers::nullableString(),
      &elementSerializers::nullableString()};
  return *children;
}

void KestruneParamsSerializer::serialize(JsonEncoder& encoder, const KestruneParams& value) const {
  writeStructure(encoder, [&](JsonEncoder& out) {
    out.encodeStringElement(descriptor_, 0, value.baseUrl());
    // Optional members go through writeOptionalElement, while the required base URL is written
    // directly.
    writeOptionalElement(out, 1, elementSerializers::nullableStringList(), value.identIdNames());
    writeOptionalElement(out, 2, elementSerializers::nullableString(), value.identPath());
    writeOptionalElement(out, 3, elementSerializers::nullableString(), value.infoPath());
    writeOptionalElement(out, 4, elementSerializers::nullableString(), value.trackPath());
  });
}

KestruneParams KestruneParamsSerializer::deserialize(JsonDecoder& decoder) const {
  std::string baseUrl;
  std::optional<std::vector<std::string>> identIdNames;
  std::array<std::optional<std::string>, 3> paths;  // ident, info, track
  readStructure(decoder, [&](std::size_t index) {
    if (index == 0) {
      baseUrl = decoder.decodeStringElement(descriptor_, 0);
    } else if (index == 1) {
      identIdNames = decoder.decodeSerializableElement(descriptor_, 1,
                                                       elementSerializers::nullableStringList());
    } else {
      // Indexes 2, 3 and 4 land in slots 0, 1 and 2, so index 3 becomes paths[1], the info path.
      paths[index - 2] = decoder.decodeSerializableElement(descriptor_, index,
                                                           elementSerializers::nullableString());
    }
  });
  // Members that are never read stay as they started: an empty base URL and absent optionals.
  return KestruneParams(std::move(baseUrl), std::move(identIdNames), std::move(paths[0]),
                        std::move(paths[1]), std::move(paths[2]));
}

}  // namespace kestrune
