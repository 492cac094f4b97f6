/*
 * Gives the server configuration its hash over all five members in declared order, a text form
 * that lists each member, and access to its shared serializer.
 */
#include "kestrune/data/models/KestruneParams.h"

#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"
#include "kestrune/data/models/KestruneParamsSerializer.h"

namespace kestrune {

int32_t KestruneParams::hashCode() const {
  return recordHash::ofFields(baseUrl_, identIdNames_, identPath_, infoPath_, trackPath_);
}

std::string KestruneParams::toString() const {
  return "KestruneParams(baseUrl=" + recordText::of(baseUrl_) +
         ", identIdNames=" + recordText::of(identIdNames_) +
         ", identPath=" + recordText::of(identPath_) + ", infoPath=" + recordText::of(infoPath_) +
         ", trackPath=" + recordText::of(trackPath_) + ")";
}

const KestruneParamsSerializer& KestruneParams::serializer() {
  return KestruneParamsSerializer::instance();
}

}  // namespace kestrune
