#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string_view>

namespace vakdune::app {

// What a failed step on one mirror means for the others.
struct MirrorVerdict {
  // The mirror failed where another may serve: it could not be reached or dropped the
  // connection, answered 5xx (HTTP) or a transient 4xx reply (FTP), or lacks a file.
  // Refused logins and the trust rules (a signature, a publisher, a size the signed
  // descriptor names) stay with the run: every mirror holds the same account and the same
  // files, so another one would be refused the same way, and moving on would only try
  // the login or the forged file on every mirror in turn.
  bool moveOn = false;
  // How long the mirror asked not to be asked again (HTTP Retry-After); nothing when it
  // did not say.
  std::optional<std::chrono::seconds> retryAfter;
};

// The verdict on the error a step raised or kept (`error`, possibly null) and on the
// Retry-After value of the latest HTTP answer (empty when there was none).
[[nodiscard]] MirrorVerdict verdictOn(const std::exception_ptr& error, std::string_view retryAfter,
                                      std::chrono::system_clock::time_point now);

// The wait a Retry-After value asks for: delta-seconds, or an HTTP date (IMF-fixdate)
// taken from `now`, a date already past as no wait. Nothing when it is neither.
[[nodiscard]] std::optional<std::chrono::seconds>
retryAfterDelay(std::string_view value, std::chrono::system_clock::time_point now);

// The longest Retry-After the job waits for; a mirror asking for longer is given up for
// the round.
inline constexpr std::chrono::seconds kLongestRetryAfter{600};

} // namespace vakdune::app
