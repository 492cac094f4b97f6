/*
 * Builds test keys and certificates with OpenSSL. newKey makes P-256 keys, and newCertificate
 * fills in the serial, validity, subject and issuer name. The extension helpers then mark a
 * certificate as an authority or as a server certificate before it is signed, since signing covers
 * the extensions. TestAuthority owns one authority certificate and its key. TestCertificates owns
 * a CA, an optional intermediate and a server certificate, and takes extra references on
 * certificates borrowed from a TestAuthority, so its destructor frees every pointer alike.
 */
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
  // The context supplies issuer and subject, from which the "hash" and "keyid:always" values read
  // their keys.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the local extension is freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer,
                     bool expired = false) {
  // Atomic, so every certificate made in the process gets its own serial, starting at 1.
  static std::atomic<long> serial{1};
  X509* cert = X509_new();
  check(cert != nullptr, "certificate");
  // Version value 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Valid from an hour ago for a week; an expired one runs from 30 days ago until a day ago.
  X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -30L * 24 * 3600 : -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -24L * 3600 : 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Without an issuer, the certificate names itself as issuer, which makes a self-signed root.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

// Makes `cert` an authority, signed by `issuer`'s key.
void makeAuthority(X509* cert, X509* issuer, EVP_PKEY* issuerKey) {
  addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert, cert, NID_subject_key_identifier, "hash");
  // A root is its own issuer and gets no authority key identifier. Otherwise keyid:always copies
  // the issuer's subject key identifier, which every authority made here carries.
  if (issuer != cert) addExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "CA signature");
}

void addServerExtensions(X509* cert, X509* signer, const std::vector<std::string>& extraDnsNames,
                         bool authorityKeyIdentifier) {
  std::string names = "DNS:localhost,IP:127.0.0.1";
  for (const auto& dns : extraDnsNames) names += ",DNS:" + dns;
  addExtension(cert, signer, NID_subject_alt_name, names);
  addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
  if (authorityKeyIdentifier) {
    addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
  }
}

}  // namespace

namespace {

// The certificate as `write` puts it in PEM.
std::string pemWith(int (*write)(BIO*, const X509*), const X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && write(bio, certificate) == 1, "PEM");
  char* data = nullptr;
  // The data points into the BIO's buffer, so it is copied into the string before the BIO is
  // freed.
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

}  // namespace

std::string pemOf(X509* certificate) { return pemWith(&PEM_write_bio_X509, certificate); }

TestAuthority::TestAuthority(const std::string& name, Options options) {
  // A shared key takes its own reference, so each authority frees its key in its destructor.
  if (options.sameKeyAs) {
    key_ = options.sameKeyAs->key();
    EVP_PKEY_up_ref(key_);
  } else {
    key_ = newKey();
  }
  X509* issuer = options.issuer ? options.issuer->certificate() : nullptr;
  certificate_ = newCertificate(name, key_, issuer, options.expired);
  // A root is signed by its own key, an issued authority by its issuer's key.
  makeAuthority(certificate_, issuer ? issuer : certificate_,
                options.issuer ? options.issuer->key() : key_);
}

TestAuthority::~TestAuthority() {
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

std::string TestAuthority::distrustedPem() const {
  // The reject mark goes on a copy, so the authority's own certificate stays unmarked; the AUX
  // writer emits the trust settings as a TRUSTED CERTIFICATE block.
  X509* marked = X509_dup(certificate_);
  check(marked != nullptr && X509_add1_reject_object(marked, OBJ_nid2obj(NID_server_auth)) == 1,
        "trust settings");
  std::string pem = pemWith(&PEM_write_bio_X509_AUX, marked);
  X509_free(marked);
  return pem;
}

TestCertificates::TestCertificates(const TestAuthority& issuer, bool authorityKeyIdentifier,
                                   const TestAuthority* sent) {
  // The issuer's certificate is held with an extra reference; caKey_ stays null, so this object
  // never frees the issuer's key.
  caCert_ = issuer.certificate();
  X509_up_ref(caCert_);
  if (sent) {
    intermediateCert_ = sent->certificate();
    X509_up_ref(intermediateCert_);
  }
  serverKey_ = newKey();
  // Signed with the issuer's key, which this object does not own.
  serverCert_ = newCertificate("localhost", serverKey_, issuer.certificate());
  addServerExtensions(serverCert_, issuer.certificate(), {}, authorityKeyIdentifier);
  check(X509_sign(serverCert_, issuer.key(), EVP_sha256()) > 0, "server signature");
}

TestCertificates::TestCertificates(std::vector<std::string> extraDnsNames,
                                   const std::string& authorityName,
                                   const std::string& intermediateName) {
  caKey_ = newKey();
  caCert_ = newCertificate(authorityName, caKey_, nullptr);
  makeAuthority(caCert_, caCert_, caKey_);
  X509* signer = caCert_;
  EVP_PKEY* signerKey = caKey_;
  // An empty name means no intermediate, and the CA signs the server certificate directly.
  if (!intermediateName.empty()) {
    intermediateKey_ = newKey();
    intermediateCert_ = newCertificate(intermediateName, intermediateKey_, caCert_);
    makeAuthority(intermediateCert_, caCert_, caKey_);
    signer = intermediateCert_;
    signerKey = intermediateKey_;
  }

  serverKey_ = newKey();
  serverCert_ = newCertificate("localhost", serverKey_, signer);
  addServerExtensions(serverCert_, signer, extraDnsNames, true);
  check(X509_sign(serverCert_, signerKey, EVP_sha256()) > 0, "server signature");
}

TestCertificates::~TestCertificates() {
  // The OpenSSL free functions accept null, so members left unset need no check.
  if (!caFile_.empty()) ::unlink(caFile_.c_str());
  X509_free(serverCert_);
  EVP_PKEY_free(serverKey_);
  X509_free(intermediateCert_);
  EVP_PKEY_free(intermediateKey_);
  X509_free(caCert_);
  EVP_PKEY_free(caKey_);
}

std::string TestCertificates::caPem() const { return pemOf(caCert_); }

const std::string& TestCertificates::caFile() const {
  // Written once and cached in the mutable member; later calls return the same path.
  if (caFile_.empty()) {
    char path[] = "/tmp/kestrune-test-ca-XXXXXX";
    const int fd = ::mkstemp(path);
    check(fd >= 0, "CA file");
    const std::string pem = caPem();
    // A short write counts as a failure; the descriptor is closed before the check can throw.
    const bool written = ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
    ::close(fd);
    check(written, "CA file write");
    caFile_ = path;
  }
  return caFile_;
}

}  // namespace kestrune::test
