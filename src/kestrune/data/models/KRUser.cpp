/*
 * Gives the user model its hash over type then id, its text form and access to the shared
 * serializer.
 */
#include "kestrune/data/models/KRUser.h"

#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"
#include "kestrune/data/models/KRUserSerializer.h"

namespace kestrune {

int32_t KRUser::hashCode() const { return recordHash::ofFields(userIdType_, userId_); }

std::string KRUser::toString() const {
  return "KRUser(userIdType=" + recordText::of(userIdType_) +
         ", userId=" + recordText::of(userId_) + ")";
}

const KRUserSerializer& KRUser::serializer() { return KRUserSerializer::instance(); }

}  // namespace kestrune
