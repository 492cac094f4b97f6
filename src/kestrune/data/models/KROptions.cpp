/*
 * Derives the options' hash and their text form, both from the single logging flag.
 */
#include "kestrune/data/models/KROptions.h"

#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"

namespace kestrune {

int32_t KROptions::hashCode() const { return recordHash::of(enableLogging_); }

std::string KROptions::toString() const {
  return "KROptions(enableLogging=" + recordText::of(enableLogging_) + ")";
}

}  // namespace kestrune
