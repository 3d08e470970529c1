/*
 * Builds a throwaway PKI with the openssl command line: two CAs, a signed leaf for each kind of
 * certificate and one self-signed certificate, all in one temporary folder. Each file is named
 * after its kind through nameOf, so certificateFile and keyFile only join that name with ".pem" or
 * ".key". The shared instance is built once, on first use. fingerprint and signDetached run
 * openssl again on each call against the files already made.
 */
#include "support/TestCertificates.h"

#include "support/ChildProcess.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace vakdune::test {

namespace {

constexpr const char* kOpenSsl = "/usr/bin/openssl";
// The subjectAltName value that covers localhost and both loopback addresses.
constexpr const char* kLoopbackNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

// Gives the file stem makeLeaf used for each kind; CommonNameOnly maps to "localhost" because that
// leaf's name is also its common name.
const char* nameOf(TestCertificates::Kind kind) {
  switch (kind) {
  case TestCertificates::Kind::Good: return "good";
  case TestCertificates::Kind::Expired: return "expired";
  case TestCertificates::Kind::WrongHost: return "wrong-host";
  case TestCertificates::Kind::SelfSigned: return "self-signed";
  case TestCertificates::Kind::UntrustedCa: return "untrusted-ca";
  case TestCertificates::Kind::Signer: return "signer";
  case TestCertificates::Kind::OtherSigner: return "other-signer";
  case TestCertificates::Kind::ExpiredSigner: return "expired-signer";
  case TestCertificates::Kind::CommonNameOnly: return "localhost";
  }
  return "";
}

void runOpenSsl(const std::string& folder, std::vector<std::string> args,
                const std::string& output = "openssl.out") {
  // The program path goes first, as the first argument.
  args.insert(args.begin(), kOpenSsl);
  // Runs inside `folder`, so relative names such as "ca.cnf" resolve there, and its output goes to
  // `output` in that folder.
  ChildProcess openssl({args, {}, folder, folder + "/" + output});
  const std::optional<int> code = openssl.wait(std::chrono::seconds(60));
  // An empty result (the wait gave no exit code) also differs from 0 and raises.
  if (code != 0) {
    throw std::runtime_error("openssl failed; see " + folder + "/" + output);
  }
}

// The configuration of the CAs' signing: any subject, the request's names copied.
std::string caConfiguration(const std::string& folder, const std::string& ca) {
  // Per CA, the index and serial files that `openssl ca` keeps. The "any" policy only needs a
  // common name. copy_extensions takes the subjectAltName from each request, and the root, leaf,
  // self and codesign sections are the extension sets chosen with -extensions.
  return "[ca]\ndefault_ca = signer\n"
         "[signer]\n"
         "database = " +
         folder + "/" + ca +
         "-index.txt\n"
         "new_certs_dir = " +
         folder +
         "\n"
         "serial = " +
         folder + "/" + ca +
         "-serial\n"
         "default_md = sha256\n"
         "policy = any\n"
         "copy_extensions = copy\n"
         "unique_subject = no\n"
         "[any]\ncommonName = supplied\n"
         "[req]\ndistinguished_name = dn\n"
         "[dn]\n"
         "[root]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
         "subjectKeyIdentifier = hash\n"
         "[leaf]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
         "extendedKeyUsage = serverAuth\nauthorityKeyIdentifier = keyid\n"
         "[self]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
         "extendedKeyUsage = serverAuth\n"
         "[codesign]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
         "extendedKeyUsage = codeSigning\nauthorityKeyIdentifier = keyid\n";
}

// A P-256 key written without a passphrase, so servers and signers can load it unprompted.
const std::vector<std::string> kEcKey = {"-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes"};

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// `openssl ca` needs the empty index and a serial (hex 1000) before the first signing; the root
// itself is valid for ten years.
void makeCa(const std::string& folder, const std::string& ca) {
  writeFile(std::filesystem::path(folder) / (ca + ".cnf"), caConfiguration(folder, ca));
  writeFile(std::filesystem::path(folder) / (ca + "-index.txt"), "");
  writeFile(std::filesystem::path(folder) / (ca + "-serial"), "1000\n");
  runOpenSsl(folder, joined({"req", "-x509", "-config", ca + ".cnf", "-extensions", "root", "-subj",
                             "/CN=Vakdune Test " + ca, "-days", "3650", "-keyout", ca + ".key",
                             "-out", ca + ".pem"},
                            kEcKey));
}

// A leaf for `names` signed by `ca`, valid from `start` to `end` (openssl's dates) or
// for a year from now when they are empty. Its common name is the leaf's name; without
// names it has no subjectAltName, and the common name stands for the host.
void makeLeaf(const std::string& folder, const std::string& ca, const std::string& leaf,
              const std::string& names, const std::string& start, const std::string& end,
              const std::string& extensions = "leaf") {
  std::vector<std::string> request = {"req",   "-new",        "-config", ca + ".cnf",
                                      "-subj", "/CN=" + leaf, "-keyout", leaf + ".key",
                                      "-out",  leaf + ".csr"};
  // Empty names give no subjectAltName, which is how the common-name-only certificate is made.
  if (!names.empty()) {
    request.insert(request.end(), {"-addext", "subjectAltName=" + names});
  }
  runOpenSsl(folder, joined(request, kEcKey));
  std::vector<std::string> sign = {
      "ca",        "-batch",   "-config",   ca + ".cnf", "-extensions", extensions, "-cert",
      ca + ".pem", "-keyfile", ca + ".key", "-in",       leaf + ".csr", "-out",     leaf + ".pem"};
  // Without a start date the leaf is valid for 365 days from now; with one, `end` must be given
  // too.
  if (start.empty()) {
    sign.insert(sign.end(), {"-days", "365"});
  } else {
    sign.insert(sign.end(), {"-startdate", start, "-enddate", end});
  }
  runOpenSsl(folder, sign);
}

} // namespace

const TestCertificates& TestCertificates::instance() {
  // A function-local static is built once, even when several threads ask for it, and its folder
  // lives until the program ends.
  static const TestCertificates certificates;
  return certificates;
}

TestCertificates::TestCertificates() {
  const std::string folder = folder_.path().string();
  // The CAs come first because makeLeaf reads ca.cnf, ca.pem and ca.key; other-ca signs only the
  // untrusted-ca leaf.
  makeCa(folder, "ca");
  makeCa(folder, "other-ca");
  makeLeaf(folder, "ca", "good", kLoopbackNames, "", "");
  // Valid only during January 2020, so already expired.
  makeLeaf(folder, "ca", "expired", kLoopbackNames, "20200101000000Z", "20200201000000Z");
  makeLeaf(folder, "ca", "wrong-host", "DNS:wrong.example", "", "");
  makeLeaf(folder, "other-ca", "untrusted-ca", kLoopbackNames, "", "");
  makeLeaf(folder, "ca", "localhost", "", "", "");
  makeLeaf(folder, "ca", "signer", "", "", "", "codesign");
  makeLeaf(folder, "ca", "other-signer", "", "", "", "codesign");
  makeLeaf(folder, "ca", "expired-signer", "", "20200101000000Z", "20200201000000Z", "codesign");
  // Self-signed by its own new key with the "self" extensions, borrowing ca.cnf only for its
  // sections.
  runOpenSsl(folder,
             joined({"req", "-x509", "-config", "ca.cnf", "-extensions", "self", "-subj",
                     "/CN=self-signed", "-addext", std::string("subjectAltName=") + kLoopbackNames,
                     "-days", "365", "-keyout", "self-signed.key", "-out", "self-signed.pem"},
                    kEcKey));
}

std::string TestCertificates::certificateFile(Kind kind) const {
  return folder_.file(std::string(nameOf(kind)) + ".pem");
}

std::string TestCertificates::keyFile(Kind kind) const {
  return folder_.file(std::string(nameOf(kind)) + ".key");
}

std::string TestCertificates::fingerprint(Kind kind) const {
  // Runs on each call and overwrites fingerprint.out each time.
  runOpenSsl(folder_.path().string(),
             {"x509", "-noout", "-fingerprint", "-sha256", "-in", certificateFile(kind)},
             "fingerprint.out");
  // For "sha256 Fingerprint=AB:CD\n" the text runs from after the '=' to the line end, giving
  // "AB:CD".
  const std::string line = folder_.read("fingerprint.out"); // "sha256 Fingerprint=AB:…\n"
  const size_t equals = line.find('=');
  const size_t end = line.find_first_of("\r\n", equals);
  return line.substr(equals + 1, end - equals - 1);
}

void TestCertificates::signDetached(const std::string& file, const std::string& signatureFile,
                                    Kind kind) const {
  // Without -nodetach the signature leaves out the signed content; -certfile adds the test CA's
  // certificate to it.
  runOpenSsl(folder_.path().string(), {"cms", "-sign", "-binary", "-outform", "DER", "-in", file,
                                       "-signer", certificateFile(kind), "-inkey", keyFile(kind),
                                       "-certfile", caFile(), "-out", signatureFile});
}

} // namespace vakdune::test
