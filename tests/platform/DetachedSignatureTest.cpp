/*
 * Tests verifyDetachedSignature and signDetached against CMS signatures that the openssl command
 * makes and checks. The fixture writes a descriptor to a temporary folder and runs openssl on it;
 * a SignerPolicy gives the accepted signer fingerprints and the CA file. One test checks good
 * signatures, and one walks a table of failures, each matched on a fragment of the verdict's
 * reason. One shows that signDetached output is accepted both here and by openssl cms -verify, and
 * one that unusable signing identities throw an Exception naming the cause.
 */
#include "platform/signature/DetachedSignature.h"

#include "platform/Exception.h"
#include "platform/Fingerprint.h"
#include "support/TempFolder.h"
#include "support/TestCertificates.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace vakdune;
using vakdune::test::TempFolder;
using vakdune::test::TestCertificates;

namespace {

// The signed bytes, with CRLF line ends; a failure case changes one digit of it to show that the
// signature covers exactly these bytes.
constexpr std::string_view kDescriptor =
    "[zip]\r\nfilename=dat-5000.zip\r\nfilepath=/pub/antivirus/datfiles/4.x/\r\n"
    "[Signed]\r\nExpires=2099-01-01T00:00:00Z\r\n";

using Kind = TestCertificates::Kind;

const TestCertificates& certificates() {
  return TestCertificates::instance();
}

// The fingerprint in the form sha256FingerprintNamed gives, which is the form verdict.signer is
// compared against.
std::string fingerprintOf(Kind kind) {
  return *sha256FingerprintNamed(certificates().fingerprint(kind));
}

// The test CA is trusted through the CA file, beside the system's store; the signer of
// kind Signer is the one listed.
SignerPolicy policy() {
  return {{fingerprintOf(Kind::Signer)}, certificates().caFile(), std::nullopt};
}

// Signatures made by the openssl command over the descriptor, in a folder of their own.
class DetachedSignatureTest : public ::testing::Test {
protected:
  // Each test starts with the descriptor on disk, since openssl signs a file rather than a string.
  DetachedSignatureTest() { folder_.write("update.ini", kDescriptor); }

  // Runs openssl cms -sign over the written descriptor with the given certificate and key,
  // appending options unchanged so a case can ask for PEM, SHA-1 or embedded content. A non-zero
  // status fails the test with openssl's output, and the signature is read back from the file it
  // wrote.
  std::string openSslSignature(Kind kind, const std::string& options = {}) const {
    const std::string out = folder_.file("update.ini.sig");
    const std::string command =
        "openssl cms -sign -binary -outform DER -in " + folder_.file("update.ini") + " -signer " +
        certificates().certificateFile(kind) + " -inkey " + certificates().keyFile(kind) + " " +
        options + " -out " + out + " 2>&1";
    const test::CommandResult result = test::runCommand(command);
    EXPECT_EQ(result.status, 0) << result.output;
    return folder_.read("update.ini.sig");
  }
  // Has openssl verify the signature against the descriptor on disk with the test CA; -purpose any
  // keeps openssl from requiring a key usage, so the structure and the chain are what it checks.
  bool peerAccepts(const std::string& signature) const {
    folder_.write("peer.sig", signature);
    return test::runCommand("openssl cms -verify -binary -inform DER -in " +
                            folder_.file("peer.sig") + " -content " + folder_.file("update.ini") +
                            " -CAfile " + certificates().caFile() +
                            " -purpose any -out /dev/null 2>&1")
               .status == 0;
  }

  TempFolder folder_{"detached-signature"};
};

TEST_F(DetachedSignatureTest, AListedSignerOverTheExactBytesIsTrusted) {
  const DetachedSignatureVerdict verdict =
      verifyDetachedSignature(kDescriptor, openSslSignature(Kind::Signer), policy());
  EXPECT_TRUE(verdict.trusted) << verdict.reason;
  // A trusted verdict leaves the reason empty and names the signer by fingerprint.
  EXPECT_EQ(verdict.reason, "");
  EXPECT_EQ(verdict.signer, fingerprintOf(Kind::Signer));
  // The chain of the intermediate the -certfile option adds is taken as given.
  const std::string withCa = openSslSignature(Kind::Signer, "-certfile " + certificates().caFile());
  EXPECT_TRUE(verifyDetachedSignature(kDescriptor, withCa, policy()).trusted);
}

// Every way a signature fails names why; none is trusted.
TEST_F(DetachedSignatureTest, RefusesWhatDoesNotHold) {
  const std::string good = openSslSignature(Kind::Signer);
  std::string changed(kDescriptor);
  // Four characters replaced by four, so the length stays and only the bytes differ.
  changed.replace(changed.find("5000"), 4, "5001");
  // Each case departs from the good signature in one way; reason is a fragment that must occur
  // somewhere in the verdict's reason, not the whole text.
  const struct {
    const char* name;
    std::string content;
    std::string signature;
    SignerPolicy policy;
    const char* reason;
  } cases[] = {
      {"content changed after signing", changed, good, policy(),
       "the signature does not match the signed bytes"},
      {"a signer nobody listed", std::string(kDescriptor), openSslSignature(Kind::OtherSigner),
       policy(), "is not in UpdateSigners"},
      {"an expired certificate",
       std::string(kDescriptor),
       openSslSignature(Kind::ExpiredSigner),
       {{fingerprintOf(Kind::ExpiredSigner)}, certificates().caFile(), std::nullopt},
       "certificate chain: certificate has expired"},
      {"a certificate without the code-signing usage",
       std::string(kDescriptor),
       openSslSignature(Kind::Good),
       {{fingerprintOf(Kind::Good)}, certificates().caFile(), std::nullopt},
       "the certificate chain does not allow code signing"},
      {"a root nobody trusts",
       std::string(kDescriptor),
       good,
       {{fingerprintOf(Kind::Signer)}, {}, std::nullopt},
       "certificate chain: unable to get local issuer certificate"},
      {"the content inside the signature", std::string(kDescriptor),
       openSslSignature(Kind::Signer, "-nodetach"), policy(), "is not detached"},
      {"SHA-1", std::string(kDescriptor), openSslSignature(Kind::Signer, "-md sha1"), policy(),
       "the signer's digest algorithm is not SHA-256 or stronger"},
      {"PEM instead of DER", std::string(kDescriptor),
       openSslSignature(Kind::Signer, "-outform PEM"), policy(), "not a CMS structure in DER"},
      {"bytes after the signature", std::string(kDescriptor), good + "x", policy(),
       "not a CMS structure in DER"},
      {"nothing", std::string(kDescriptor), "", policy(), "not a CMS structure in DER"},
      {"larger than 64 KiB", std::string(kDescriptor), std::string(65537, '\x30'), policy(),
       "larger than 64 KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DetachedSignatureVerdict verdict =
        verifyDetachedSignature(c.content, c.signature, c.policy);
    EXPECT_FALSE(verdict.trusted);
    // Matching a fragment leaves the rest of the reason free to vary.
    EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
  }
}

// What the signing mirror makes is what the openssl command makes: both verify it.
TEST_F(DetachedSignatureTest, SignsAsTheOpenSslCommandDoes) {
  // Key file, certificate file, then a file of further certificates in PEM (the last refusal case
  // shows a file without one is refused).
  const SigningIdentity identity{certificates().keyFile(Kind::Signer),
                                 certificates().certificateFile(Kind::Signer),
                                 certificates().caFile()};
  const std::string signature = signDetached(kDescriptor, identity);
  EXPECT_TRUE(verifyDetachedSignature(kDescriptor, signature, policy()).trusted);
  EXPECT_TRUE(peerAccepts(signature));
  // One added space makes the same signature fail, so it is bound to the content it was made over.
  EXPECT_FALSE(
      verifyDetachedSignature(std::string(kDescriptor) + " ", signature, policy()).trusted);
}

// A key or certificate the clients would refuse stops the signing with a reason.
TEST_F(DetachedSignatureTest, RefusesToSignWithWhatClientsRefuse) {
  const auto& c = certificates();
  // A file that is neither a key nor a certificate, used in both of those slots below.
  folder_.write("garbage.pem", "not a key");
  // Makes a passphrase-protected copy of the signer's key, which signDetached must refuse.
  test::runCommand("openssl pkey -in " + c.keyFile(Kind::Signer) +
                   " -aes256 -passout pass:x -out " + folder_.file("encrypted.key"));
  const struct {
    SigningIdentity identity;
    const char* error;
  } cases[] = {
      {{c.keyFile(Kind::OtherSigner), c.certificateFile(Kind::Signer), {}},
       "The signing key does not belong to the signing certificate."},
      {{c.keyFile(Kind::Good), c.certificateFile(Kind::Good), {}},
       "does not name the code-signing usage"},
      {{c.keyFile(Kind::ExpiredSigner), c.certificateFile(Kind::ExpiredSigner), {}},
       "The signing certificate is not valid now."},
      {{folder_.file("encrypted.key"), c.certificateFile(Kind::Signer), {}},
       "is not an unencrypted private key in PEM"},
      {{folder_.file("missing.key"), c.certificateFile(Kind::Signer), {}},
       "Cannot read the signing key"},
      {{c.keyFile(Kind::Signer), folder_.file("garbage.pem"), {}}, "is not a certificate in PEM"},
      {{c.keyFile(Kind::Signer), c.certificateFile(Kind::Signer), folder_.file("garbage.pem")},
       "holds no certificate in PEM"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.error);
    // A case passes only if signDetached throws an Exception whose message holds the fragment;
    // returning a signature is a failure.
    try {
      (void)signDetached(kDescriptor, each.identity);
      ADD_FAILURE() << "signed";
    } catch (const Exception& error) {
      EXPECT_NE(error.message().find(each.error), std::string::npos) << error.message();
    }
  }
}

} // namespace
