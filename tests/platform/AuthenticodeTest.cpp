#include "platform/signature/Authenticode.h"

#include "platform/PeImageBuilder.h"
#include "platform/signature/PeImage.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace vakdune;
using vakdune::test::PeImageBuilder;

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kPublisher = "Vakdune Test Publisher";
constexpr const char* kOrganisation = "Vakdune Test Org";

// Roots and the time-stamping authority outlive the signers (30 days), so that a check a
// year ahead finds only the signer expired.
constexpr const char* kLongLife = "3650";
constexpr const char* kEcKey = "ec -pkeyopt ec_paramgen_curve:prime256v1";

// Extensions of the test certificates, in openssl's configuration syntax.
constexpr const char* kExtensions = R"([ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[codesign]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
[intermediate]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
[intermediate-serverauth]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
extendedKeyUsage = serverAuth
[timestamping]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[serverauth]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
)";

// The time-stamping authority that "openssl ts -reply" plays.
constexpr const char* kTimestampAuthority = R"([tsa]
default_tsa = test_tsa
[test_tsa]
serial = tsa.serial
signer_cert = tsa.pem
signer_key = tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256
ess_cert_id_alg = sha256
)";

// A time-stamping server on 127.0.0.1 and a free port (written to the file "port"), for
// osslsigncode's -ts option. It answers each POSTed request with "openssl ts -reply" and
// ends after the given number of requests or a minute, whichever comes first.
constexpr const char* kTimestampServer = R"(
import http.server, subprocess, sys, time
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        with open('request.tsq', 'wb') as f:
            f.write(self.rfile.read(int(self.headers['Content-Length'])))
        subprocess.run(['openssl', 'ts', '-reply', '-config', 'tsa.cnf', '-queryfile',
                        'request.tsq', '-out', 'reply.tsr'], check=True)
        reply = open('reply.tsr', 'rb').read()
        self.send_response(200)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
        Handler.served += 1
    served = 0
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
server.timeout = 1
with open('port.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
import os; os.rename('port.tmp', 'port')
deadline = time.time() + 60
while Handler.served < int(sys.argv[1]) and time.time() < deadline:
    server.handle_request()
)";

// "openssl ca" sets validity dates in the past, which "openssl x509 -req" cannot.
constexpr const char* kExpiredIssuer = R"([ca]
default_ca = expired
[expired]
database = db/index.txt
new_certs_dir = db
serial = db/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
organizationName = optional
)";

// The images are built as byte vectors; files take them as they stand.
void writeImage(const stdfs::path& path, const std::vector<uint8_t>& bytes) {
  test::writeFile(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Test certificates and signed images, made once for the whole suite with the openssl
// command and osslsigncode in a temporary folder.
class AuthenticodeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = stdfs::temp_directory_path() / ("vakdune-authenticode-" + std::to_string(::getpid()));
    stdfs::create_directories(dir_ / "db");
    test::writeFile(dir_ / "ext.cnf", kExtensions);
    test::writeFile(dir_ / "expired.cnf", kExpiredIssuer);
    test::writeFile(dir_ / "tsa.cnf", kTimestampAuthority);
    test::writeFile(dir_ / "tsa.py", kTimestampServer);
    test::writeFile(dir_ / "tsa.serial", "01\n");
    test::writeFile(dir_ / "db/index.txt", "");
    test::writeFile(dir_ / "db/serial", "01\n");

    makeCa("ca", "Vakdune Test CA");
    makeCa("otherca", "Vakdune Other CA");
    makeLeaf("leaf", "ca", "codesign", "/O=" + std::string(kOrganisation) + "/CN=" + kPublisher);
    makeLeaf("stranger", "otherca", "codesign", "/CN=" + std::string(kPublisher));
    makeLeaf("server", "ca", "serverauth", "/CN=" + std::string(kPublisher));
    makeLeaf("sub", "ca", "intermediate", "/CN=Vakdune Test Intermediate");
    makeLeaf("viasub", "sub", "codesign", "/CN=" + std::string(kPublisher));
    run("cat viasub.pem sub.pem > viasub-chain.pem");
    makeLeaf("serversub", "ca", "intermediate-serverauth", "/CN=Vakdune Server Intermediate");
    makeLeaf("viaserversub", "serversub", "codesign", "/CN=" + std::string(kPublisher));
    makeLeaf("tsa", "ca", "timestamping", "/CN=Vakdune Test TSA", kLongLife);
    makeLeaf("weak", "ca", "codesign", "/CN=" + std::string(kPublisher));
    run("cat viaserversub.pem serversub.pem > viaserversub-chain.pem");
    run("openssl req -new -newkey " + std::string(kEcKey) +
        " -nodes -keyout expired.key -out expired.csr "
        "-subj '/CN=Expired Publisher'");
    run("openssl ca -batch -config expired.cnf -cert ca.pem -keyfile ca.key -notext "
        "-startdate 20200101000000Z -enddate 20210101000000Z -extfile ext.cnf "
        "-extensions codesign -in expired.csr -out expired.pem");

    writeImage(dir_ / "unsigned.exe", PeImageBuilder().build());
    PeImageBuilder plus;
    plus.pe32Plus = true;
    writeImage(dir_ / "unsigned64.exe", plus.build());
    // Data after the last section (an installer's payload) lies before the signature.
    auto overlay = PeImageBuilder().build();
    overlay.insert(overlay.end(), 0x300, 0x5A);
    writeImage(dir_ / "overlay.exe", overlay);
    sign("leaf", "sha256", "unsigned.exe", "signed.exe");
    sign("leaf", "sha1", "unsigned.exe", "signed-sha1.exe");
    sign("leaf", "sha384", "unsigned.exe", "signed-sha384.exe");
    sign("leaf", "sha512", "unsigned.exe", "signed-sha512.exe");
    sign("leaf", "sha256", "unsigned.exe", "blob.exe", {}, "-addUnauthenticatedBlob");
    sign("leaf", "sha256", "signed.exe", "nested.exe", {}, "-nest");
    sign("weak", "sha256", "unsigned.exe", "weak-key.exe");
    sign("leaf", "sha256", "unsigned64.exe", "signed64.exe");
    sign("leaf", "sha256", "overlay.exe", "signed-overlay.exe");
    sign("stranger", "sha256", "unsigned.exe", "stranger.exe");
    sign("viasub", "sha256", "unsigned.exe", "intermediate.exe", "viasub-chain.pem");
    sign("viaserversub", "sha256", "unsigned.exe", "intermediate-serverauth.exe",
         "viaserversub-chain.pem");
    sign("server", "sha256", "unsigned.exe", "server.exe");
    sign("expired", "sha256", "unsigned.exe", "expired.exe");

    startTimestampServer(2);
    const std::string url = "http://127.0.0.1:" + waitForPort();
    sign("leaf", "sha256", "unsigned.exe", "timestamped.exe", {}, "-ts " + url);
    sign("expired", "sha256", "unsigned.exe", "expired-timestamped.exe", {}, "-ts " + url);
  }

  static void TearDownTestSuite() { stdfs::remove_all(dir_); }

  static void run(const std::string& command) {
    const std::string line = "cd '" + dir_.string() + "' && { " + command + "; } >>log 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << command << "\n" << test::readFile(dir_ / "log");
  }
  // The main CA and signer use RSA as most code-signing certificates do; the others use
  // EC keys, which are made at once, because every test process makes the whole set.
  static std::string keyType(const std::string& name) {
    if (name == "weak") {
      return "rsa:1024"; // below the security level chains are checked at
    }
    return name == "ca" || name == "leaf" ? "rsa:2048" : kEcKey;
  }
  static void makeCa(const std::string& name, const std::string& commonName) {
    run("openssl req -x509 -newkey " + keyType(name) + " -nodes -days " + kLongLife + " -keyout " +
        name + ".key -out " + name + ".pem -subj '/CN=" + commonName +
        "' -config ext.cnf -extensions ca");
  }
  static void makeLeaf(const std::string& name, const std::string& ca,
                       const std::string& extensions, const std::string& subject,
                       const std::string& days = "30") {
    run("openssl req -new -newkey " + keyType(name) + " -nodes -keyout " + name + ".key -out " +
        name + ".csr -subj '" + subject + "'");
    run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
        ".key -CAcreateserial -days " + days + " -extfile ext.cnf -extensions " + extensions +
        " -out " + name + ".pem");
  }
  // The certificates file may hold the signer's intermediates after its own certificate.
  static void sign(const std::string& key, const std::string& digest, const std::string& in,
                   const std::string& out, const std::string& certificates = {},
                   const std::string& options = {}) {
    run("osslsigncode sign -certs " + (certificates.empty() ? key + ".pem" : certificates) +
        " -key " + key + ".key -n Vakdune -h " + digest + " " + options + " -in " + in + " -out " +
        out);
  }

  static std::string path(const std::string& name) { return (dir_ / name).string(); }
  static TrustPolicy testPolicy(std::vector<std::string> publishers = {},
                                std::optional<std::time_t> at = std::nullopt) {
    return {std::move(publishers), path("ca.pem"), at};
  }
  // The system Python: the server needs only its standard library and the openssl command.
  static void startTimestampServer(int requests) {
    const std::string line = "cd '" + dir_.string() + "' && (/usr/bin/python3 tsa.py " +
                             std::to_string(requests) + " </dev/null >>log 2>&1 &)";
    ASSERT_EQ(std::system(line.c_str()), 0);
  }
  static std::string waitForPort() {
    for (int i = 0; i < 300 && !stdfs::exists(dir_ / "port"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return test::readFile(dir_ / "port");
  }
  // A copy of a fixture with some bytes changed.
  static std::string variant(const std::string& from, const std::string& to,
                             const std::function<void(std::vector<uint8_t>&)>& change) {
    const std::string original = test::readFile(dir_ / from);
    std::vector<uint8_t> bytes(original.begin(), original.end());
    change(bytes);
    writeImage(dir_ / to, bytes);
    return path(to);
  }
  static bool peerAccepts(const std::string& file) {
    const std::string line =
        "osslsigncode verify -CAfile '" + path("ca.pem") + "' -in '" + file + "' >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }

  static stdfs::path dir_;
};

stdfs::path AuthenticodeTest::dir_;

uint32_t certificateEntryOffset(bool pe32Plus = false) {
  PeImageBuilder builder;
  builder.pe32Plus = pe32Plus;
  return builder.directoryEntryOffset(PeImage::kCertificateTableIndex);
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes.at(at) | (bytes.at(at + 1) << 8) | (bytes.at(at + 2) << 16) |
         (static_cast<uint32_t>(bytes.at(at + 3)) << 24);
}

// The SHA-256 image hash of a signed PE32 image from the builder, computed independently of
// the verifier: everything up to the certificate table but the CheckSum and the table's
// directory entry.
std::vector<uint8_t> imageSha256(const std::vector<uint8_t>& bytes) {
  const uint32_t checkSum = 0x98;
  const uint32_t entry = certificateEntryOffset();
  const uint32_t table = u32At(bytes, entry);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  EVP_DigestUpdate(context, bytes.data(), checkSum);
  EVP_DigestUpdate(context, bytes.data() + checkSum + 4, entry - checkSum - 4);
  EVP_DigestUpdate(context, bytes.data() + entry + 8, table - entry - 8);
  std::vector<uint8_t> digest(32);
  EVP_DigestFinal_ex(context, digest.data(), nullptr);
  EVP_MD_CTX_free(context);
  return digest;
}

// Changes the last byte of the SignedData in the certificate table of a signed image from
// the builder: the last byte of the last signature in it.
void flipLastByteOfSignedData(std::vector<uint8_t>& bytes) {
  const uint32_t der = u32At(bytes, certificateEntryOffset()) + 8;
  ASSERT_EQ(bytes.at(der + 1), 0x82); // a two-byte DER length
  bytes.at(der + 3 + ((bytes.at(der + 2) << 8) | bytes.at(der + 3))) ^= 0x01;
}

void replaceAll(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& from,
                const std::vector<uint8_t>& to) {
  for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
       at != bytes.end(); at = std::search(at + 1, bytes.end(), from.begin(), from.end())) {
    std::copy(to.begin(), to.end(), at);
  }
}

TEST_F(AuthenticodeTest, SignedByTheTrustedCaIsTrustedInBothFormatsAndStrongDigests) {
  for (const char* name : {"signed.exe", "signed-sha384.exe", "signed-sha512.exe", "signed64.exe",
                           "signed-overlay.exe", "intermediate.exe", "timestamped.exe"}) {
    SCOPED_TRACE(name);
    const SignatureVerdict verdict = verifyCodeSignature(path(name), testPolicy());
    EXPECT_TRUE(verdict.trusted) << verdict.reason;
    EXPECT_EQ(verdict.publisher, kPublisher);
    EXPECT_EQ(verdict.reason, "");
  }
  // The CheckSum field is left out of the image hash: tools that fix it after signing
  // must not break the signature.
  const std::string checksumChanged = variant(
      "signed.exe", "checksum.exe", [](auto& b) { PeImageBuilder::put32(b, 0x98, 0x12345678); });
  EXPECT_TRUE(verifyCodeSignature(checksumChanged, testPolicy()).trusted);
}

TEST_F(AuthenticodeTest, RefusesWhatIsNotSignedByATrustedCodeSigner) {
  const std::string tampered = variant("signed.exe", "tampered.exe", [](auto& b) {
    b.at(PeImageBuilder::kSectionOffset + 0x40) ^= 0x01;
  });
  const std::string overlayChanged =
      variant("signed-overlay.exe", "overlay-changed.exe", [](auto& b) {
        b.at(PeImageBuilder::kSectionOffset + PeImageBuilder::kSectionSize + 0x123) ^= 0x01;
      });
  const std::string headerChanged = variant("signed.exe", "header.exe", [](auto& b) {
    b.at(0x48) ^= 0x01; // the COFF time stamp
  });
  const std::string appended = variant("signed.exe", "appended.exe", [](auto& b) {
    b.insert(b.end(), {'M', 'Z', 0, 0, 0, 0, 0, 0});
  });
  const std::string paddedSignature = variant("signed.exe", "padded.exe", [](auto& b) {
    // Extra bytes inside the certificate table, announced by its directory entry.
    const uint32_t entry = certificateEntryOffset();
    PeImageBuilder::put32(b, entry + 4, u32At(b, entry + 4) + 8);
    b.insert(b.end(), {'e', 'x', 't', 'r', 'a', 0, 0, 0});
  });
  // Zeros past the alignment of the entry, announced by the entry and the directory.
  const std::string zeroFilled = variant("signed.exe", "zerofilled.exe", [](auto& b) {
    const uint32_t entry = certificateEntryOffset();
    const uint32_t table = u32At(b, entry);
    PeImageBuilder::put32(b, entry + 4, u32At(b, entry + 4) + 8);
    PeImageBuilder::put32(b, table, u32At(b, table) + 8);
    b.insert(b.end(), 8, 0);
  });
  const std::string outside = variant("signed.exe", "outside.exe", [](auto& b) {
    PeImageBuilder::put32(b, certificateEntryOffset() + 4, 0x7FFFFFFF);
  });
  const std::string wrongType = variant("signed.exe", "wrongtype.exe", [](auto& b) {
    b.at(u32At(b, certificateEntryOffset()) + 6) = 0x01; // X.509 instead of PKCS#7 SignedData
  });
  const std::string truncated =
      variant("signed.exe", "truncated.exe", [](auto& b) { b.resize(b.size() - 100); });
  // The image changed and the digest in the signed content made to match it: only the
  // signature over the signed attributes, whose messageDigest covers that content, notices.
  const std::string redigested = variant("signed.exe", "redigested.exe", [](auto& b) {
    const std::vector<uint8_t> signedDigest = imageSha256(b);
    b.at(PeImageBuilder::kSectionOffset + 0x40) ^= 0x01;
    replaceAll(b, signedDigest, imageSha256(b));
  });
  // The last byte of the SignedData is the last byte of the signer's signature value.
  const std::string badSignature =
      variant("signed.exe", "badsignature.exe", flipLastByteOfSignedData);
  test::writeFile(dir_ / "text.exe", "This program cannot be run in DOS mode.\n");

  // The files that must be refused, grouped by the reason the verdict gives.
  const struct {
    std::string reason;
    std::vector<std::string> files;
  } cases[] = {
      {"not signed", {path("unsigned.exe")}},
      {"changed after it was signed", {tampered, headerChanged, overlayChanged}},
      {"signature does not match", {redigested, badSignature}},
      {"certificate chain", {path("stranger.exe")}},
      {"does not allow code signing", {path("server.exe"), path("intermediate-serverauth.exe")}},
      {"expired", {path("expired.exe")}},
      {"data follows the certificate table", {appended}},
      {"data follows the signature", {paddedSignature, zeroFilled}},
      {"unsigned attribute that is not a timestamp", {path("blob.exe"), path("nested.exe")}},
      {"digest algorithm is not SHA-256 or stronger", {path("signed-sha1.exe")}},
      {"EE certificate key too weak", {path("weak-key.exe")}},
      {"not an Authenticode signature", {wrongType}},
      {"not a PE image", {outside, truncated, path("text.exe")}},
      {"Cannot open file", {path("missing.exe")}},
  };
  for (const auto& c : cases) {
    for (const std::string& file : c.files) {
      SCOPED_TRACE(file);
      const SignatureVerdict verdict = verifyCodeSignature(file, testPolicy());
      EXPECT_FALSE(verdict.trusted);
      EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
      EXPECT_FALSE(verdict.reason.empty());
    }
  }
}

TEST_F(AuthenticodeTest, ThePublisherListNamesTheCommonNameOrTheOrganisationExactly) {
  const struct {
    std::vector<std::string> publishers;
    bool trusted;
  } cases[] = {
      {{"Someone Else"}, false}, {{"Someone Else", kPublisher}, true}, {{kOrganisation}, true},
      {{"Vakdune Test"}, false}, {{"vakdune test publisher"}, false},  {{""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.publishers.back());
    const SignatureVerdict verdict =
        verifyCodeSignature(path("signed.exe"), testPolicy(c.publishers));
    EXPECT_EQ(verdict.trusted, c.trusted) << verdict.reason;
    EXPECT_EQ(verdict.publisher, kPublisher);
  }
}

// A fingerprint names one certificate: the stranger's certificate carries the same name
// but is not the one pinned. The verdict says how the list named the signer, and which
// certificate signed even when the list names it not.
TEST_F(AuthenticodeTest, AFingerprintPinsOneCertificate) {
  const auto fingerprintOf = [](const std::string& certificate) {
    run("openssl x509 -noout -fingerprint -sha256 -in " + certificate + " > fp.txt");
    const std::string line = test::readFile(dir_ / "fp.txt");
    return line.substr(line.find('=') + 1, 95);
  };
  const std::string leaf = fingerprintOf("leaf.pem");
  run("cat ca.pem otherca.pem > both-cas.pem");
  std::string leafDigits;
  for (const char c : leaf) {
    if (c != ':') {
      leafDigits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  const struct {
    const char* file;
    std::vector<std::string> publishers;
    bool trusted;
    PublisherMatch match;
  } cases[] = {
      {"signed.exe", {leaf}, true, PublisherMatch::Fingerprint},
      {"signed.exe", {leafDigits}, true, PublisherMatch::Fingerprint},
      {"signed.exe", {kPublisher, leaf}, true, PublisherMatch::Fingerprint},
      {"signed.exe", {kPublisher}, true, PublisherMatch::Name},
      {"stranger.exe", {leaf}, false, PublisherMatch::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.publishers.front());
    TrustPolicy policy = testPolicy(c.publishers);
    if (std::string(c.file) == "stranger.exe") {
      policy.caFile = path("both-cas.pem");
    }
    const SignatureVerdict verdict = verifyCodeSignature(path(c.file), policy);
    EXPECT_EQ(verdict.trusted, c.trusted) << verdict.reason;
    EXPECT_TRUE(verdict.signatureValid) << verdict.reason;
    EXPECT_EQ(verdict.match, c.match);
    if (c.match == PublisherMatch::Name) {
      EXPECT_EQ(verdict.matchedEntry, kPublisher);
    }
    if (std::string(c.file) == "signed.exe") {
      EXPECT_EQ(verdict.fingerprint, leafDigits);
    } else {
      EXPECT_NE(verdict.reason.find("is not trusted"), std::string::npos) << verdict.reason;
    }
  }
}

TEST_F(AuthenticodeTest, TheSystemStoreDoesNotKnowTheTestCa) {
  const SignatureVerdict verdict = verifyCodeSignature(path("signed.exe"), TrustPolicy{});
  EXPECT_FALSE(verdict.trusted);
  EXPECT_NE(verdict.reason.find("certificate chain"), std::string::npos) << verdict.reason;

  const SignatureVerdict noStore =
      verifyCodeSignature(path("signed.exe"), TrustPolicy{{}, path("no-such-ca.pem"), {}});
  EXPECT_FALSE(noStore.trusted);
}

TEST_F(AuthenticodeTest, AgreesWithOsslsigncodeOnValidAndTamperedFiles) {
  const std::string tampered = variant("signed.exe", "tampered-peer.exe", [](auto& b) {
    b.at(PeImageBuilder::kSectionOffset + 0x10) ^= 0x80;
  });
  const std::string overlayChanged = variant("signed-overlay.exe", "overlay-peer.exe", [](auto& b) {
    b.at(PeImageBuilder::kSectionOffset + PeImageBuilder::kSectionSize + 0x10) ^= 0x01;
  });
  for (const std::string& file :
       {path("signed.exe"), path("signed-sha512.exe"), path("signed64.exe"), tampered,
        path("signed-overlay.exe"), overlayChanged, path("stranger.exe"), path("expired.exe"),
        path("unsigned.exe")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(verifyCodeSignature(file, testPolicy()).trusted, peerAccepts(file));
  }
}

TEST_F(AuthenticodeTest, ATimestampKeepsASignatureValidAfterTheSignerExpired) {
  const std::time_t now = std::time(nullptr);
  const std::time_t nextYear = now + std::time_t{365} * 24 * 3600;
  const std::time_t lastYear = now - std::time_t{365} * 24 * 3600;
  // The last byte of the SignedData is now the last byte of the timestamp's signature.
  const std::string badStamp = variant("timestamped.exe", "badstamp.exe", flipLastByteOfSignedData);
  const struct {
    std::string file;
    std::time_t at;
    bool trusted;
  } cases[] = {
      {path("timestamped.exe"), now, true},
      {path("timestamped.exe"), nextYear, true},
      {path("signed.exe"), nextYear, false},
      {badStamp, now, true},
      {badStamp, nextYear, false},
      // Stamped after the signer had expired.
      {path("expired-timestamped.exe"), now, false},
      // A timestamp rescues only expiry, not a certificate that is not valid yet.
      {path("timestamped.exe"), lastYear, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " at " + std::to_string(c.at - now));
    const SignatureVerdict verdict = verifyCodeSignature(c.file, testPolicy({}, c.at));
    EXPECT_EQ(verdict.trusted, c.trusted) << verdict.reason;
  }
}

// Inputs that once made the check crash or leak; the sanitizer build watches them.
TEST(AuthenticodeRegressionTest, FuzzFindingsGiveAnUntrustedVerdict) {
  const stdfs::path folder = stdfs::path(VAKDUNE_SOURCE_DIR) / "fuzz/regressions/fuzz_authenticode";
  ASSERT_TRUE(stdfs::is_directory(folder));
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    const SignatureVerdict verdict = verifyCodeSignature(entry.path().string(), TrustPolicy{});
    EXPECT_FALSE(verdict.trusted);
    EXPECT_FALSE(verdict.reason.empty());
  }
}

} // namespace
