#include "app/job/MirrorFault.h"

#include "net/FtpReply.h"
#include "net/HttpErrors.h"
#include "net/LowSpeed.h"
#include "net/NetErrors.h"
#include "net/WaitCancellation.h"
#include "platform/WholeNumber.h"

#include <array>

namespace vakdune::app {

namespace {

bool isNumber(std::string_view text, int& value) {
  const std::optional<int> number = wholeNumber<int>(text);
  value = number.value_or(value);
  return number.has_value();
}

// FTP: 4xx replies are transient by their first digit (a closing service, a data
// connection that failed or was cut, a file busy, a local error); 550 is a file the
// mirror does not have. 530 and 332 are the login, which another mirror refuses alike.
bool ftpReplyMovesOn(int code) {
  return (code >= 400 && code < 500) || code == 550;
}

// HTTP: a server error, or a file not found. 401, 403 and 407 are authentication and
// refusals that hold for every mirror.
bool httpStatusMovesOn(int code) {
  return code >= 500 || code == 404 || code == 410;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::chrono::system_clock::time_point> httpDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  int day = 0;
  int year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  unsigned month = 0;
  while (month < kMonths.size() && kMonths[month] != text.substr(8, 3)) {
    ++month;
  }
  if (month == kMonths.size() || !isNumber(text.substr(5, 2), day) ||
      !isNumber(text.substr(12, 4), year) || !isNumber(text.substr(17, 2), hour) ||
      !isNumber(text.substr(20, 2), minute) || !isNumber(text.substr(23, 2), second)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month + 1},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  return std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
         std::chrono::seconds{second};
}

} // namespace

std::optional<std::chrono::seconds> retryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now) {
  int seconds = 0;
  if (isNumber(value, seconds)) {
    return seconds >= 0 ? std::optional(std::chrono::seconds{seconds}) : std::nullopt;
  }
  const std::optional<std::chrono::system_clock::time_point> moment = httpDate(value);
  if (!moment) {
    return std::nullopt;
  }
  return *moment > now ? std::chrono::ceil<std::chrono::seconds>(*moment - now)
                       : std::chrono::seconds{0};
}

MirrorVerdict verdictOn(const std::exception_ptr& error, std::string_view retryAfter,
                        std::chrono::system_clock::time_point now) {
  MirrorVerdict verdict;
  if (!error) {
    // A step that ended without an error on this mirror (a transfer cut short, a file
    // missing behind a data connection that closed early) is the mirror's.
    verdict.moveOn = true;
    return verdict;
  }
  try {
    std::rethrow_exception(error);
  } catch (const net::EWaitCancelled&) {
    // An abort ends the run, on every mirror.
  } catch (const net::EProxyError&) {
    // The proxy is the same for every mirror.
  } catch (const net::ETlsError&) {
    // A certificate that does not prove the mirror's name is an authentication failure.
  } catch (const net::EFtpReplyError& reply) {
    verdict.moveOn = ftpReplyMovesOn(reply.ReplyCode());
  } catch (const net::EHttpProtocolException& answer) {
    verdict.moveOn = httpStatusMovesOn(answer.ErrorCode);
    if (verdict.moveOn && !retryAfter.empty()) {
      verdict.retryAfter = retryAfterDelay(retryAfter, now);
    }
  } catch (const net::ENetError&) {
    // Unreachable, refused, reset, closed, timed out or too slow.
    verdict.moveOn = true;
  } catch (const std::exception&) {
    // Anything else (a file that cannot be written, a refused answer) is this machine's.
  }
  return verdict;
}

} // namespace vakdune::app
