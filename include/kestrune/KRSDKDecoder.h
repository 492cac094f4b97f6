#pragma once

#include <kestrune/KRSDKBase.h>

#include <string>

// Holds the JSON text that a serializer reads; unknown members are ignored.
class KESTRUNE_EXPORT KRSDKDecoder : public KRSDKBase {
 public:
  explicit KRSDKDecoder(std::string text);
  ~KRSDKDecoder() override;

  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};
