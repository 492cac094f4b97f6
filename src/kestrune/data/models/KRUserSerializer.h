#pragma once

#include <vector>

#include "core/utils/json/RecordSerializer.h"
#include "kestrune/data/models/KRUser.h"

namespace kestrune {

class KRUserSerializer final : public RecordSerializer<KRUser> {
 public:
  static const KRUserSerializer& instance();

  // The element serializers in declared order, optional ones in their nullable form.
  std::vector<const SerializerBase*> childSerializers() const;
  void serialize(JsonEncoder& encoder, const KRUser& value) const override;
  KRUser deserialize(JsonDecoder& decoder) const override;

 private:
  KRUserSerializer();
};

}  // namespace kestrune
