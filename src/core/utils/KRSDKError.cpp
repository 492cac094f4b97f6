/*
 * Defines the error object's domain and key constants, and reads its user information: a localized
 * description with a generic fallback, and the failure carried under the exception key.
 */
#include <kestrune/KRSDKError.h>

const char* const KRSDKError::exceptionDomain = "kestrune.exception";
const char* const KRSDKError::exceptionKey = "kestrune.exception";
const char* const KRSDKError::originKey = "kestrune.origin";
const char* const KRSDKError::originMarker = "kestrune.runtime";
const char* const KRSDKError::localizedDescriptionKey = "localizedDescription";

KRSDKError::KRSDKError(std::string domain, std::int64_t code, std::optional<UserInfo> userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

std::string KRSDKError::localizedDescription() const {
  if (userInfo_) {
    auto found = userInfo_->find(localizedDescriptionKey);
    if (found != userInfo_->end()) {
      if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    }
  }
  // Reached when no string sits under the description key; domain "d" with code 3 gives "The
  // operation couldn't be completed. (d error 3.)".
  return "The operation couldn't be completed. (" + domain_ + " error " + std::to_string(code_) +
         ".)";
}

std::exception_ptr KRSDKError::failure() const {
  if (!userInfo_) return nullptr;
  auto found = userInfo_->find(exceptionKey);
  if (found == userInfo_->end()) return nullptr;
  // A value of another type under the exception key counts as no failure.
  if (const auto* failure = std::get_if<std::exception_ptr>(&found->second)) return *failure;
  return nullptr;
}
