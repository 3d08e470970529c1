#pragma once

#include <string>
#include <string_view>

// Conversions at the edges where the outside world defines the bytes: the update
// descriptor, the activity log, names on the wire and ZIP entry names. Inside, the
// program keeps UTF-8; the archive component keeps UTF-16.
namespace vakdune::codepage {

// Code page 936 (GBK, the Chinese ANSI and OEM code page) to UTF-8 and UTF-16.
// Bytes that are not valid in the code page become U+FFFD; nothing is dropped silently.
[[nodiscard]] std::string cp936ToUtf8(std::string_view bytes);
[[nodiscard]] std::u16string cp936ToUtf16(std::string_view bytes);

// UTF-8 / UTF-16 to code page 936. Characters the code page lacks become "?",
// the code page's replacement character.
[[nodiscard]] std::string utf8ToCp936(std::string_view text);
[[nodiscard]] std::string utf16ToCp936(std::u16string_view text);

// UTF-8 <-> UTF-16. Invalid sequences become U+FFFD.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view text);
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view text);

// Lower-casing of UTF-16 text as the system does it: locale-independent, one unit
// of text for one (full case mapping, so lengths may change for a few characters).
[[nodiscard]] std::u16string toLower(std::u16string_view text);

// Case-insensitive equality of two single characters (UTF-16 code units), as the
// file mask matcher compares them.
[[nodiscard]] bool equalNoCase(char16_t a, char16_t b);

// Lower-cases the ASCII letters A to Z only, as address classification does.
[[nodiscard]] std::string asciiLower(std::string_view text);

} // namespace vakdune::codepage
