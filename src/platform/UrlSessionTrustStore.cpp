#include "platform/UrlSessionTrustStore.h"

#include <curl/curl.h>
#include <dirent.h>
#include <kestrune/platform/UrlSessionSettings.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/UrlSessionCaBundle.h"

namespace kestrune::platform {

namespace {

using SystemLocations = UrlSessionTrustStore::SystemLocations;

// The places libcurl was built to read the system's authorities from.
SystemLocations defaultLocations() {
  SystemLocations locations;
  CURL* easy = curl_easy_init();
  if (!easy) return locations;
  char* text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &text) == CURLE_OK && text) locations.bundle = text;
  text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &text) == CURLE_OK && text) locations.folder = text;
  curl_easy_cleanup(easy);
  return locations;
}

// The verification flags libcurl puts on the store it would have built itself.
void setVerifyFlags(X509_STORE* store) {
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
}

// True when the folder holds at least one certificate under its subject hash ("1a2b3c4d.0").
bool hasHashedCertificates(const std::string& folder) {
  if (folder.empty()) return false;
  DIR* directory = ::opendir(folder.c_str());
  if (!directory) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (name.size() > 9 && name[8] == '.' && std::all_of(name.begin(), name.begin() + 8, isHex) &&
        std::all_of(name.begin() + 9, name.end(), isDigit)) {
      found = true;
      break;
    }
  }
  ::closedir(directory);
  return found;
}

// Copies the certificates of `from` with this subject into `to`, asking the lookups of `from`
// first if need be; the first of them (owned by `to`), or nullptr for none.
X509* copyBySubject(X509_STORE* to, X509_STORE* from, const X509_NAME* subject) {
  X509_STORE_CTX* search = X509_STORE_CTX_new();
  if (!search) return nullptr;
  X509* first = nullptr;
  if (X509_STORE_CTX_init(search, from, nullptr, nullptr) == 1) {
    if (STACK_OF(X509)* certificates = X509_STORE_CTX_get1_certs(search, subject)) {
      for (int i = 0; i < sk_X509_num(certificates); ++i) {
        if (X509_STORE_add_cert(to, sk_X509_value(certificates, i)) == 1 && !first) {
          first = sk_X509_value(certificates, i);
        }
      }
      sk_X509_pop_free(certificates, X509_free);
    }
  }
  X509_STORE_CTX_free(search);
  ERR_clear_error();
  return first;
}

// A lookup that finds certificates by subject in the system's store (which reads each of its
// files at most once) and keeps them in its own.
int findInSystemStore(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                      X509_OBJECT* result) {
  if (type != X509_LU_X509) return 0;
  X509* found = copyBySubject(X509_LOOKUP_get_store(lookup),
                              static_cast<X509_STORE*>(X509_LOOKUP_get_method_data(lookup)), name);
  if (!found) return 0;
  // The result only borrows the store's certificate, as OpenSSL's own lookups leave it: the caller
  // takes a reference of its own and never frees the result.
  const int set = X509_OBJECT_set1_X509(result, found);
  X509_free(found);
  return set;
}

void releaseSystemStore(X509_LOOKUP* lookup) {
  X509_STORE_free(static_cast<X509_STORE*>(X509_LOOKUP_get_method_data(lookup)));
}

const X509_LOOKUP_METHOD* systemStoreLookup() {
  // Made once and kept for the process.
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("kestrune system authorities");
    if (made) {
      X509_LOOKUP_meth_set_get_by_subject(made, &findInSystemStore);
      X509_LOOKUP_meth_set_free(made, &releaseSystemStore);
    }
    return made;
  }();
  return method;
}

// Where a store that asks the system's keeps it; the store's lookup holds the reference.
int systemStoreIndex() {
  static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The issuer search of a store that asks the system's: its own, and then the system's own whole
// search, since the store's lookup is not asked for a name that the store already holds.
int findIssuerAlsoInSystem(X509** issuer, X509_STORE_CTX* context, X509* certificate) {
  const int found = X509_STORE_CTX_get1_issuer(issuer, context, certificate);
  if (found != 0) return found;
  X509_STORE* store = X509_STORE_CTX_get0_store(context);
  auto* system = static_cast<X509_STORE*>(X509_STORE_get_ex_data(store, systemStoreIndex()));
  X509_STORE_CTX* search = system ? X509_STORE_CTX_new() : nullptr;
  if (!search) return 0;
  X509* fromSystem = nullptr;
  // With what the server sent, which the system's search may go on through.
  if (X509_STORE_CTX_init(search, system, nullptr, X509_STORE_CTX_get0_untrusted(context)) == 1) {
    X509_STORE_CTX_get_get_issuer(search)(&fromSystem, search, certificate);
  }
  X509_STORE_CTX_free(search);
  ERR_clear_error();
  if (!fromSystem) return 0;
  const bool added = X509_STORE_add_cert(store, fromSystem) == 1;
  X509_free(fromSystem);
  return added ? X509_STORE_CTX_get1_issuer(issuer, context, certificate) : 0;
}

// Lets `store` find the system's authorities in `system`, which it keeps alive.
bool addSystemLookup(X509_STORE* store, X509_STORE* system) {
  const X509_LOOKUP_METHOD* method = systemStoreLookup();
  // The method is only read through this pointer.
  X509_LOOKUP* lookup =
      method ? X509_STORE_add_lookup(store, const_cast<X509_LOOKUP_METHOD*>(method)) : nullptr;
  if (!lookup || X509_STORE_up_ref(system) != 1) return false;
  X509_LOOKUP_set_method_data(lookup, system);
  if (systemStoreIndex() < 0 || X509_STORE_set_ex_data(store, systemStoreIndex(), system) != 1) {
    return false;
  }
  X509_STORE_set_get_issuer(store, &findIssuerAlsoInSystem);
  return true;
}

// Identifies the file's content as far as stat() can, so that a rewritten file is read again.
std::string keyOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return path + '\n' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' +
         std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
         std::to_string(info.st_mtim.tv_nsec);
}

}  // namespace

UrlSessionTrustStore& UrlSessionTrustStore::shared() {
  // Leaked with the engine it serves, whose thread may still run while the process exits.
  static auto* instance = new UrlSessionTrustStore();
  return *instance;
}

void UrlSessionTrustStore::prepare() {
  std::lock_guard lock(mutex_);
  system();
}

void UrlSessionTrustStore::useSystemLocations(std::optional<SystemLocations> locations) {
  std::lock_guard lock(mutex_);
  locations_ = std::move(locations);
  // Connections already made keep the stores they hold.
  system_.reset();
  extra_.reset();
  extraKey_.clear();
}

X509_STORE* UrlSessionTrustStore::system() {
  if (system_) return system_.get();
  StorePointer store(X509_STORE_new());
  if (!store) return nullptr;
  setVerifyFlags(store.get());
  const auto locations = locations_ ? *locations_ : defaultLocations();
  if (hasHashedCertificates(locations.folder)) {
    // Asked first, by subject hash when a chain needs it, so the start parses nothing; the bundle
    // only when a chain needs an issuer that the folder lacks and the server's chain does not
    // lead to.
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
    if (!lookup || X509_LOOKUP_add_dir(lookup, locations.folder.c_str(), X509_FILETYPE_PEM) != 1 ||
        (!locations.bundle.empty() &&
         !UrlSessionCaBundle::back(
             std::make_shared<UrlSessionCaBundle>(locations.bundle, stopping_), store.get()))) {
      return nullptr;
    }
  } else if (!locations.bundle.empty() &&
             !UrlSessionCaBundle(locations.bundle, stopping_).addAllTo(store.get())) {
    // Stopped early, as the process ends.
    return nullptr;
  }
  system_ = std::move(store);
  return system_.get();
}

X509_STORE* UrlSessionTrustStore::acquire() {
  std::lock_guard lock(mutex_);
  X509_STORE* base = system();
  if (!base) return nullptr;
  const auto extraFile = UrlSessionSettings::extraTrustedCaFile();
  if (!extraFile) {
    extra_.reset();
    extraKey_.clear();
    X509_STORE_up_ref(base);
    return base;
  }
  const std::string key = keyOf(*extraFile);
  if (key.empty()) return nullptr;
  if (!extra_ || key != extraKey_) {
    extra_.reset();
    extraKey_.clear();
    StorePointer store(X509_STORE_new());
    if (!store) return nullptr;
    setVerifyFlags(store.get());
    if (!addSystemLookup(store.get(), base) ||
        X509_STORE_load_file(store.get(), extraFile->c_str()) != 1) {
      ERR_clear_error();
      return nullptr;
    }
    extra_ = std::move(store);
    extraKey_ = key;
  }
  X509_STORE_up_ref(extra_.get());
  return extra_.get();
}

}  // namespace kestrune::platform
