/*
 * Serializes the user record for the host by way of JSON text. Encoding unwraps the exported user
 * and writes the kit serializer's JSON into the encoder; decoding parses the decoder's text with a
 * lenient reader and wraps the result as a new exported user. The descriptor is copied once from
 * the kit serializer's descriptor when the single instance is built.
 */
#include "kestrune/exported/KRUserExportedSerializer.h"

#include <kestrune/KRSDKDecoder.h>
#include <kestrune/KRSDKEncoder.h>
#include <kestrune/KRSDKSerialDescriptor.h>

#include <stdexcept>

#include "core/utils/json/Json.h"
#include "kestrune/data/models/KRUserSerializer.h"
#include "kestrune/exported/KitObjects.h"

namespace kestrune::exported {

namespace {

// The host's text may carry members the record does not know.
Json reader() {
  JsonSettings settings;
  settings.ignoreUnknownKeys = true;
  return Json(settings);
}

}  // namespace

KRUserExportedSerializer::KRUserExportedSerializer() {
  const SerialDescriptor& kit = KRUser::serializer().descriptor();
  std::vector<KRSDKSerialDescriptor::Element> elements;
  // Copies each element's name and optional flag in index order, so the host sees the same shape
  // as the kit record.
  for (std::size_t index = 0; index < kit.elementsCount(); ++index) {
    elements.push_back({kit.elementName(index), kit.isElementOptional(index)});
  }
  descriptor_ = std::make_shared<KRSDKSerialDescriptor>(kit.serialName(), std::move(elements));
}

std::shared_ptr<KRSDKSerializer> KRUserExportedSerializer::instance() {
  static const auto* const serializer = new std::shared_ptr<KRSDKSerializer>(
      std::shared_ptr<KRSDKSerializer>(new KRUserExportedSerializer()));
  return *serializer;
}

std::shared_ptr<KRSDKSerialDescriptor> KRUserExportedSerializer::descriptor() const {
  return descriptor_;
}

void KRUserExportedSerializer::serializeEncoder(KRSDKEncoder& encoder,
                                                const std::shared_ptr<KRSDKBase>& value) const {
  const auto* user = dynamic_cast<const KRSDKKRUser*>(value.get());
  // A null value also fails here, because dynamic_cast of a null pointer gives null.
  if (user == nullptr) throw std::invalid_argument("The value to serialize is not a KRSDKKRUser");
  encoder.setText(Json().encodeToString(KRUser::serializer(), KitObjects::user(*user)));
}

std::shared_ptr<KRSDKBase> KRUserExportedSerializer::deserializeDecoder(
    KRSDKDecoder& decoder) const {
  return KitObjects::wrap(reader().decodeFromString(KRUser::serializer(), decoder.text()));
}

}  // namespace kestrune::exported
