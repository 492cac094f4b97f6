#include "platform/urlSession/UrlSessionTrustStore.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <kestrune/platform/UrlSessionSettings.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/threads/ForkGate.h"
#include "platform/threads/GlobalQueue.h"

namespace kestrune::platform {

namespace {

using SystemLocations = UrlSessionTrustStore::SystemLocations;

enum : int { kIdle = 0, kRunning = 1, kDone = 2 };

// Runs `work` on the first caller only; another caller, when told to `wait`, returns once it
// is done.
template <class Work>
void runOnce(std::atomic<int>& state, Work&& work, bool wait = true) {
  int expected = kIdle;
  if (state.compare_exchange_strong(expected, kRunning)) {
    work();
    state.store(kDone, std::memory_order_release);
    state.notify_all();
    return;
  }
  for (int seen = expected; wait && seen != kDone; seen = state.load(std::memory_order_acquire)) {
    state.wait(seen, std::memory_order_acquire);
  }
}

// Whether what `state` guards, made in `process`, serves this process: done, or this process's
// own; a fork may have cut the parent's work short, and then it never ends here.
bool usableHere(const std::atomic<int>& state, int process) {
  return state.load() == kDone || process == ::getpid();
}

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

enum class FileState { missing, unreadable, read };

// The whole file; `missing` only where no such file exists.
FileState readFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT || errno == ENOTDIR ? FileState::missing : FileState::unreadable;
  // Read straight into storage sized once, with a byte to spare for the end of the file to show.
  struct stat info {};
  std::size_t room = 4096;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    room = static_cast<std::size_t>(info.st_size) + 1;
  }
  bytes.reserve(room);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(filled < room ? room : filled * 2);
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      bytes.clear();
      return FileState::unreadable;
    }
  }
  ::close(fd);
  bytes.resize(filled);
  return FileState::read;
}

// Identifies the file's content as far as stat() can, so that a rewritten file is read again:
// the change time too, which a rewrite that puts the modification time back cannot keep.
std::string keyOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return path + "\nmissing";
  return path + '\n' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' +
         std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
         std::to_string(info.st_mtim.tv_nsec) + ':' + std::to_string(info.st_ctim.tv_sec) + '.' +
         std::to_string(info.st_ctim.tv_nsec);
}

// Makes a read of the PEM text fail at its next line once the process is ending.
long stopAtExit(BIO* bio, int operation, const char*, std::size_t, int, long, int result,
                std::size_t*) {
  if (operation == BIO_CB_READ || operation == BIO_CB_GETS) {
    const auto* stopping = reinterpret_cast<const std::atomic<bool>*>(BIO_get_callback_arg(bio));
    if (stopping->load()) return -1;
  }
  return result;
}

int collectName(OSSL_PROVIDER* provider, void* names) {
  static_cast<std::vector<std::string>*>(names)->emplace_back(OSSL_PROVIDER_get0_name(provider));
  return 1;
}

// True where `context` (nullptr: OpenSSL's default one) runs the provider OpenSSL falls back on,
// alone and without FIPS properties, as a context does unless a configuration or its user set up
// others.
bool runsTheDefaultProviderAlone(OSSL_LIB_CTX* context) {
  std::vector<std::string> names;
  const bool listed = OSSL_PROVIDER_do_all(context, &collectName, &names) == 1;
  ERR_clear_error();
  return listed && names == std::vector<std::string>{"default"} &&
         EVP_default_properties_is_fips_enabled(context) == 0;
}

// A library context of this process's own, made with its first call there; nullptr if it
// cannot be made. Never freed: the certificates parsed in it live as long as connections keep
// them. A forked child makes its own, since the parent's may have been in use at the fork; the
// parent's stays reachable from it, so that a leak checker does not count it as lost.
OSSL_LIB_CTX* ownContext() {
  struct Made {
    int process;
    OSSL_LIB_CTX* context;
    const Made* parent;  // the context of the process this one was forked from
  };
  static std::atomic<Made*> made{nullptr};
  const int process = ::getpid();
  Made* seen = made.load();
  if (seen && seen->process == process) return seen->context;
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  if (!context) return nullptr;
  auto* fresh = new Made{process, context, seen};
  while (!made.compare_exchange_weak(seen, fresh)) {
    if (seen && seen->process == process) {
      OSSL_LIB_CTX_free(context);
      delete fresh;
      return seen->context;
    }
    fresh->parent = seen;
  }
  return context;
}

// The context the certificates of the PEM text are parsed in (nullptr: the default one). In the
// default context each certificate's key decoding takes the same locks as the handshake that the
// engine thread runs meanwhile, which made the parse a third slower. A context of the kit's own
// decodes exactly as the default one wherever both run the default provider alone; elsewhere
// the default context itself is used.
OSSL_LIB_CTX* parsingContext() {
  if (!runsTheDefaultProviderAlone(nullptr)) return nullptr;
  OSSL_LIB_CTX* own = ownContext();
  return own && runsTheDefaultProviderAlone(own) ? own : nullptr;
}

// Loads PEM text into the store as X509_STORE_load_file does it with a file
// (X509_load_cert_crl_file_ex): one read of every block, then each certificate (a "TRUSTED
// CERTIFICATE" with its trust settings) and each CRL added in order. The count added; zero, for
// none or for a PEM error anywhere, is a failure.
int loadPem(X509_STORE* store, std::string_view text, const std::atomic<bool>& stopping,
            OSSL_LIB_CTX* context) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return 0;
  BIO* in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (!in) return 0;
  BIO_set_callback_arg(in, reinterpret_cast<char*>(const_cast<std::atomic<bool>*>(&stopping)));
  BIO_set_callback_ex(in, &stopAtExit);
  char noPassphrase[] = "";
  STACK_OF(X509_INFO)* items =
      PEM_X509_INFO_read_bio_ex(in, nullptr, nullptr, noPassphrase, context, nullptr);
  BIO_free(in);
  if (!items) return 0;
  int count = 0;
  for (int i = 0; i < sk_X509_INFO_num(items); ++i) {
    const X509_INFO* item = sk_X509_INFO_value(items, i);
    if (item->x509) {
      if (X509_STORE_add_cert(store, item->x509) != 1) break;
      ++count;
    }
    if (item->crl) {
      if (X509_STORE_add_crl(store, item->crl) != 1) break;
      ++count;
    }
  }
  sk_X509_INFO_pop_free(items, X509_INFO_free);
  return count;
}

std::string unusable(const std::string& what, const std::string& path) {
  return "SSL certificate problem: " + what + " " + path + " is unreadable, damaged or empty";
}

constexpr std::uint64_t kCountMask = 0xffffffffULL;

std::uint64_t thisProcess() { return static_cast<std::uint64_t>(::getpid()) << 32; }

// Counts a parse of this process as inside OpenSSL while it lives.
class Parsing {
 public:
  explicit Parsing(std::atomic<std::uint64_t>& count) : count_(count) {
    const std::uint64_t process = thisProcess();
    std::uint64_t seen = count_.load();
    // A count of the parent's, copied by a fork, is no parse of this process.
    while (!count_.compare_exchange_weak(seen,
                                         ((seen & ~kCountMask) == process ? seen : process) + 1)) {
    }
  }
  ~Parsing() { count_.fetch_sub(1); }
  Parsing(const Parsing&) = delete;
  Parsing& operator=(const Parsing&) = delete;

 private:
  std::atomic<std::uint64_t>& count_;
};

}  // namespace

// The system's bundle as read once, shared by every generation of the same locations.
struct UrlSessionTrustStore::Bundle {
  explicit Bundle(std::string where) : path(std::move(where)) {}

  bool usable() const { return usableHere(state, process); }
  void read() {
    runOnce(state, [this] {
      try {
        file = path.empty() ? FileState::missing : readFile(path, bytes);
      } catch (...) {
        file = FileState::unreadable;
      }
    });
  }

  const std::string path;
  const int process = ::getpid();
  std::atomic<int> state{kIdle};
  FileState file = FileState::missing;
  std::string bytes;
};

UrlSessionTrustStore::Authorities::Authorities(UrlSessionTrustStore& owner,
                                               std::uint64_t generation,
                                               std::shared_ptr<Bundle> bundle, std::string folder,
                                               std::optional<std::string> extraFile)
    : owner_(owner),
      generation_(generation),
      bundle_(std::move(bundle)),
      folder_(std::move(folder)),
      extraFile_(std::move(extraFile)),
      process_(::getpid()) {}

UrlSessionTrustStore::Authorities::~Authorities() { X509_STORE_free(store_); }

bool UrlSessionTrustStore::Authorities::usable() const { return usableHere(state_, process_); }

void UrlSessionTrustStore::Authorities::parseUnlessStarted() const { parseOnce(false); }

X509_STORE* UrlSessionTrustStore::Authorities::store() const {
  if (state_.load(std::memory_order_acquire) != kDone) parseOnce(true);
  return store_;
}

// A parse in OpenSSL's default context is a section of the fork gate, as an engine turn is: it
// holds locks of that context that a forked child's handshakes take. The section is entered
// before the parse is claimed, so that no thread inside one waits for a parse whose thread waits
// for a fork to end; a parse in the kit's own context leaves it as soon as it knows.
void UrlSessionTrustStore::Authorities::parseOnce(bool wait) const {
  ForkGate::enter();
  bool inSection = true;
  runOnce(
      state_, [this, &inSection] { parse(inSection); }, wait);
  if (inSection) ForkGate::leave();
}

void UrlSessionTrustStore::Authorities::parse(bool& inSection) const {
  try {
    // Counted before the check, so that stop() either sees this parse or this parse sees it.
    Parsing parsing(owner_.parsing_);
    if (owner_.stopping_.load()) {
      failure_ = "SSL certificate problem: the process is ending";
      return;
    }
    OSSL_LIB_CTX* context = parsingContext();
    if (context) {
      inSection = false;
      ForkGate::leave();
    }
    bundle_->read();
    if (bundle_->file == FileState::unreadable) {
      failure_ = unusable("the CA bundle", bundle_->path);
      return;
    }
    const bool hasBundle = bundle_->file == FileState::read;
    std::string appended;
    std::string_view text;
    if (hasBundle) text = bundle_->bytes;
    if (extraFile_) {
      std::string extra;
      const FileState file = readFile(*extraFile_, extra);
      if (file != FileState::read) {
        failure_ = file == FileState::missing
                       ? "SSL certificate problem: the extra trusted CA file " + *extraFile_ +
                             " does not exist"
                       : unusable("the extra trusted CA file", *extraFile_);
        return;
      }
      appended.reserve(text.size() + extra.size());
      appended.append(text).append(extra);
      text = appended;
    }
    X509_STORE* store = X509_STORE_new();
    if (!store) {
      failure_ = "SSL certificate problem: out of memory";
      return;
    }
    // libcurl's order: the file, then the folder (only recorded, each file read when a chain
    // needs it), then its flags.
    if ((hasBundle || extraFile_) && loadPem(store, text, owner_.stopping_, context) == 0) {
      X509_STORE_free(store);
      X509_STORE* alone = hasBundle && extraFile_ ? X509_STORE_new() : nullptr;
      const bool bundleAloneLoads =
          alone && loadPem(alone, bundle_->bytes, owner_.stopping_, context) > 0;
      X509_STORE_free(alone);
      failure_ = owner_.stopping_.load() ? "SSL certificate problem: the process is ending"
                 : !hasBundle || bundleAloneLoads
                     ? unusable("the extra trusted CA file", *extraFile_)
                     : unusable("the CA bundle", bundle_->path);
      ERR_clear_error();
      return;
    }
    if (!folder_.empty() && X509_STORE_load_path(store, folder_.c_str()) != 1) {
      X509_STORE_free(store);
      failure_ = "SSL certificate problem: cannot use the CA folder " + folder_;
      ERR_clear_error();
      return;
    }
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    ERR_clear_error();
    store_ = store;
  } catch (...) {
    failure_ = "SSL certificate problem: out of memory";
  }
}

UrlSessionTrustStore& UrlSessionTrustStore::shared() {
  // Leaked with the engine it serves, whose thread may still run while the process exits.
  static auto* instance = new UrlSessionTrustStore();
  return *instance;
}

void UrlSessionTrustStore::stop() noexcept {
  stopping_.store(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const std::uint64_t seen = parsing_.load();
    if ((seen & ~kCountMask) != thisProcess() || (seen & kCountMask) == 0) return;
    if (std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void UrlSessionTrustStore::useSystemLocations(std::optional<SystemLocations> locations) {
  std::lock_guard lock(mutex_);
  locations_ = std::move(locations);
  // Connections already made keep the authorities they were verified with.
  resolved_.reset();
  bundle_.reset();
  current_.reset();
  currentKey_.clear();
}

std::pair<std::shared_ptr<const UrlSessionTrustStore::Authorities>, bool>
UrlSessionTrustStore::lookUp() {
  const auto extraFile = UrlSessionSettings::extraTrustedCaFile();
  std::string key = extraFile ? keyOf(*extraFile) : std::string();
  std::lock_guard lock(mutex_);
  if (current_ && currentKey_ == key && current_->usable()) return {current_, false};
  if (!resolved_) resolved_ = locations_ ? *locations_ : defaultLocations();
  // A fork may have cut the parent's read short.
  if (!bundle_ || !bundle_->usable()) bundle_ = std::make_shared<Bundle>(resolved_->bundle);
  current_ = std::shared_ptr<const Authorities>(
      new Authorities(*this, ++generations_, bundle_, resolved_->folder, extraFile));
  currentKey_ = std::move(key);
  return {current_, true};
}

std::shared_ptr<const UrlSessionTrustStore::Authorities> UrlSessionTrustStore::current() {
  auto [authorities, made] = lookUp();
  if (!made) return authorities;
  try {
    // Off the engine thread; a certificate check that comes first parses it itself.
    GlobalQueue::shared().post([authorities] { authorities->parseUnlessStarted(); });
  } catch (...) {
    // Then the first certificate check parses it.
  }
  return authorities;
}

std::shared_ptr<const UrlSessionTrustStore::Authorities> UrlSessionTrustStore::parseHere() {
  auto authorities = lookUp().first;
  authorities->parseUnlessStarted();
  return authorities;
}

}  // namespace kestrune::platform
