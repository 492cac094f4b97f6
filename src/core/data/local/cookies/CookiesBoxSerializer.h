#pragma once

#include <vector>

#include "core/data/local/cookies/Cookie.h"
#include "core/data/local/cookies/CookiesBox.h"
#include "core/utils/json/ListSerializer.h"
#include "core/utils/json/RecordSerializer.h"

namespace kestrune {

// {"dataCookies":[..]}; the member is left out while the list is empty (its default), and a
// missing member reads as the empty list.
class CookiesBoxSerializer final : public RecordSerializer<CookiesBox> {
 public:
  static const CookiesBoxSerializer& instance();

  std::vector<const SerializerBase*> childSerializers() const;
  void serialize(JsonEncoder& encoder, const CookiesBox& value) const override;
  CookiesBox deserialize(JsonDecoder& decoder) const override;

 private:
  CookiesBoxSerializer();

  const ListSerializer<Cookie> cookies_;
};

}  // namespace kestrune
