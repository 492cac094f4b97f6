#pragma once

// A certificate authority made fresh at test time and a server certificate signed by it, for the
// loopback HTTPS servers. Nothing is read from or written to the system's trust store: a test that
// wants the client to trust the authority writes caFile() and hands that path to the client.
//
//   kestrune::test::TestCertificates certs;             // names "localhost" and 127.0.0.1
//   kestrune::test::TestServer server(&certs);          // an HTTPS server presenting it
//   UrlSessionSettings::setExtraTrustedCaFile(certs.caFile());

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace kestrune::test {

// The PEM text of a certificate.
std::string pemOf(X509* certificate);

// A certificate authority of the test's making, for layouts of trust: a root, or one issued by
// another authority; valid for a week around now, or expired a day ago; a renewal can keep the
// key of the authority it renews.
class TestAuthority {
 public:
  struct Options {
    const TestAuthority* issuer = nullptr;     // nullptr: a root, signed by its own key
    const TestAuthority* sameKeyAs = nullptr;  // nullptr: a key of its own
    bool expired = false;
  };
  explicit TestAuthority(const std::string& name, Options options);
  explicit TestAuthority(const std::string& name) : TestAuthority(name, Options{}) {}
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  X509* certificate() const noexcept { return certificate_; }
  EVP_PKEY* key() const noexcept { return key_; }
  std::string pem() const { return pemOf(certificate_); }
  // A "TRUSTED CERTIFICATE" block that distrusts it for TLS servers, as a system's bundle marks
  // an authority it no longer trusts.
  std::string distrustedPem() const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
};

class TestCertificates {
 public:
  // The server certificate names 127.0.0.1, "localhost" and every extra DNS name given here; the
  // authority is named `authorityName`. With an `intermediateName`, an intermediate authority of
  // that name, signed by the authority, signs the server certificate, and the server sends both.
  explicit TestCertificates(std::vector<std::string> extraDnsNames = {},
                            const std::string& authorityName = "Kestrune Test CA",
                            const std::string& intermediateName = {});
  // A server certificate (named as above, without extra names) issued by `issuer`, with or
  // without an authority key identifier; the server sends `sent` with it when given. caPem() is
  // the issuer's.
  TestCertificates(const TestAuthority& issuer, bool authorityKeyIdentifier,
                   const TestAuthority* sent = nullptr);
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  std::string caPem() const;
  // A PEM file holding the authority's certificate; written on first call, removed with this
  // object.
  const std::string& caFile() const;

  X509* serverCertificate() const noexcept { return serverCert_; }
  EVP_PKEY* serverKey() const noexcept { return serverKey_; }
  // nullptr without an intermediate name.
  X509* intermediateCertificate() const noexcept { return intermediateCert_; }

 private:
  EVP_PKEY* caKey_ = nullptr;
  X509* caCert_ = nullptr;
  EVP_PKEY* intermediateKey_ = nullptr;
  X509* intermediateCert_ = nullptr;
  EVP_PKEY* serverKey_ = nullptr;
  X509* serverCert_ = nullptr;
  mutable std::string caFile_;
};

}  // namespace kestrune::test
