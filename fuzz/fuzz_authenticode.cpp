// Arbitrary bytes as a PE file to the signature check: it must give a verdict, never read
// outside the input, leak or crash. The seeds are images signed by the CA below (EC keys,
// valid for a century), so mutations also reach the PKCS#7 and chain checks.
#include "platform/signature/Authenticode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kFuzzCa = R"(
-----BEGIN CERTIFICATE-----
MIIBezCCASCgAwIBAgIUZwGMKt4CDdFF4ev6RdTYT4OoQ9AwCgYIKoZIzj0EAwIw
GjEYMBYGA1UEAwwPVmFrZHVuZSBGdXp6IENBMCAXDTI2MTIxNTExMzMyNloYDzIx
MjYxMTIxMTEzMzI2WjAaMRgwFgYDVQQDDA9WYWtkdW5lIEZ1enogQ0EwWTATBgcq
hkjOPQIBBggqhkjOPQMBBwNCAAQS9zSHir6Q4tnd3z7gR0TmT+73PCHAjhCUIveD
onRdru6g2tjSKFf/nWrHY193ZeVv4hGcUcB6D/YSSXwactc7o0IwQDAPBgNVHRMB
Af8EBTADAQH/MA4GA1UdDwEB/wQEAwIBBjAdBgNVHQ4EFgQUtu4Q5MHQ95BxINIj
au10BaWphg4wCgYIKoZIzj0EAwIDSQAwRgIhAJTjf/ocsL/9rQ19s1G0GFw0nAoU
yVc3JC8lJRjOqztfAiEA7VLxaCG/J6ghiRAGMjbak5BQ0bAqePfLx75P9+8tcgs=
-----END CERTIFICATE-----
)";

// libFuzzer leaves by _Exit, so a file per process would pile up; every run writes the
// same content to the same name instead.
std::string writeCaFile() {
  std::string path = "/tmp/vakdune-fuzz-authenticode-ca.pem";
  std::ofstream(path) << kFuzzCa;
  return path;
}

const vakdune::TrustPolicy& policy() {
  static const vakdune::TrustPolicy instance{{"Vakdune Fuzz Publisher"}, writeCaFile(), {}};
  return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  vakdune::MemoryStream file(std::vector<std::byte>(bytes, bytes + size));
  const vakdune::SignatureVerdict verdict = vakdune::verifyCodeSignature(file, policy());
  if (verdict.trusted != verdict.reason.empty()) {
    std::abort(); // a verdict is either trusted or explains why not
  }
  return 0;
}
