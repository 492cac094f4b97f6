/*
 * Process-wide URL session settings: host-to-address mappings, an extra trusted CA file and a
 * maximum answer size, all held in one Store reached through store(). The mappings and CA file are
 * read and written under the Store's mutex, and getters return copies. The answer size is atomic
 * and needs no lock. mapHost replaces the address of a host already mapped, so each host appears
 * once, in the order it was first mapped.
 */
#include <kestrune/platform/UrlSessionSettings.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kestrune::platform {

namespace {

struct Store {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> hosts;
  std::optional<std::string> caFile;
  // Atomic so that setting and reading the size never take the mutex; it starts at the default.
  std::atomic<std::size_t> maximumAnswerSize{UrlSessionSettings::kDefaultMaximumAnswerSize};
};

Store& store() {
  // Leaked: the engine thread may read it while the process exits.
  static Store* instance = new Store();
  return *instance;
}

}  // namespace

void UrlSessionSettings::mapHost(const std::string& host, const std::string& address) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  // Hosts match exactly and case-sensitively: "Example.com" and "example.com" make two entries.
  const auto found = std::find_if(s.hosts.begin(), s.hosts.end(),
                                  [&](const auto& entry) { return entry.first == host; });
  if (found != s.hosts.end()) {
    found->second = address;
  } else {
    s.hosts.emplace_back(host, address);
  }
}

void UrlSessionSettings::clearHostMappings() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.hosts.clear();
}

std::vector<std::pair<std::string, std::string>> UrlSessionSettings::hostMappings() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  // The copy is made under the lock, so later mapHost or clearHostMappings calls leave the
  // caller's list unchanged.
  return s.hosts;
}

void UrlSessionSettings::setExtraTrustedCaFile(std::optional<std::string> path) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.caFile = std::move(path);
}

std::optional<std::string> UrlSessionSettings::extraTrustedCaFile() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  return s.caFile;
}

void UrlSessionSettings::setMaximumAnswerSize(std::size_t bytes) {
  store().maximumAnswerSize.store(bytes);
}

std::size_t UrlSessionSettings::maximumAnswerSize() { return store().maximumAnswerSize.load(); }

}  // namespace kestrune::platform
