#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vakdune {

// SHA-256 certificate fingerprints as settings hold them. The program keeps them as 64
// lower-case hexadecimal digits; people write them as `openssl x509 -noout -fingerprint
// -sha256` prints them ("AB:CD:…"), with or without the colons, in either letter case.

// The fingerprint a setting's text names, in the program's form; nothing when the text is
// not 32 bytes in hexadecimal (colons between the digits allowed, blanks around trimmed).
[[nodiscard]] std::optional<std::string> sha256FingerprintNamed(std::string_view text);

// The program's form shown as openssl prints it: upper-case pairs separated by colons.
[[nodiscard]] std::string fingerprintText(std::string_view fingerprint);

} // namespace vakdune
