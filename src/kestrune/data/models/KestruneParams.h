/*
 * Declares the server configuration value: a required base URL and four optional members, which
 * are the id names and three endpoint paths, all fixed at construction.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class KestruneParamsSerializer;

// The server configuration the token validation hands out.
class KestruneParams {
 public:
  // Only the base URL must be given; every other member defaults to absent.
  explicit KestruneParams(std::string baseUrl,
                          std::optional<std::vector<std::string>> identIdNames = std::nullopt,
                          std::optional<std::string> identPath = std::nullopt,
                          std::optional<std::string> infoPath = std::nullopt,
                          std::optional<std::string> trackPath = std::nullopt)
      : baseUrl_(std::move(baseUrl)),
        identIdNames_(std::move(identIdNames)),
        identPath_(std::move(identPath)),
        infoPath_(std::move(infoPath)),
        trackPath_(std::move(trackPath)) {}

  const std::string& baseUrl() const noexcept { return baseUrl_; }
  const std::optional<std::vector<std::string>>& identIdNames() const noexcept {
    return identIdNames_;
  }
  // The path getters must keep exactly this signature, a const noexcept getter that returns a
  // reference to an optional string, because the handler takes them as member pointers of that
  // type.
  const std::optional<std::string>& identPath() const noexcept { return identPath_; }
  const std::optional<std::string>& infoPath() const noexcept { return infoPath_; }
  const std::optional<std::string>& trackPath() const noexcept { return trackPath_; }

  bool operator==(const KestruneParams&) const = default;
  int32_t hashCode() const;
  std::string toString() const;

  static const KestruneParamsSerializer& serializer();

 private:
  // Paths are plain text appended to this base with no separator.
  std::string baseUrl_;
  std::optional<std::vector<std::string>> identIdNames_;
  std::optional<std::string> identPath_;
  std::optional<std::string> infoPath_;
  std::optional<std::string> trackPath_;
};

}  // namespace kestrune
