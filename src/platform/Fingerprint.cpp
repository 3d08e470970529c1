/*
 * Parses a setting's fingerprint text into 64 lower-case hex digits and formats such digits back
 * as colon-separated upper-case pairs.
 */
#include "platform/Fingerprint.h"

#include <cctype>

namespace vakdune {

namespace {

constexpr size_t kSha256Digits = 64;

} // namespace

std::optional<std::string> sha256FingerprintNamed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  // Trims spaces and tabs at both ends before counting.
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  std::string digits;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ':') {
      continue;
    }
    // A 65th digit ends the parse at once.
    if (std::isxdigit(byte) == 0 || digits.size() == kSha256Digits) {
      return std::nullopt;
    }
    digits += static_cast<char>(std::tolower(byte));
  }
  // Colons stand between pairs only, so "A:BCD…" is no fingerprint but a name.
  const bool colonsBetweenPairs = text.find(':') == std::string_view::npos ||
                                  (text.size() == kSha256Digits + kSha256Digits / 2 - 1 && [&text] {
                                    // With colons the text must be 95 characters, 64 digits and 31
                                    // colons, every third from index 2; those 31 places take all
                                    // the colons, so none stands elsewhere.
                                    for (size_t i = 2; i < text.size(); i += 3) {
                                      if (text[i] != ':') {
                                        return false;
                                      }
                                    }
                                    return true;
                                  }());
  if (digits.size() != kSha256Digits || !colonsBetweenPairs) {
    return std::nullopt;
  }
  return digits;
}

std::string fingerprintText(std::string_view fingerprint) {
  std::string text;
  for (size_t i = 0; i < fingerprint.size(); ++i) {
    // A colon before each even index after 0: "abcd" gives "AB:CD".
    if (i > 0 && i % 2 == 0) {
      text += ':';
    }
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(fingerprint[i])));
  }
  return text;
}

} // namespace vakdune
