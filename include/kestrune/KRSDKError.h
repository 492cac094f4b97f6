#pragma once

#include <kestrune/Export.h>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <variant>

// The kit's error object: a domain, a code and optional user information.
//
// Errors handed to a failure block carry the failure's text as their domain, the code -1991 and no
// user information. Errors stored through an error out-parameter carry the code 0, the domain
// `exceptionDomain`, the failure itself under `exceptionKey`, the kit's `originMarker` under
// `originKey`, and the failure's message under `localizedDescriptionKey` when it has one.
class KESTRUNE_EXPORT KRSDKError {
 public:
  // A user-information value: a text or a failure object.
  using Value = std::variant<std::string, std::exception_ptr>;
  using UserInfo = std::map<std::string, Value>;

  static const char* const exceptionDomain;
  static const char* const exceptionKey;
  static const char* const originKey;
  static const char* const originMarker;
  static const char* const localizedDescriptionKey;

  KRSDKError(std::string domain, std::int64_t code,
             std::optional<UserInfo> userInfo = std::nullopt);

  const std::string& domain() const noexcept { return domain_; }
  std::int64_t code() const noexcept { return code_; }
  // Absent when the error was made without user information.
  const std::optional<UserInfo>& userInfo() const noexcept { return userInfo_; }

  // The text under `localizedDescriptionKey`, else a general text naming the domain and code.
  std::string localizedDescription() const;
  // The failure object under `exceptionKey`, or null.
  std::exception_ptr failure() const;

  bool operator==(const KRSDKError& other) const = default;

 private:
  std::string domain_;
  std::int64_t code_;
  std::optional<UserInfo> userInfo_;
};
