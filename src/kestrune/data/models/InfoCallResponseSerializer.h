#pragma once

#include <vector>

#include "core/utils/json/RecordSerializer.h"
#include "kestrune/data/models/InfoCallResponse.h"

namespace kestrune {

class InfoCallResponseSerializer final : public RecordSerializer<InfoCallResponse> {
 public:
  static const InfoCallResponseSerializer& instance();

  // The element serializers in declared order, optional ones in their nullable form.
  std::vector<const SerializerBase*> childSerializers() const;
  void serialize(JsonEncoder& encoder, const InfoCallResponse& value) const override;
  InfoCallResponse deserialize(JsonDecoder& decoder) const override;

 private:
  InfoCallResponseSerializer();
};

}  // namespace kestrune
