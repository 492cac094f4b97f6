/*
 * Holds in memory the info dictionary and bundle identifier that the host sets; nothing here is
 * read from disk. The single process-wide instance owns a heap State whose one mutex guards both
 * values, so any thread may read or change them. Setting a key to nullopt removes it, and reset()
 * clears both the dictionary and the identifier.
 */
#include <kestrune/platform/MainBundle.h>

#include <map>
#include <mutex>

namespace kestrune::platform {

struct MainBundle::State {
  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex;
  std::map<std::string, std::string> info;
  std::optional<std::string> identifier;
};

MainBundle& MainBundle::main() {
  static MainBundle* const bundle = new MainBundle();
  return *bundle;
}

MainBundle::MainBundle() : state_(new State()) {}

MainBundle::~MainBundle() { delete state_; }

std::optional<std::string> MainBundle::objectForInfoDictionaryKey(const std::string& key) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->info.find(key);
  if (found == state_->info.end()) return std::nullopt;
  return found->second;
}

void MainBundle::setInfoDictionaryValue(const std::string& key, std::optional<std::string> value) {
  std::lock_guard lock(state_->mutex);
  if (value) {
    // Replaces any earlier value for the same key.
    state_->info.insert_or_assign(key, std::move(*value));
  } else {
    state_->info.erase(key);
  }
}

std::optional<std::string> MainBundle::bundleIdentifier() const {
  std::lock_guard lock(state_->mutex);
  return state_->identifier;
}

void MainBundle::setBundleIdentifier(std::optional<std::string> identifier) {
  std::lock_guard lock(state_->mutex);
  state_->identifier = std::move(identifier);
}

void MainBundle::reset() {
  std::lock_guard lock(state_->mutex);
  state_->info.clear();
  state_->identifier.reset();
}

}  // namespace kestrune::platform
