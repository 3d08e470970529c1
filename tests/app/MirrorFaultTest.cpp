/*
 * Tests verdictOn, which turns an exception captured from a mirror transfer into a MirrorVerdict,
 * and retryAfterDelay, which turns a Retry-After value into a delay measured from a given time.
 * The first test maps socket, FTP, HTTP, TLS, proxy, cancellation and local errors to whether the
 * run moves to another mirror. A null exception_ptr stands for a transfer cut short and also moves
 * on. The second test checks that only a server error yields retryAfter, then tabulates the
 * delta-seconds and date forms. kNow fixes the clock, so every date gives an exact delay.
 */
#include "app/job/MirrorFault.h"

#include "net/FtpReply.h"
#include "net/HttpErrors.h"
#include "net/NetErrors.h"
#include "net/WaitCancellation.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vakdune;
using namespace vakdune::app;
using namespace std::chrono_literals;

namespace {

// 2026-12-16 12:00:00 UTC.
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 12h;

// Wraps an error object in an exception_ptr without throwing it, since verdictOn takes the error
// in that form.
template <typename Error>
std::exception_ptr raised(Error error) {
  return std::make_exception_ptr(std::move(error));
}

} // namespace

// Which failures send the run to the next mirror: what another mirror may not share (it
// is down, overloaded, lacks a file), not what every mirror refuses alike.
TEST(MirrorFault, MovesOnOnlyFromWhatAnotherMirrorMayMend) {
  // The loop has no SCOPED_TRACE, so each case carries its own name for the failure message.
  const struct {
    const char* name;
    std::exception_ptr error;
    bool moveOn;
  } cases[] = {
      {"nothing raised: a transfer cut short", nullptr, true},
      {"connection refused", raised(net::ESocketError(net::kWsaConnRefused)), true},
      {"host not found", raised(net::ESocketError(net::kWsaHostNotFound)), true},
      {"closed by the server", raised(net::EConnClosedGracefully()), true},
      {"read timeout", raised(net::EReadTimeout()), true},
      {"FTP 421 service closing", raised(net::EFtpReplyError(421, "busy")), true},
      {"FTP 425 no data connection", raised(net::EFtpReplyError(425, "x")), true},
      {"FTP 426 transfer aborted", raised(net::EFtpReplyError(426, "x")), true},
      {"FTP 450 file busy", raised(net::EFtpReplyError(450, "x")), true},
      {"FTP 451 local error", raised(net::EFtpReplyError(451, "x")), true},
      {"FTP 550 no such file", raised(net::EFtpReplyError(550, "x")), true},
      {"FTP 530 login refused", raised(net::EFtpReplyError(530, "x")), false},
      {"FTP 500 command refused", raised(net::EFtpReplyError(500, "x")), false},
      {"HTTP 500", raised(net::EHttpProtocolException("500", 500)), true},
      {"HTTP 503", raised(net::EHttpProtocolException("503", 503)), true},
      {"HTTP 404", raised(net::EHttpProtocolException("404", 404)), true},
      {"HTTP 401", raised(net::EHttpProtocolException("401", 401)), false},
      {"HTTP 403", raised(net::EHttpProtocolException("403", 403)), false},
      {"HTTP 407 proxy login", raised(net::EHttpProtocolException("407", 407)), false},
      {"TLS: the certificate's name", raised(net::ETlsError("name")), false},
      {"the proxy", raised(net::EProxyError("proxy")), false},
      {"Abort", raised(net::EWaitCancelled()), false},
      {"a local file error", raised(std::runtime_error("disk full")), false},
  };
  for (const auto& c : cases) {
    // An empty Retry-After is passed, so only moveOn is checked here.
    EXPECT_EQ(verdictOn(c.error, "", kNow).moveOn, c.moveOn) << c.name;
  }
}

// Retry-After is read from a server error only, and only as the HTTP answer wrote it.
TEST(MirrorFault, ReadsRetryAfterOfServerErrors) {
  // A 503 with "120" both moves on and carries a 120 s wait.
  const MirrorVerdict busy =
      verdictOn(raised(net::EHttpProtocolException("503", 503)), "120", kNow);
  EXPECT_TRUE(busy.moveOn);
  EXPECT_EQ(busy.retryAfter, std::optional(120s));
  // The same header on a 401 gives no retryAfter, because a 401 is not a server error.
  EXPECT_FALSE(verdictOn(raised(net::EHttpProtocolException("401", 401)), "120", kNow).retryAfter);

  // Worked dates: 12:10:00 GMT minus kNow 12:00:00 gives 600 s, and 11:00:00 lies before kNow, so
  // it gives 0 s, not a negative delay. "3601" is accepted, so retryAfterDelay applies no upper
  // limit. A sign, a unit suffix, an unknown month name, 31 February, a zone other than GMT and
  // the dash-separated two-digit-year form are refused.
  const struct {
    const char* value;
    std::optional<std::chrono::seconds> delay;
  } cases[] = {
      {"0", 0s},
      {"120", 120s},
      {"3601", 3601s},
      {"-5", std::nullopt},
      {"12s", std::nullopt},
      {"", std::nullopt},
      {"Wed, 16 Dec 2026 12:10:00 GMT", 600s},
      {"Wed, 16 Dec 2026 11:00:00 GMT", 0s}, // already past
      {"Wed, 16 Dec 2026 12:00:01 GMT", 1s},
      {"Wed, 16 Dez 2026 12:10:00 GMT", std::nullopt},
      {"Wed, 31 Feb 2026 12:10:00 GMT", std::nullopt},
      {"Wed, 16 Dec 2026 12:10:00 UTC", std::nullopt},
      {"Wednesday, 16-Dec-26 12:10:00 GMT", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retryAfterDelay(c.value, kNow), c.delay) << c.value;
  }
}
