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

class TestCertificates {
 public:
  // The server certificate names 127.0.0.1, "localhost" and every extra DNS name given here; the
  // authority is named `authorityName`. With an `intermediateName`, an intermediate authority of
  // that name, signed by the authority, signs the server certificate, and the server sends both.
  explicit TestCertificates(std::vector<std::string> extraDnsNames = {},
                            const std::string& authorityName = "Kestrune Test CA",
                            const std::string& intermediateName = {});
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
