#pragma once

#include "support/TempFolder.h"

#include <string>

namespace vakdune::test {

// A certificate authority made for the tests with the openssl CLI, and server
// certificates for 127.0.0.1, ::1 and localhost of every kind a client must tell apart.
// Made once per test program, in a temporary folder that lives as long as it.
class TestCertificates {
public:
  enum class Kind {
    Good,           // issued by the test CA, valid now, names localhost and the loopback addresses
    Expired,        // issued by the test CA, valid only in 2020
    WrongHost,      // issued by the test CA for wrong.example only
    SelfSigned,     // signed by its own key
    UntrustedCa,    // issued by a second CA that nobody trusts
    CommonNameOnly, // issued by the test CA with the common name localhost and no subjectAltName
    // Code-signing certificates (extendedKeyUsage=codeSigning) for detached signatures:
    Signer,        // issued by the test CA, valid now
    OtherSigner,   // the same, another key: a signer nobody listed
    ExpiredSigner, // issued by the test CA, valid only in 2020
  };

  // The shared instance, made on first use; raises when openssl fails.
  [[nodiscard]] static const TestCertificates& instance();

  // The test CA's certificate (PEM), as a TlsCaFile.
  [[nodiscard]] std::string caFile() const { return folder_.file("ca.pem"); }
  // A PEM file of the server certificate of that kind and one of its key.
  [[nodiscard]] std::string certificateFile(Kind kind) const;
  [[nodiscard]] std::string keyFile(Kind kind) const;
  // The certificate's SHA-256 fingerprint as `openssl x509 -fingerprint -sha256` prints it.
  [[nodiscard]] std::string fingerprint(Kind kind) const;
  // Signs a file as a publisher of update sets does: `openssl cms -sign -binary -outform
  // DER -certfile <the test CA>` with the certificate of that kind, into `signatureFile`.
  void signDetached(const std::string& file, const std::string& signatureFile, Kind kind) const;

private:
  TestCertificates();

  TempFolder folder_{"test-ca"};
};

} // namespace vakdune::test
