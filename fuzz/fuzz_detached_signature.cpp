// Arbitrary bytes as the detached signature of a descriptor: the check must give a
// verdict, never read outside the input, leak or crash, and trust only the listed signer.
// The seeds are signatures the openssl command made over the descriptor below, by a signer
// of the CA below (EC keys, valid for a century), so mutations reach the signature and
// chain checks.
#include "platform/signature/DetachedSignature.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr const char* kFuzzCa = R"(
-----BEGIN CERTIFICATE-----
MIIBjzCCATagAwIBAgIUcRf+sP94nsrGFap08IGFEDO2akAwCgYIKoZIzj0EAwIw
JTEjMCEGA1UEAwwaVmFrZHVuZSBGdXp6IERlc2NyaXB0b3IgQ0EwIBcNMjYxMjE2
MTAxNTE0WhgPMjEyNjExMjIxMDE1MTRaMCUxIzAhBgNVBAMMGlZha2R1bmUgRnV6
eiBEZXNjcmlwdG9yIENBMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEJw7XDw9N
CHKOmJ441fNdFUpg7TogUPQB2wlL+n/gXyDbv7rdAz4KCFZCzJcY7eCc/9WEEhxY
/RoK3lnYbrGt16NCMEAwDwYDVR0TAQH/BAUwAwEB/zAOBgNVHQ8BAf8EBAMCAQYw
HQYDVR0OBBYEFAvsQCw+FggRSRRiXa28cUZv82k4MAoGCCqGSM49BAMCA0cAMEQC
IFwCdvIa7nm1LsdMc3WaRS4jHjHdPTARB0jwTgA4quWXAiAXpBIal+I0Svw3uLoy
cq1gnTwT6qG2P3zwQW1jOL51uQ==
-----END CERTIFICATE-----
)";

constexpr std::string_view kDescriptor =
    "[zip]\r\nfilename=dat-5000.zip\r\nfilepath=/pub/antivirus/datfiles/4.x/"
    "\r\n[SuperDat-IA32]\r\nDATVersion=5000\r\nEngineVersion=4400\r\n[Signed]\r\nZipSHA256="
    "0000000000000000000000000000000000000000000000000000000000000000\r\nZipSize=1\r\nExpires=2099-"
    "01-01T00:00:00Z\r\n";

constexpr const char* kSigner = "b688b60b504082062dd5f6c8cd1687071cd4e6092da8dc670ea49f4834b0f0cd";

// libFuzzer leaves by _Exit, so a file per process would pile up; every run writes the
// same content to the same name instead.
std::string writeCaFile() {
  std::string path = "/tmp/vakdune-fuzz-detached-signature-ca.pem";
  std::ofstream(path) << kFuzzCa;
  return path;
}

const vakdune::SignerPolicy& policy() {
  static const vakdune::SignerPolicy instance{{kSigner}, writeCaFile(), {}};
  return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view signature(reinterpret_cast<const char*>(data), size);
  const vakdune::DetachedSignatureVerdict verdict =
      vakdune::verifyDetachedSignature(kDescriptor, signature, policy());
  if (verdict.trusted != verdict.reason.empty()) {
    std::abort(); // a verdict is either trusted or explains why not
  }
  if (verdict.trusted && verdict.signer != kSigner) {
    std::abort(); // only the listed signer is trusted
  }
  return 0;
}
