#pragma once

#include <kestrune/KRSDKBase.h>

class KRSDKDecoder;
class KRSDKEncoder;
class KRSDKSerialDescriptor;

// A record's JSON serializer, as the kit uses it for its stored and sent records.
class KESTRUNE_EXPORT KRSDKSerializer : public KRSDKBase {
 public:
  ~KRSDKSerializer() override;

  // The record's serial name and members.
  virtual std::shared_ptr<KRSDKSerialDescriptor> descriptor() const = 0;
  // Writes the JSON form of `value` into the encoder. Throws std::invalid_argument when `value`
  // is null or not of the serializer's record class.
  virtual void serializeEncoder(KRSDKEncoder& encoder,
                                const std::shared_ptr<KRSDKBase>& value) const = 0;
  // Reads a new record from the decoder's JSON text. Throws a std::exception when the text is not
  // JSON or misses a required member.
  virtual std::shared_ptr<KRSDKBase> deserializeDecoder(KRSDKDecoder& decoder) const = 0;

 protected:
  KRSDKSerializer() = default;
};
