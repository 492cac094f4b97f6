#pragma once

#include <vector>

#include "core/utils/json/RecordSerializer.h"
#include "kestrune/data/models/Notification.h"

namespace kestrune {

class NotificationSerializer final : public RecordSerializer<Notification> {
 public:
  static const NotificationSerializer& instance();

  // The element serializers in declared order, optional ones in their nullable form.
  std::vector<const SerializerBase*> childSerializers() const;
  void serialize(JsonEncoder& encoder, const Notification& value) const override;
  Notification deserialize(JsonDecoder& decoder) const override;

 private:
  NotificationSerializer();
};

}  // namespace kestrune
