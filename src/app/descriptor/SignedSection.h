#pragma once

#include "app/descriptor/UpdateDescriptor.h"
#include "app/job/Choice.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vakdune::app {

// What a signed descriptor's [Signed] section says of the file of one update form.
struct ExpectedFile {
  std::string sha256; // 64 lower-case hex digits
  uint64_t size = 0;
};

// The first key of [Signed] that a signed descriptor lacks or gives in a form not allowed,
// as "[Signed] ZipSHA256"; empty when all are there. The zip's digest and size are needed
// when the descriptor names a zip, the package's when it names a package, the expiry
// always.
[[nodiscard]] std::string RefusedSignedKey(const UpdateInfo& info);

// What [Signed] says of the file the choice fetches; nothing unless both its values are
// there and well formed.
[[nodiscard]] std::optional<ExpectedFile> ExpectedFileOf(const UpdateInfo& info, Choice choice);
// The same, only for a descriptor whose signature verified: what binds the file the
// choice fetches. The downloaded file is held to it (refusedDownload), and a transfer may
// stop at its size. Nothing for a descriptor that was not verified.
[[nodiscard]] std::optional<ExpectedFile> SignedFileOf(const UpdateInfo& info, Choice choice);

// The moment an ISO 8601 time in UTC names, in the one form the descriptor takes:
// "2026-12-31T00:00:00Z". Nothing for any other text or an impossible date.
[[nodiscard]] std::optional<std::time_t> ParseUtcTime(std::string_view text);
// The moment in that form.
[[nodiscard]] std::string UtcTimeText(std::time_t moment);

// A SHA-256 in 64 hex digits, lower-cased; nothing for any other text.
[[nodiscard]] std::optional<std::string> Sha256Named(std::string_view text);
// A size in decimal digits that fits 64 bits; nothing for any other text.
[[nodiscard]] std::optional<uint64_t> SizeNamed(std::string_view text);

} // namespace vakdune::app
