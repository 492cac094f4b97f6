#include "platform/UrlSessionTrustStore.h"

#include <curl/curl.h>
#include <dirent.h>
#include <kestrune/platform/UrlSessionSettings.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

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

// Adds the certificates of a PEM bundle one at a time, so that the process exit need not wait
// for the whole bundle; false when it stopped early.
bool loadEachCertificate(X509_STORE* store, const std::string& path,
                         const std::atomic<bool>& stopping) {
  BIO* file = BIO_new_file(path.c_str(), "r");
  if (!file) {
    ERR_clear_error();
    return true;
  }
  bool whole = true;
  while (X509* certificate = PEM_read_bio_X509_AUX(file, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
    if (stopping.load()) {
      whole = false;
      break;
    }
  }
  // The end of the bundle leaves a "no start line" error behind.
  ERR_clear_error();
  BIO_free(file);
  return whole;
}

// Copies the certificates of `from` with this subject into `to`, reading them from the system's
// folder first if need be; the first of them (owned by `to`), or nullptr for none.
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

// Lets `store` find the system's authorities in `system`, which it keeps alive.
bool addSystemLookup(X509_STORE* store, X509_STORE* system) {
  const X509_LOOKUP_METHOD* method = systemStoreLookup();
  // The method is only read through this pointer.
  X509_LOOKUP* lookup =
      method ? X509_STORE_add_lookup(store, const_cast<X509_LOOKUP_METHOD*>(method)) : nullptr;
  if (!lookup || X509_STORE_up_ref(system) != 1) return false;
  X509_LOOKUP_set_method_data(lookup, system);
  return true;
}

// Copies of the subjects of the certificates in the store.
std::vector<X509_NAME*> extraSubjects(X509_STORE* store) {
  std::vector<X509_NAME*> subjects;
  X509_STORE_lock(store);
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) {
      if (X509_NAME* copy = X509_NAME_dup(X509_get_subject_name(certificate))) {
        subjects.push_back(copy);
      }
    }
  }
  X509_STORE_unlock(store);
  return subjects;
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
    // Read by subject hash when a chain needs it, so the start parses nothing.
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
    if (!lookup || X509_LOOKUP_add_dir(lookup, locations.folder.c_str(), X509_FILETYPE_PEM) != 1) {
      return nullptr;
    }
  } else if (!locations.bundle.empty() &&
             !loadEachCertificate(store.get(), locations.bundle, stopping_)) {
    // A missing bundle leaves the store empty: every public server then fails its verification.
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
    // The lookup runs only for a subject the store lacks, so system authorities named like an
    // extra one are fetched now.
    for (X509_NAME* subject : extraSubjects(store.get())) {
      copyBySubject(store.get(), base, subject);
      X509_NAME_free(subject);
    }
    extra_ = std::move(store);
    extraKey_ = key;
  }
  X509_STORE_up_ref(extra_.get());
  return extra_.get();
}

}  // namespace kestrune::platform
