#include "platform/UrlSessionTrustStore.h"

#include <curl/curl.h>
#include <kestrune/platform/UrlSessionSettings.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

namespace kestrune::platform {

namespace {

struct DefaultLocations {
  std::string file;
  std::string folder;
};

// The places libcurl was built to read the system's authorities from.
DefaultLocations defaultLocations() {
  DefaultLocations locations;
  CURL* easy = curl_easy_init();
  if (!easy) return locations;
  char* text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &text) == CURLE_OK && text) locations.file = text;
  text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &text) == CURLE_OK && text) locations.folder = text;
  curl_easy_cleanup(easy);
  return locations;
}

// The verification flags libcurl puts on the store it would have built itself.
void setVerifyFlags(X509_STORE* store) {
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
}

void addFolderLookup(X509_STORE* store, const std::string& folder) {
  if (folder.empty()) return;
  // Looked up by subject hash when a chain needs it, as libcurl does with its CA folder.
  if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
    X509_LOOKUP_add_dir(lookup, folder.c_str(), X509_FILETYPE_PEM);
  }
}

// Adds the certificates of a PEM bundle one at a time, so that the process exit need not wait
// for the whole bundle; false when it stopped early.
bool loadEachCertificate(X509_STORE* store, const std::string& path,
                         const std::atomic<bool>& stopping) {
  BIO* file = BIO_new_file(path.c_str(), "r");
  if (!file) return true;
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

X509_STORE* UrlSessionTrustStore::system() {
  if (system_) return system_.get();
  StorePointer store(X509_STORE_new());
  if (!store) return nullptr;
  setVerifyFlags(store.get());
  const auto locations = defaultLocations();
  // A missing bundle leaves the store empty: every public server then fails its verification.
  if (!locations.file.empty() && !loadEachCertificate(store.get(), locations.file, stopping_)) {
    return nullptr;
  }
  addFolderLookup(store.get(), locations.folder);
  systemFolder_ = locations.folder;
  system_ = std::move(store);
  return system_.get();
}

X509_STORE* UrlSessionTrustStore::acquire() {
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
    // The system's authorities are shared by reference, not parsed again.
    X509_STORE_lock(base);
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(base);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) {
        X509_STORE_add_cert(store.get(), certificate);
      }
    }
    X509_STORE_unlock(base);
    addFolderLookup(store.get(), systemFolder_);
    if (X509_STORE_load_file(store.get(), extraFile->c_str()) != 1) return nullptr;
    extra_ = std::move(store);
    extraKey_ = key;
  }
  X509_STORE_up_ref(extra_.get());
  return extra_.get();
}

}  // namespace kestrune::platform
