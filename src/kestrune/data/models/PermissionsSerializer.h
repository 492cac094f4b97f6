#pragma once

#include <vector>

#include "core/utils/json/RecordSerializer.h"
#include "kestrune/data/models/Permissions.h"

namespace kestrune::models {

class PermissionsSerializer final : public RecordSerializer<Permissions> {
 public:
  static const PermissionsSerializer& instance();

  // The element serializers in declared order, optional ones in their nullable form.
  std::vector<const SerializerBase*> childSerializers() const;
  void serialize(JsonEncoder& encoder, const Permissions& value) const override;
  Permissions deserialize(JsonDecoder& decoder) const override;

 private:
  PermissionsSerializer();
};

}  // namespace kestrune::models
