#pragma once

#include <kestrune/KRSDKBase.h>

#include <string>

// Collects the compact JSON text that a serializer writes.
class KESTRUNE_EXPORT KRSDKEncoder : public KRSDKBase {
 public:
  KRSDKEncoder();
  ~KRSDKEncoder() override;

  // The text written last; empty before anything was written.
  const std::string& text() const noexcept { return text_; }
  void setText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};
