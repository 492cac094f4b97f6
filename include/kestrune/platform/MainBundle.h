#pragma once

#include <kestrune/Export.h>

#include <optional>
#include <string>

namespace kestrune::platform {

// The host application's bundle information. On Linux nothing supplies it, so the host sets what
// it wants the kit to report (display name, versions, identifier); everything is absent until then.
// All members may be called from any thread.
class KESTRUNE_EXPORT MainBundle {
 public:
  // Common keys of the information dictionary.
  static constexpr const char* kDisplayNameKey = "CFBundleDisplayName";
  static constexpr const char* kVersionKey = "CFBundleVersion";
  static constexpr const char* kShortVersionKey = "CFBundleShortVersionString";

  // The one bundle of the process; made on first use and never destroyed.
  static MainBundle& main();

  MainBundle(const MainBundle&) = delete;
  MainBundle& operator=(const MainBundle&) = delete;

  // The information dictionary's entry under key, if any.
  std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const;
  // Sets an entry; an absent value removes it.
  void setInfoDictionaryValue(const std::string& key, std::optional<std::string> value);

  std::optional<std::string> bundleIdentifier() const;
  void setBundleIdentifier(std::optional<std::string> identifier);

  // Forgets every entry and the identifier.
  void reset();

 private:
  MainBundle();
  ~MainBundle();
  struct State;
  State* state_;
};

}  // namespace kestrune::platform
