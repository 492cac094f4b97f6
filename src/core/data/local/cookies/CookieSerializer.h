#pragma once

#include <vector>

#include "core/data/local/cookies/Cookie.h"
#include "core/utils/json/RecordSerializer.h"

namespace kestrune {

// {"key":..,"value":..,"expiresIn":..}; "expiresIn" only when present, null reads as absent.
class CookieSerializer final : public RecordSerializer<Cookie> {
 public:
  static const CookieSerializer& instance();

  std::vector<const SerializerBase*> childSerializers() const;
  void serialize(JsonEncoder& encoder, const Cookie& value) const override;
  Cookie deserialize(JsonDecoder& decoder) const override;

 private:
  CookieSerializer();
};

}  // namespace kestrune
