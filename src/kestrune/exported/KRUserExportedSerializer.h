#pragma once

#include <kestrune/KRSDKSerializer.h>

#include <memory>

namespace kestrune::exported {

// The user record's serializer as the host sees it: JSON text in and out through the kit's own
// serializer of the record.
class KRUserExportedSerializer final : public KRSDKSerializer {
 public:
  // The one instance; never destroyed.
  static std::shared_ptr<KRSDKSerializer> instance();

  std::shared_ptr<KRSDKSerialDescriptor> descriptor() const override;
  void serializeEncoder(KRSDKEncoder& encoder,
                        const std::shared_ptr<KRSDKBase>& value) const override;
  std::shared_ptr<KRSDKBase> deserializeDecoder(KRSDKDecoder& decoder) const override;

 private:
  KRUserExportedSerializer();
  std::shared_ptr<KRSDKSerialDescriptor> descriptor_;
};

}  // namespace kestrune::exported
