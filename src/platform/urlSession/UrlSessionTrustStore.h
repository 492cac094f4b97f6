#pragma once

#include <openssl/x509.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kestrune::platform {

// The certificate authorities that TLS connections trust: libcurl's defaults, built the way
// libcurl builds its own store from them, with the extra file of the URL session settings counted
// as if appended to the bundle. Where no bundle file exists, the folder and the extra file are
// trusted alone (libcurl would refuse every connection). One store for each generation of the
// trust, shared by every connection made under it: the first as the engine starts, another for
// each change of the system's locations or of the extra file (as stat() tells it). Each is parsed
// once, on the background pool, and waited for only by a certificate check. The bundle is read
// once per process.
class UrlSessionTrustStore {
 public:
  // Where the system keeps its authorities: a PEM bundle, and a folder of hash-named files.
  struct SystemLocations {
    std::string bundle;
    std::string folder;
  };

  // The authorities of one generation of the trust.
  class Authorities;

  static UrlSessionTrustStore& shared();

  UrlSessionTrustStore(const UrlSessionTrustStore&) = delete;
  UrlSessionTrustStore& operator=(const UrlSessionTrustStore&) = delete;

  // The authorities under the current settings; new ones start their parse on the background
  // pool.
  std::shared_ptr<const Authorities> current();
  // The same, parsed on the calling thread unless their parse has started elsewhere: for a task
  // of the pool, or a thread that is to start no other.
  std::shared_ptr<const Authorities> parseHere();
  // Callable from any thread, as the process ends: a parse in progress stops at its next line,
  // and this returns once none of this process is inside OpenSSL any more (10 s at most).
  void stop() noexcept;
  // Stands in other places for the system's authorities (nullopt: where libcurl looks); later
  // exchanges use them. For tests of systems laid out otherwise.
  void useSystemLocations(std::optional<SystemLocations> locations);

 private:
  struct Bundle;
  UrlSessionTrustStore() = default;
  ~UrlSessionTrustStore() = default;
  // The authorities under the current settings, and whether they were made just now.
  std::pair<std::shared_ptr<const Authorities>, bool> lookUp();

  std::atomic<bool> stopping_{false};
  // This process's parses inside OpenSSL: its id in the high half, their count in the low one.
  std::atomic<std::uint64_t> parsing_{0};
  std::atomic<std::uint64_t> generations_{0};
  std::mutex mutex_;  // for the engine thread and a change of locations from another
  std::optional<SystemLocations> locations_;
  std::optional<SystemLocations> resolved_;  // where the current bundle and folder are
  std::shared_ptr<Bundle> bundle_;
  std::shared_ptr<const Authorities> current_;
  std::string currentKey_;  // the extra file and what stat() said of it for current_
};

class UrlSessionTrustStore::Authorities {
 public:
  ~Authorities();
  Authorities(const Authorities&) = delete;
  Authorities& operator=(const Authorities&) = delete;

  // Tells this generation from every other of the process.
  std::uint64_t generation() const noexcept { return generation_; }
  // The store, once parsed (parsed here if no one has started yet); nullptr when the authorities
  // cannot be used, and then failure() says why. Called on the engine thread.
  X509_STORE* store() const;
  const std::string& failure() const noexcept { return failure_; }

 private:
  friend class UrlSessionTrustStore;
  Authorities(UrlSessionTrustStore& owner, std::uint64_t generation, std::shared_ptr<Bundle> bundle,
              std::string folder, std::optional<std::string> extraFile);
  // True while this process can still use it: a parse that a fork cut short never ends.
  bool usable() const;
  // Leaves the fork gate's section that parseOnce() entered, and clears `inSection`, once it
  // knows that it parses in a context of the kit's own.
  void parse(bool& inSection) const;
  // Parses on the calling thread, unless another thread has started; then waits for it if told.
  void parseOnce(bool wait) const;
  // Parses on the calling thread, unless another thread has started.
  void parseUnlessStarted() const;

  UrlSessionTrustStore& owner_;
  const std::uint64_t generation_;
  const std::shared_ptr<Bundle> bundle_;
  const std::string folder_;
  const std::optional<std::string> extraFile_;
  const int process_;
  mutable std::atomic<int> state_{0};
  mutable X509_STORE* store_ = nullptr;
  mutable std::string failure_;
};

}  // namespace kestrune::platform
