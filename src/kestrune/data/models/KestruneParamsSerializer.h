#pragma once

#include <vector>

#include "core/utils/json/RecordSerializer.h"
#include "kestrune/data/models/KestruneParams.h"

namespace kestrune {

class KestruneParamsSerializer final : public RecordSerializer<KestruneParams> {
 public:
  static const KestruneParamsSerializer& instance();

  // The element serializers in declared order, optional ones in their nullable form.
  std::vector<const SerializerBase*> childSerializers() const;
  void serialize(JsonEncoder& encoder, const KestruneParams& value) const override;
  KestruneParams deserialize(JsonDecoder& decoder) const override;

 private:
  KestruneParamsSerializer();
};

}  // namespace kestrune
