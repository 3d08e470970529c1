/*
 * Reads and checks a descriptor's [Signed] values: hex digests, decimal sizes and an expiry in one
 * fixed UTC shape. ParseUtcTime and UtcTimeText convert between that text and seconds since the
 * epoch through a Gregorian day count. RefusedSignedKey names the first bad key, and
 * ExpectedFileOf builds the digest and size that SignedFileOf hands out only once the signature
 * has verified.
 */
#include "app/descriptor/SignedSection.h"

#include "platform/WholeNumber.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace vakdune::app {

namespace {

constexpr size_t kSha256Digits = 64;
constexpr int64_t kSecondsPerDay = 86400;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so January and February belong to the year before. Traced for
  // 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4*146097 +
  // 135080 - 719468 gives 0.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

// The date of a day counted from 1970-01-01, the inverse of daysFromCivil.
Civil civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const auto month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int daysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // This is the Gregorian leap rule: 2000 gets a 29-day February, while 1900 gets 28.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<size_t>(month - 1)];
}

// The number of the digits at `at`; the caller has checked that they are digits.
int number(std::string_view text, size_t at, size_t digits) {
  int value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool hasBoth(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty();
}

} // namespace

std::optional<std::string> Sha256Named(std::string_view text) {
  // Only exactly 64 characters, all hex, pass. Upper-case digits are lowered, so "AB…" and "ab…"
  // name the same digest.
  if (text.size() != kSha256Digits) {
    return std::nullopt;
  }
  std::string digits;
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      return std::nullopt;
    }
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digits;
}

std::optional<uint64_t> SizeNamed(std::string_view text) {
  return wholeNumber<uint64_t>(text);
}

std::optional<std::time_t> ParseUtcTime(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) {
    return std::nullopt;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    // Each 'd' of the shape wants a digit and every other position wants its exact character, so a
    // missing 'Z' or a space in place of 'T' is refused.
    if (kShape[i] == 'd' ? !isDigit(text[i]) : text[i] != kShape[i]) {
      return std::nullopt;
    }
  }
  const int year = number(text, 0, 4);
  const int month = number(text, 5, 2);
  const int day = number(text, 8, 2);
  const int hour = number(text, 11, 2);
  const int minute = number(text, 14, 2);
  const int second = number(text, 17, 2);
  // The shape alone lets through values such as month 13 or day 31 in April; these ranges refuse
  // them, and daysInMonth refuses 29 February outside leap years. Hour 24 and second 60 are
  // refused too.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  const int64_t seconds = daysFromCivil(year, month, day) * kSecondsPerDay + int64_t{hour} * 3600 +
                          int64_t{minute} * 60 + second;
  return static_cast<std::time_t>(seconds);
}

std::string UtcTimeText(std::time_t moment) {
  const auto seconds = static_cast<int64_t>(moment);
  // Division truncates toward zero, so a negative remainder moves the day one back. Moment -1
  // gives days -1 and inDay 86399, that is 23:59:59 of the day before the epoch.
  const int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
  const int64_t inDay = seconds - days * kSecondsPerDay;
  const Civil date = civilFromDays(days);
  std::array<char, 48> text{};
  const int length = std::snprintf(text.data(), text.size(), "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                                   static_cast<long long>(date.year), date.month, date.day,
                                   static_cast<int>(inDay / 3600),
                                   static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  // A failing snprintf returns a negative length, which yields an empty text instead of a huge
  // size.
  return {text.data(), static_cast<size_t>(std::max(length, 0))};
}

std::string RefusedSignedKey(const UpdateInfo& info) {
  const SignedValues& values = info.Signed;
  // The checks run zip digest, zip size, package digest, package size, then expiry, and only the
  // first refused key is reported. A descriptor that names no zip needs no zip values.
  if (!info.ZipName.empty() && !Sha256Named(values.ZipSHA256)) {
    return "[Signed] ZipSHA256";
  }
  if (!info.ZipName.empty() && !SizeNamed(values.ZipSize)) {
    return "[Signed] ZipSize";
  }
  if (!info.PackageName.empty() && !Sha256Named(values.PackageSHA256)) {
    return "[Signed] PackageSHA256";
  }
  if (!info.PackageName.empty() && !SizeNamed(values.PackageSize)) {
    return "[Signed] PackageSize";
  }
  if (!ParseUtcTime(values.Expires)) {
    return "[Signed] Expires";
  }
  return {};
}

std::optional<ExpectedFile> ExpectedFileOf(const UpdateInfo& info, Choice choice) {
  const SignedValues& values = info.Signed;
  const bool zip = choice == Choice::Zip;
  const std::string& digest = zip ? values.ZipSHA256 : values.PackageSHA256;
  const std::string& size = zip ? values.ZipSize : values.PackageSize;
  // Empty values give nothing before any parsing. Any choice other than Zip reads the package
  // values.
  if (!hasBoth(digest, size)) {
    return std::nullopt;
  }
  const auto sha256 = Sha256Named(digest);
  const auto bytes = SizeNamed(size);
  if (!sha256 || !bytes) {
    return std::nullopt;
  }
  return ExpectedFile{*sha256, *bytes};
}

std::optional<ExpectedFile> SignedFileOf(const UpdateInfo& info, Choice choice) {
  return info.SignatureVerified ? ExpectedFileOf(info, choice) : std::nullopt;
}

} // namespace vakdune::app
