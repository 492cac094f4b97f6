#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <kestrune/platform/UrlSessionSettings.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/urlSession/UrlSession.h"
#include "platform/urlSession/UrlSessionTrustStore.h"
#include "support/ChildScenario.h"
#include "support/FileOpens.h"
#include "support/Sanitizers.h"
#include "support/TestCertificates.h"
#include "support/TestServer.h"
#include "support/UrlSessionCalls.h"

namespace kestrune::platform {
namespace {

using test::answerOf;
using test::errorOf;
using test::exchange;
using test::FileOpens;
using test::ScriptedResponse;
using test::sent;
using test::SettingsGuard;
using test::TestAuthority;
using test::TestCertificates;
using test::TestServer;
using namespace std::chrono_literals;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(UrlSessionTrustTest, untrustedCertificateIsRefusedAfterTheTrustHook) {
  TestCertificates certificates;
  TestServer server(&certificates);
  std::atomic<int> challenges{0};
  UrlSession session([&](const std::string&) {
    ++challenges;
    return UrlSession::TrustDisposition::performDefaultHandling;
  });
  const auto error = errorOf(exchange(session, {.url = server.url("/")}));
  EXPECT_EQ(error.code, UrlSessionError::Code::failed);
  EXPECT_NE(error.message.find("certificate"), std::string::npos) << error.message;
  EXPECT_EQ(challenges.load(), 1);
  EXPECT_TRUE(server.requests().empty());
}

TEST(UrlSessionTrustTest, extraTrustedAuthorityAndHostMappingLetTlsThrough) {
  SettingsGuard guard;
  TestCertificates certificates({"api.kestrune.test"});
  TestServer server(&certificates);
  server.answer({.body = "secure"});
  UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
  UrlSessionSettings::mapHost("api.kestrune.test", "127.0.0.1");
  std::vector<std::string> hosts;
  std::mutex mutex;
  UrlSession session([&](const std::string& host) {
    std::lock_guard lock(mutex);
    hosts.push_back(host);
    return UrlSession::TrustDisposition::performDefaultHandling;
  });
  const auto answer =
      answerOf(exchange(session, {.url = server.url("api.kestrune.test", "/secure")}));
  EXPECT_EQ(answer.body, "secure");
  std::lock_guard lock(mutex);
  EXPECT_EQ(hosts, std::vector<std::string>{"api.kestrune.test"});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Host"),
            "api.kestrune.test:" + std::to_string(server.port()));
}

// The authorities are parsed once, yet each new connection must meet the setting of its time.
TEST(UrlSessionTrustTest, extraAuthorityFollowsTheSettingFromConnectionToConnection) {
  SettingsGuard guard;
  TestCertificates first;
  TestCertificates second;
  TestServer firstServer(&first);
  TestServer secondServer(&second);
  TestServer laterFirstServer(&first);
  TestServer laterSecondServer(&second);
  UrlSession session;
  UrlSessionSettings::setExtraTrustedCaFile(first.caFile());
  EXPECT_EQ(answerOf(exchange(session, {.url = firstServer.url("/")})).statusCode, 200);
  UrlSessionSettings::setExtraTrustedCaFile(second.caFile());
  EXPECT_EQ(answerOf(exchange(session, {.url = secondServer.url("/")})).statusCode, 200);
  EXPECT_NE(
      errorOf(exchange(session, {.url = laterFirstServer.url("/")})).message.find("certificate"),
      std::string::npos);
  UrlSessionSettings::setExtraTrustedCaFile(std::nullopt);
  EXPECT_NE(
      errorOf(exchange(session, {.url = laterSecondServer.url("/")})).message.find("certificate"),
      std::string::npos);
  UrlSessionSettings::setExtraTrustedCaFile("/nonexistent/kestrune-ca.pem");
  const auto missing = errorOf(exchange(session, {.url = laterSecondServer.url("/")}));
  EXPECT_EQ(missing.code, UrlSessionError::Code::failed);
  EXPECT_NE(missing.message.find("/nonexistent/kestrune-ca.pem"), std::string::npos)
      << missing.message;
}

// A resumed TLS session would skip the certificate and with it the trust hook.
TEST(UrlSessionTrustTest, everyNewConnectionMeetsTheTrustHook) {
  SettingsGuard guard;
  TestCertificates certificates;
  TestServer server(&certificates);
  server.answer({.headers = {{"Connection", "close"}}, .body = "once"});
  UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
  std::atomic<int> challenges{0};
  UrlSession session([&](const std::string&) {
    ++challenges;
    return UrlSession::TrustDisposition::performDefaultHandling;
  });
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/")})).body, "once");
  }
  EXPECT_EQ(server.connectionCount(), 4u);
  EXPECT_EQ(challenges.load(), 4);
}

TEST(UrlSessionTrustTest, trustHookCanRefuseATrustedServer) {
  SettingsGuard guard;
  TestCertificates certificates;
  TestServer server(&certificates);
  UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
  UrlSession session([](const std::string&) { return UrlSession::TrustDisposition::cancel; });
  EXPECT_EQ(errorOf(exchange(session, {.url = server.url("/")})).code,
            UrlSessionError::Code::failed);
  EXPECT_TRUE(server.requests().empty());
}

// The system's authorities in a layout of the test's making, in a folder of its own that goes
// with it; the engine's own layout again at the end.
class SystemAuthorities {
 public:
  SystemAuthorities() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-cas-XXXXXX");
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directory(folder());
  }
  ~SystemAuthorities() {
    UrlSessionTrustStore::shared().useSystemLocations(std::nullopt);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  std::string folder() const { return path("certs"); }
  std::string bundle() const { return path("bundle.pem"); }
  // The certificate's file as the system's folder names it (its subject hash, then the first
  // number free); its path.
  std::string addToFolder(const std::string& pem, const std::string& folder) const {
    BIO* text = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509_AUX(text, nullptr, nullptr, nullptr);
    BIO_free(text);
    if (!certificate) throw std::runtime_error("unreadable test certificate");
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08lx", X509_subject_name_hash(certificate));
    X509_free(certificate);
    for (int number = 0;; ++number) {
      const std::string file = folder + "/" + hash + "." + std::to_string(number);
      if (!std::filesystem::exists(file)) {
        writeFile(file, pem);
        return file;
      }
    }
  }
  std::string addToFolder(const std::string& pem) const { return addToFolder(pem, folder()); }
  void addToBundle(const std::string& pem) const {
    std::ofstream(bundle(), std::ios::binary | std::ios::app) << pem;
  }
  void use(std::string folder, std::string bundle) const {
    UrlSessionTrustStore::shared().useSystemLocations(UrlSessionTrustStore::SystemLocations{
        .bundle = std::move(bundle), .folder = std::move(folder)});
  }

 private:
  std::string root_;
};

// The kit's verdict on a new connection to the server, and its text when it refuses.
struct KitVerdict {
  bool trusted;
  std::string message;
};

KitVerdict kitVerdictOf(const UrlSession::Result& result) {
  if (const auto* error = std::get_if<UrlSessionError>(&result)) return {false, error->message};
  return {std::get<UrlResponse>(result).statusCode == 200, {}};
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct LibcurlVerdict {
  bool trusted;
  CURLcode code;
  std::string message;
};

// libcurl's own verdict on the server with these authorities: a plain easy handle of its own,
// with nothing else set.
LibcurlVerdict libcurlVerdict(const TestServer& server, const std::optional<std::string>& caFile,
                              const std::string& caFolder) {
  CURL* easy = curl_easy_init();
  if (!easy) throw std::runtime_error("curl_easy_init");
  char error[CURL_ERROR_SIZE] = {};
  const std::string url = server.url("/");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, caFile ? caFile->c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, caFolder.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  return {code == CURLE_OK && status == 200, code, error};
}

// One certificate layout of the table: where its authorities are (each a PEM block), and the
// server whose chain is checked against them.
struct Layout {
  std::string name;
  std::vector<std::string> bundle;
  std::vector<std::string> folder;
  std::vector<std::string> extra;
  std::unique_ptr<TestCertificates> certificates;
  std::unique_ptr<TestServer> server;
  // Also checked against the bundles that cannot be read whole.
  bool withBrokenBundles = false;
};

// The certificate layouts of the table. The names of each layout's authorities are its own, so
// that the layouts share one bundle, one folder and one extra file without meeting.
class Layouts {
 public:
  const TestAuthority& authority(const std::string& name, TestAuthority::Options options = {}) {
    authorities_.push_back(std::make_unique<TestAuthority>(name, options));
    return *authorities_.back();
  }
  Layout& add(std::string name, const TestAuthority& issuer, bool authorityKeyIdentifier = true,
              const TestAuthority* sent = nullptr) {
    auto& layout = layouts_.emplace_back();
    layout.name = std::move(name);
    layout.certificates = std::make_unique<TestCertificates>(issuer, authorityKeyIdentifier, sent);
    layout.server = std::make_unique<TestServer>(layout.certificates.get());
    layout.server->answer({.headers = {{"Connection", "close"}}, .body = "trusted"});
    return layout;
  }
  std::vector<Layout>& all() { return layouts_; }

 private:
  std::vector<std::unique_ptr<TestAuthority>> authorities_;
  std::vector<Layout> layouts_;
};

// Every kind of disagreement between the hybrid store of earlier versions and libcurl, and the
// plain cases around them.
void makeLayouts(Layouts& table) {
  {
    const auto& root = table.authority("T01 Root in Both");
    auto& layout = table.add("root in the folder and the bundle", root);
    layout.folder = layout.bundle = {root.pem()};
    layout.withBrokenBundles = true;
  }
  {
    const auto& root = table.authority("T02 Root in the Bundle");
    table.add("root in the bundle only", root).bundle = {root.pem()};
    table.all().back().withBrokenBundles = true;
  }
  {
    const auto& root = table.authority("T03 Root in the Folder");
    table.add("root in the folder only", root).folder = {root.pem()};
    table.all().back().withBrokenBundles = true;
  }
  {
    const auto& root = table.authority("T04 Root in the Extra File");
    table.add("root in the extra file only", root).extra = {root.pem()};
    table.all().back().withBrokenBundles = true;
  }
  table.add("root nowhere", table.authority("T05 Unknown Root"));
  {
    const auto& root = table.authority("T06 Offsite Root");
    const auto& issuing = table.authority("T06 Issuing CA", {.issuer = &root});
    table.add("intermediate in the bundle, root nowhere", issuing).bundle = {issuing.pem()};
  }
  {
    const auto& root = table.authority("T07 Root");
    const auto& issuing = table.authority("T07 Issuing CA", {.issuer = &root});
    auto& layout =
        table.add("intermediate sent, root in the folder and the bundle", issuing, true, &issuing);
    layout.folder = layout.bundle = {root.pem()};
  }
  {
    const auto& root = table.authority("T08 Distrusted Root");
    auto& layout = table.add("distrusted in the bundle, unmarked in the folder", root);
    layout.bundle = {root.distrustedPem()};
    layout.folder = {root.pem()};
  }
  {
    const auto& root = table.authority("T09 Distrusted Root");
    auto& layout = table.add("distrusted in the folder, unmarked in the bundle", root);
    layout.bundle = {root.pem()};
    layout.folder = {root.distrustedPem()};
  }
  {
    const auto& root = table.authority("T10 Distrusted Root");
    auto& layout = table.add("distrusted in the extra file, unmarked in the folder", root);
    layout.extra = {root.distrustedPem()};
    layout.folder = {root.pem()};
  }
  {
    const auto& root = table.authority("T11 Distrusted Root");
    table.add("distrusted in the bundle only", root).bundle = {root.distrustedPem()};
  }
  {
    const auto& signer = table.authority("T12 Same Name CA");
    const auto& other = table.authority("T12 Same Name CA");
    auto& layout = table.add("same name: the signer in the folder, another in the bundle", signer);
    layout.folder = {signer.pem()};
    layout.bundle = {other.pem()};
  }
  {
    const auto& signer = table.authority("T13 Same Name CA");
    const auto& other = table.authority("T13 Same Name CA");
    auto& layout = table.add("same name: the signer in the bundle, another in the folder", signer);
    layout.bundle = {signer.pem()};
    layout.folder = {other.pem()};
  }
  {
    const auto& signer = table.authority("T14 Same Name CA");
    const auto& other = table.authority("T14 Same Name CA");
    auto& layout =
        table.add("same name: the signer in the folder, another in the extra file", signer);
    layout.folder = {signer.pem()};
    layout.extra = {other.pem()};
  }
  {
    const auto& expired = table.authority("T15 Renewed Root", {.expired = true});
    const auto& renewed = table.authority("T15 Renewed Root", {.sameKeyAs = &expired});
    auto& layout = table.add("root expired in the bundle, renewed in the folder", renewed);
    layout.bundle = {expired.pem()};
    layout.folder = {renewed.pem()};
  }
  {
    const auto& expired = table.authority("T16 Renewed Root", {.expired = true});
    const auto& renewed = table.authority("T16 Renewed Root", {.sameKeyAs = &expired});
    auto& layout = table.add("root expired in the folder, renewed in the bundle", renewed);
    layout.folder = {expired.pem()};
    layout.bundle = {renewed.pem()};
  }
  {
    const auto& expired = table.authority("T17 Rekeyed Root", {.expired = true});
    const auto& renewed = table.authority("T17 Rekeyed Root");
    auto& layout = table.add(
        "root expired in the folder, renewed with another key in the bundle, leaf without an "
        "authority key identifier",
        renewed, false);
    layout.folder = {expired.pem()};
    layout.bundle = {renewed.pem()};
  }
  {
    const auto& expired = table.authority("T18 Rekeyed Root", {.expired = true});
    const auto& renewed = table.authority("T18 Rekeyed Root");
    auto& layout = table.add(
        "root expired in the bundle, renewed with another key in the folder, leaf without an "
        "authority key identifier",
        renewed, false);
    layout.bundle = {expired.pem()};
    layout.folder = {renewed.pem()};
  }
  {
    const auto& root = table.authority("T19 Root");
    const auto& expired = table.authority("T19 Issuing CA", {.issuer = &root, .expired = true});
    const auto& renewed =
        table.authority("T19 Issuing CA", {.issuer = &root, .sameKeyAs = &expired});
    auto& layout = table.add("intermediate expired in the folder, renewed in the bundle", renewed);
    layout.folder = {root.pem(), expired.pem()};
    layout.bundle = {root.pem(), renewed.pem()};
  }
  {
    const auto& root = table.authority("T20 Root");
    const auto& expired = table.authority("T20 Issuing CA", {.issuer = &root, .expired = true});
    const auto& renewed =
        table.authority("T20 Issuing CA", {.issuer = &root, .sameKeyAs = &expired});
    auto& layout = table.add("intermediate expired in the bundle, renewed in the folder", renewed);
    layout.bundle = {root.pem(), expired.pem()};
    layout.folder = {root.pem(), renewed.pem()};
  }
  {
    const auto& root = table.authority("T21 Root");
    const auto& expired = table.authority("T21 Issuing CA", {.issuer = &root, .expired = true});
    const auto& renewed =
        table.authority("T21 Issuing CA", {.issuer = &root, .sameKeyAs = &expired});
    auto& layout =
        table.add("expired intermediate sent, its renewal in the bundle", renewed, true, &expired);
    layout.folder = {root.pem()};
    layout.bundle = {renewed.pem()};
  }
  {
    const auto& root = table.authority("T22 Offsite Root");
    auto& layout = table.add("the server's own certificate in the bundle, root nowhere", root);
    layout.bundle = {test::pemOf(layout.certificates->serverCertificate())};
  }
  {
    const auto& root = table.authority("T23 Offsite Root");
    auto& layout = table.add("the server's own certificate in the folder, root nowhere", root);
    layout.folder = {test::pemOf(layout.certificates->serverCertificate())};
  }
  {
    const auto& expired = table.authority("T24 Renewed Root", {.expired = true});
    const auto& renewed = table.authority("T24 Renewed Root", {.sameKeyAs = &expired});
    auto& layout = table.add("root expired in the extra file, renewed in the folder", renewed);
    layout.extra = {expired.pem()};
    layout.folder = {renewed.pem()};
  }
}

// A bundle as the system may hold it.
struct BundleKind {
  std::string name;
  std::string path;
  bool whole;     // what it should be; the others are cut, empty, garbage or unreadable
  bool readable;  // its bytes can be read (for the reference with the extra file appended)
};

// Each certificate layout, under each system layout (a hashed folder and a bundle, the folder
// only, the bundle only, a folder without hashed names and a bundle), with and without the extra
// file, and for bundles that cannot be read whole: the kit's verdict on a new connection is
// libcurl's with the same files (the bundle with the extra file appended as its CA file, the
// folder as its CA folder; where there is no bundle file, the extra file alone).
TEST(UrlSessionTrustTest, verdictsAreLibcurlsForEveryLayoutOfTheAuthorities) {
  SettingsGuard guard;
  SystemAuthorities system;
  Layouts table;
  makeLayouts(table);

  std::string bundleText;
  std::string extraText;
  const std::string plainFolder = system.path("plain");
  std::filesystem::create_directory(plainFolder);
  int plainFiles = 0;
  for (const auto& layout : table.all()) {
    for (const auto& pem : layout.bundle) bundleText += pem;
    for (const auto& pem : layout.extra) extraText += pem;
    for (const auto& pem : layout.folder) {
      system.addToFolder(pem);
      writeFile(plainFolder + "/authority-" + std::to_string(++plainFiles) + ".pem", pem);
    }
  }
  const std::string extraFile = system.path("extra.pem");
  writeFile(extraFile, extraText);
  writeFile(system.bundle(), bundleText);
  // Whole up to a block in the middle, whose text is damaged.
  std::string damaged = bundleText;
  const auto middle = damaged.find("-----BEGIN", damaged.size() / 2);
  ASSERT_NE(middle, std::string::npos);
  damaged[damaged.find('\n', middle) + 10] = '!';
  writeFile(system.path("damaged.pem"), damaged);
  writeFile(system.path("empty.pem"), "");
  writeFile(system.path("garbage.pem"), "not a bundle\n\x01\x02\xff\xfe garbage\n");
  std::filesystem::create_directory(system.path("unreadable.pem"));
  const std::vector<BundleKind> bundles = {
      {"a bundle", system.bundle(), true, true},
      {"a bundle damaged partway", system.path("damaged.pem"), false, true},
      {"an empty bundle", system.path("empty.pem"), false, true},
      {"a garbage bundle", system.path("garbage.pem"), false, true},
      {"an unreadable bundle", system.path("unreadable.pem"), false, false},
  };
  const BundleKind noBundle{"no bundle", system.path("missing.pem"), true, false};
  struct SystemLayout {
    std::string name;
    std::string folder;
    const BundleKind* bundle;
  };
  std::vector<SystemLayout> systems;
  for (const auto& bundle : bundles) {
    systems.push_back({"a hashed folder and " + bundle.name, system.folder(), &bundle});
    systems.push_back({"no folder and " + bundle.name, system.path("no-folder"), &bundle});
    systems.push_back({"a folder without hashed names and " + bundle.name, plainFolder, &bundle});
  }
  systems.push_back({"a hashed folder and no bundle", system.folder(), &noBundle});

  UrlSession session;
  int cells = 0;
  int trusted = 0;
  int differences = 0;
  for (const auto& layout : systems) {
    for (const bool withExtra : {false, true}) {
      const std::string where =
          layout.name + (withExtra ? ", with the extra file" : ", without the extra file");
      SCOPED_TRACE(where);
      // libcurl's CA file: the bundle with the extra file appended.
      std::optional<std::string> caFile;
      if (layout.bundle == &noBundle) {
        if (withExtra) caFile = extraFile;
      } else if (withExtra && layout.bundle->readable) {
        caFile = layout.bundle->path + "+extra";
        writeFile(*caFile, readAll(layout.bundle->path) + extraText);
      } else {
        caFile = layout.bundle->path;
      }
      system.use(layout.folder, layout.bundle->path);
      UrlSessionSettings::setExtraTrustedCaFile(withExtra ? std::optional(extraFile)
                                                          : std::nullopt);
      // Every server of the round at once, on both sides: each is a connection of its own.
      std::vector<const Layout*> round;
      std::vector<std::future<LibcurlVerdict>> expectations;
      std::vector<std::future<UrlSession::Result>> results;
      for (const auto& certificates : table.all()) {
        if (!layout.bundle->whole && !certificates.withBrokenBundles) continue;
        round.push_back(&certificates);
        expectations.push_back(
            std::async(std::launch::async, [&, server = certificates.server.get()] {
              return libcurlVerdict(*server, caFile, layout.folder);
            }));
        results.push_back(sent(session, {.url = certificates.server->url("/")}));
      }
      for (std::size_t i = 0; i < round.size(); ++i) {
        SCOPED_TRACE(round[i]->name);
        const auto expected = expectations[i].get();
        ASSERT_EQ(results[i].wait_for(60s), std::future_status::ready);
        const auto kit = kitVerdictOf(results[i].get());
        ++cells;
        if (expected.trusted) ++trusted;
        if (kit.trusted != expected.trusted) ++differences;
        EXPECT_EQ(kit.trusted, expected.trusted)
            << "libcurl: " << expected.message << "; kit: " << kit.message;
        if (!kit.trusted && expected.code == CURLE_SSL_CACERT_BADFILE) {
          // The bundle is named, not an issuer that seems to be missing.
          EXPECT_NE(kit.message.find(layout.bundle->path), std::string::npos) << kit.message;
        }
      }
    }
  }
  std::printf("%d cells, %d of them trusted by libcurl, %d unlike libcurl\n", cells, trusted,
              differences);
}

// A connection is kept for the requests under the trust it was verified with: once the extra
// file that trusted the server is removed, the next request does not ride it, and once it is set
// again, a new connection is verified and kept.
TEST(UrlSessionTrustTest, aRemovedExtraAuthorityTakesEffectOnAKeptConnection) {
  SettingsGuard guard;
  TestCertificates certificates;
  TestServer server(&certificates);
  UrlSession session;
  UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/1")})).statusCode, 200);
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/2")})).statusCode, 200);
  EXPECT_EQ(server.connectionCount(), 1u);

  UrlSessionSettings::setExtraTrustedCaFile(std::nullopt);
  const auto error = errorOf(exchange(session, {.url = server.url("/3")}));
  EXPECT_NE(error.message.find("certificate"), std::string::npos) << error.message;
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.connectionCount(), 2u);

  UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/4")})).statusCode, 200);
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/5")})).statusCode, 200);
  EXPECT_EQ(server.connectionCount(), 3u);
}

// The same when the extra file is rewritten with another authority.
TEST(UrlSessionTrustTest, aRewrittenExtraFileTakesEffectOnAKeptConnection) {
  SettingsGuard guard;
  SystemAuthorities system;
  TestCertificates certificates;
  TestCertificates other;
  TestServer server(&certificates);
  const std::string extra = system.path("extra.pem");
  writeFile(extra, certificates.caPem());
  UrlSessionSettings::setExtraTrustedCaFile(extra);
  UrlSession session;
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/1")})).statusCode, 200);
  // Another file under the same name, as an editor saves it.
  writeFile(extra + ".new", other.caPem() + "\n");
  std::filesystem::rename(extra + ".new", extra);
  errorOf(exchange(session, {.url = server.url("/2")}));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.connectionCount(), 2u);
}

// The same when the file is rewritten in place with other text of the same size and its times
// are put back: only its change time tells, and libcurl would read the new text.
TEST(UrlSessionTrustTest, anExtraFileRewrittenInPlaceWithItsTimesPutBackTakesEffect) {
  SettingsGuard guard;
  SystemAuthorities system;
  TestCertificates first({}, "First CA");
  TestCertificates second({}, "Second CA");
  TestServer firstServer(&first);
  TestServer secondServer(&second);
  std::string firstPem = first.caPem();
  std::string secondPem = second.caPem();
  // Blank lines after the block even the sizes out; the parse skips them.
  const auto size = std::max(firstPem.size(), secondPem.size());
  firstPem.resize(size, '\n');
  secondPem.resize(size, '\n');
  const std::string extra = system.path("extra.pem");
  writeFile(extra, firstPem);
  struct stat before {};
  ASSERT_EQ(::stat(extra.c_str(), &before), 0);
  UrlSessionSettings::setExtraTrustedCaFile(extra);
  UrlSession session;
  EXPECT_EQ(answerOf(exchange(session, {.url = firstServer.url("/")})).statusCode, 200);

  writeFile(extra, secondPem);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  struct stat after {};
  // Until the change time differs from the first write's, which the clock's granularity may
  // have kept.
  for (;;) {
    ASSERT_EQ(::utimensat(AT_FDCWD, extra.c_str(), times, 0), 0);
    ASSERT_EQ(::stat(extra.c_str(), &after), 0);
    if (after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
        after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) {
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(answerOf(exchange(session, {.url = secondServer.url("/")})).statusCode, 200);
  const auto refused = errorOf(exchange(session, {.url = firstServer.url("/again")}));
  EXPECT_NE(refused.message.find("certificate"), std::string::npos) << refused.message;
}

// A session's handler is asked on every connection its requests use: another session's
// connection is not theirs, whatever that session's handler said. Sessions without a handler
// share theirs.
TEST(UrlSessionTrustTest, sessionsWithOtherTrustHandlersDoNotShareConnections) {
  SettingsGuard guard;
  TestCertificates certificates;
  TestServer server(&certificates);
  UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
  std::atomic<int> trustingAsked{0};
  std::atomic<int> cancellingAsked{0};
  UrlSession trusting([&](const std::string&) {
    ++trustingAsked;
    return UrlSession::TrustDisposition::performDefaultHandling;
  });
  UrlSession cancelling([&](const std::string&) {
    ++cancellingAsked;
    return UrlSession::TrustDisposition::cancel;
  });
  EXPECT_EQ(answerOf(exchange(trusting, {.url = server.url("/trusting")})).statusCode, 200);
  EXPECT_EQ(errorOf(exchange(cancelling, {.url = server.url("/cancelling")})).code,
            UrlSessionError::Code::failed);
  EXPECT_EQ(cancellingAsked.load(), 1);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.connectionCount(), 2u);
  // A copy of a session is the same session.
  const UrlSession copy = trusting;
  EXPECT_EQ(answerOf(exchange(copy, {.url = server.url("/again")})).statusCode, 200);
  EXPECT_EQ(trustingAsked.load(), 1);
  EXPECT_EQ(server.connectionCount(), 2u);

  UrlSession first;
  UrlSession second;
  EXPECT_EQ(answerOf(exchange(first, {.url = server.url("/first")})).statusCode, 200);
  EXPECT_EQ(answerOf(exchange(second, {.url = server.url("/second")})).statusCode, 200);
  EXPECT_EQ(server.connectionCount(), 3u);
}

// Two fresh connections to the server; true when both were trusted. Each must meet the hook.
bool trustedOnEachNewConnection(const TestServer& server) {
  std::atomic<int> challenges{0};
  UrlSession session([&](const std::string&) {
    ++challenges;
    return UrlSession::TrustDisposition::performDefaultHandling;
  });
  int answered = 0;
  for (int i = 0; i < 2; ++i) {
    const auto result = exchange(session, {.url = server.url("/")});
    if (std::holds_alternative<UrlResponse>(result)) {
      ++answered;
    } else {
      EXPECT_NE(errorOf(result).message.find("certificate"), std::string::npos);
    }
  }
  EXPECT_EQ(challenges.load(), 2);
  EXPECT_TRUE(answered == 0 || answered == 2) << answered;
  return answered == 2;
}

// One store for the process: the bundle is read once, whatever the connections and the changes
// of the extra file; the extra file is read again when it changes.
TEST(UrlSessionTrustTest, theBundleIsReadOnceAndTheExtraFileWhenItChanges) {
  SettingsGuard guard;
  SystemAuthorities system;
  TestCertificates inBundle({}, "Bundle CA");
  TestCertificates inFolder({}, "Folder CA");
  TestCertificates extra({}, "Extra CA");
  TestCertificates later({}, "Later Extra CA");
  system.addToBundle(inBundle.caPem());
  system.addToFolder(inFolder.caPem());
  const std::string extraFile = system.path("extra.pem");
  writeFile(extraFile, extra.caPem());
  TestServer bundleServer(&inBundle);
  TestServer folderServer(&inFolder);
  TestServer extraServer(&extra);
  TestServer laterServer(&later);
  for (auto* server : {&bundleServer, &folderServer, &extraServer, &laterServer}) {
    server->answer({.headers = {{"Connection", "close"}}});
  }
  FileOpens bundleOpens(system.bundle());
  FileOpens extraOpens(extraFile);
  system.use(system.folder(), system.bundle());
  EXPECT_TRUE(trustedOnEachNewConnection(bundleServer));
  EXPECT_TRUE(trustedOnEachNewConnection(folderServer));
  EXPECT_FALSE(trustedOnEachNewConnection(extraServer));
  EXPECT_EQ(bundleOpens.count(), 1);

  UrlSessionSettings::setExtraTrustedCaFile(extraFile);
  EXPECT_TRUE(trustedOnEachNewConnection(extraServer));
  EXPECT_TRUE(trustedOnEachNewConnection(bundleServer));
  EXPECT_TRUE(trustedOnEachNewConnection(folderServer));
  EXPECT_FALSE(trustedOnEachNewConnection(laterServer));
  EXPECT_EQ(extraOpens.count(), 1);

  // Rewritten in place, longer.
  writeFile(extraFile, extra.caPem() + later.caPem());
  const int opensBefore = extraOpens.count();  // the write's own among them
  EXPECT_TRUE(trustedOnEachNewConnection(laterServer));
  EXPECT_TRUE(trustedOnEachNewConnection(extraServer));
  EXPECT_EQ(extraOpens.count() - opensBefore, 1);

  UrlSessionSettings::setExtraTrustedCaFile(std::nullopt);
  EXPECT_FALSE(trustedOnEachNewConnection(extraServer));
  EXPECT_TRUE(trustedOnEachNewConnection(bundleServer));
  EXPECT_EQ(bundleOpens.count(), 1);
}

int collectProvider(OSSL_PROVIDER* provider, void* providers) {
  static_cast<std::vector<const OSSL_PROVIDER*>*>(providers)->push_back(provider);
  return 1;
}

// Whether the keys of the bundle's authorities were decoded by the providers of OpenSSL's default
// library context; nullopt if the store has none.
std::optional<bool> decodedInTheDefaultContext() {
  SystemAuthorities system;
  TestCertificates authority({}, "Bundle CA");
  system.addToBundle(authority.caPem());
  system.use(system.folder(), system.bundle());
  X509_STORE* store = UrlSessionTrustStore::shared().current()->store();
  if (!store) return std::nullopt;
  std::vector<const OSSL_PROVIDER*> defaults;
  OSSL_PROVIDER_do_all(nullptr, &collectProvider, &defaults);
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    const EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
    if (!key) continue;
    const OSSL_PROVIDER* provider = EVP_PKEY_get0_provider(key);
    return std::find(defaults.begin(), defaults.end(), provider) != defaults.end();
  }
  return std::nullopt;
}

// The bundle is parsed apart from OpenSSL's default library context, whose locks the handshakes
// take meanwhile, only where that context decodes keys as a fresh one does: with the default
// provider alone. Where the host set up providers of its own there, the bundle is parsed there,
// as libcurl parses it.
TEST(UrlSessionTrustTest, theBundleIsParsedInTheDefaultContextWhereTheHostSetItUp) {
  EXPECT_EQ(decodedInTheDefaultContext(), false);
  test::expectChildPasses("UrlSessionTrustChild.parsedInTheDefaultContextWithTheHostsProviders");
}

// Providers that the host loads into OpenSSL's default context, unloaded at the end.
class HostProviders {
 public:
  HostProviders()
      : defaults_(OSSL_PROVIDER_load(nullptr, "default")),
        base_(OSSL_PROVIDER_load(nullptr, "base")) {}
  ~HostProviders() {
    if (base_) OSSL_PROVIDER_unload(base_);
    if (defaults_) OSSL_PROVIDER_unload(defaults_);
  }
  HostProviders(const HostProviders&) = delete;
  HostProviders& operator=(const HostProviders&) = delete;

  bool loaded() const { return defaults_ && base_; }

 private:
  OSSL_PROVIDER* defaults_;
  OSSL_PROVIDER* base_;
};

TEST(UrlSessionTrustChild, parsedInTheDefaultContextWithTheHostsProviders) {
  KESTRUNE_CHILD_ONLY();
  HostProviders providers;
  ASSERT_TRUE(providers.loaded());
  EXPECT_EQ(decodedInTheDefaultContext(), true);
}

// The bundle of the fork scenario: a pipe, whose reader (the parse) waits until the host's
// prepare handler, which runs before the kit's, writes its text once the fork has begun.
struct HeldBundle {
  std::string path;
  std::string text;
  std::atomic<bool> armed{false};
};
HeldBundle* heldBundle = nullptr;

void writeTheHeldBundle() {
  if (!heldBundle || !heldBundle->armed.exchange(false)) return;
  const int fd = ::open(heldBundle->path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (std::size_t written = 0; written < heldBundle->text.size();) {
    const ssize_t got =
        ::write(fd, heldBundle->text.data() + written, heldBundle->text.size() - written);
    if (got <= 0) break;
    written += static_cast<std::size_t>(got);
  }
  ::close(fd);
}

// Where the host set up providers in OpenSSL's default context, the parse runs there and holds
// its locks, which the handshakes of a forked child take: a fork that begins while a parse is in
// progress waits for it to end, and the child uses what it parsed.
TEST(UrlSessionTrustTest, aForkWaitsForAParseInTheDefaultContext) {
  if (test::kForkOfABusyProcessIsUnsafe) {
    GTEST_SKIP() << "the sanitizer cannot fork a multithreaded process safely";
  }
  test::expectChildPasses("UrlSessionTrustChild.forkWaitsForAParseInTheDefaultContext");
}

TEST(UrlSessionTrustChild, forkWaitsForAParseInTheDefaultContext) {
  KESTRUNE_CHILD_ONLY();
  HostProviders providers;
  ASSERT_TRUE(providers.loaded());
  SystemAuthorities system;
  TestCertificates certificates;
  TestServer server(&certificates);
  heldBundle = new HeldBundle{system.bundle(), {}};
  // Many copies, so that the parse goes on well past the moment the text is written.
  for (int i = 0; i < 200; ++i) heldBundle->text += certificates.caPem();
  ASSERT_EQ(::mkfifo(heldBundle->path.c_str(), 0600), 0);
  system.use(system.folder(), heldBundle->path);
  // The engine starts the parse, which waits for the bundle's text, and the kit's fork handlers
  // are registered before the host's.
  UrlSession session;
  ::pthread_atfork(&writeTheHeldBundle, nullptr, nullptr);
  const auto authorities = UrlSessionTrustStore::shared().current();

  heldBundle->armed = true;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (UrlSessionTrustStore::shared().parseHere()->generation() != authorities->generation()) {
      ::_exit(2);
    }
    auto result = sent(UrlSession(), {.url = server.url("/child")});
    if (result.wait_for(20s) != std::future_status::ready) ::_exit(3);
    const auto outcome = result.get();
    const auto* answer = std::get_if<UrlResponse>(&outcome);
    ::_exit(answer && answer->statusCode == 200 ? 0 : 4);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(test::waitForExit(child, 60s), 0);
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/parent")})).statusCode, 200);
}

// A child forked after a parse in the kit's own library context makes a context of its own for
// its next parse. The parent's, which the child must not use, is still no leak when the child
// ends normally, where a leak checker looks.
TEST(UrlSessionTrustTest, aChildThatParsesAgainLeavesItsParentsContextReachable) {
  test::expectChildPasses("UrlSessionTrustChild.childParsesAgainAndExits");
}

TEST(UrlSessionTrustChild, childParsesAgainAndExits) {
  KESTRUNE_CHILD_ONLY();
  SettingsGuard guard;
  SystemAuthorities system;
  TestCertificates authority({}, "Bundle CA");
  system.addToBundle(authority.caPem());
  system.use(system.folder(), system.bundle());
  // On this thread, so that the process has no other at the fork.
  ASSERT_NE(UrlSessionTrustStore::shared().parseHere()->store(), nullptr);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    UrlSessionSettings::setExtraTrustedCaFile(authority.caFile());
    const bool parsed = UrlSessionTrustStore::shared().parseHere()->store() != nullptr;
    std::exit(parsed ? 0 : 2);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(test::waitForExit(child, 60s), 0);
}

}  // namespace
}  // namespace kestrune::platform
