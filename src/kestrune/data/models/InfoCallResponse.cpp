/*
 * Gives the info answer model value equality, a hash over its three members in declared order, a
 * readable text form and access to its shared serializer.
 */
#include "kestrune/data/models/InfoCallResponse.h"

#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"
#include "kestrune/data/models/InfoCallResponseSerializer.h"

namespace kestrune {

bool InfoCallResponse::operator==(const InfoCallResponse& other) const {
  // The permission maps are compared with sameEntries rather than with their own ==.
  return umid_ == other.umid_ && state_ == other.state_ &&
         sameEntries(permissions_, other.permissions_);
}

int32_t InfoCallResponse::hashCode() const {
  return recordHash::ofFields(umid_, state_, permissions_);
}

std::string InfoCallResponse::toString() const {
  return "InfoCallResponse(umid=" + recordText::of(umid_) + ", state=" + recordText::of(state_) +
         ", permissions=" + recordText::of(permissions_) + ")";
}

const InfoCallResponseSerializer& InfoCallResponse::serializer() {
  return InfoCallResponseSerializer::instance();
}

}  // namespace kestrune
