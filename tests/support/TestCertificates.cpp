#include "support/TestCertificates.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kestrune::test {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key generation");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer) {
  static std::atomic<long> serial{1};
  X509* cert = X509_new();
  check(cert != nullptr, "certificate");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

// Makes `cert` an authority, signed by `issuer`'s key.
void makeAuthority(X509* cert, X509* issuer, EVP_PKEY* issuerKey) {
  addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert, cert, NID_subject_key_identifier, "hash");
  if (issuer != cert) addExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "CA signature");
}

}  // namespace

TestCertificates::TestCertificates(std::vector<std::string> extraDnsNames,
                                   const std::string& authorityName,
                                   const std::string& intermediateName) {
  caKey_ = newKey();
  caCert_ = newCertificate(authorityName, caKey_, nullptr);
  makeAuthority(caCert_, caCert_, caKey_);
  X509* signer = caCert_;
  EVP_PKEY* signerKey = caKey_;
  if (!intermediateName.empty()) {
    intermediateKey_ = newKey();
    intermediateCert_ = newCertificate(intermediateName, intermediateKey_, caCert_);
    makeAuthority(intermediateCert_, caCert_, caKey_);
    signer = intermediateCert_;
    signerKey = intermediateKey_;
  }

  serverKey_ = newKey();
  serverCert_ = newCertificate("localhost", serverKey_, signer);
  std::string names = "DNS:localhost,IP:127.0.0.1";
  for (const auto& dns : extraDnsNames) names += ",DNS:" + dns;
  addExtension(serverCert_, signer, NID_subject_alt_name, names);
  addExtension(serverCert_, signer, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(serverCert_, signer, NID_ext_key_usage, "serverAuth");
  addExtension(serverCert_, signer, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(serverCert_, signerKey, EVP_sha256()) > 0, "server signature");
}

TestCertificates::~TestCertificates() {
  if (!caFile_.empty()) ::unlink(caFile_.c_str());
  X509_free(serverCert_);
  EVP_PKEY_free(serverKey_);
  X509_free(intermediateCert_);
  EVP_PKEY_free(intermediateKey_);
  X509_free(caCert_);
  EVP_PKEY_free(caKey_);
}

std::string TestCertificates::caPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, caCert_);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

const std::string& TestCertificates::caFile() const {
  if (caFile_.empty()) {
    char path[] = "/tmp/kestrune-test-ca-XXXXXX";
    const int fd = ::mkstemp(path);
    check(fd >= 0, "CA file");
    const std::string pem = caPem();
    const bool written = ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
    ::close(fd);
    check(written, "CA file write");
    caFile_ = path;
  }
  return caFile_;
}

}  // namespace kestrune::test
