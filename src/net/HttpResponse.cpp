/*
 * Reads values out of a parsed head. Header lookups scan Headers in arrival order and compare
 * names without regard to case. The status and length helpers turn text into numbers, giving 0 or
 * -1 for text they cannot read.
 */
#include "net/HttpResponse.h"

#include "net/HttpContentRange.h"
#include "platform/CodePage.h"
#include "platform/Trimmed.h"
#include "platform/WholeNumber.h"

#include <algorithm>
#include <cctype>

namespace vakdune::net {

namespace {

constexpr std::string_view kBlanks = " \t";

bool isBlank(char c) {
  return kBlanks.find(c) != std::string_view::npos;
}

} // namespace

std::string trimmedBlanks(const std::string& text) {
  return std::string(trimmed(text, kBlanks));
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Characters pass through unsigned char because std::tolower on a negative char value
           // is undefined.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int statusCodeOf(const std::string& statusLine) {
  size_t pos = 0;
  const auto skip = [&](bool blanks) {
    while (pos < statusLine.size() && isBlank(statusLine[pos]) == blanks) {
      ++pos;
    }
  };
  // Example: " HTTP/1.1 200 OK" skips the blank and "HTTP/1.1", then reads "200". A negative or
  // unreadable code gives 0.
  skip(true);
  skip(false); // the protocol word
  skip(true);
  const size_t begin = pos;
  skip(false);
  const std::optional<int> code =
      wholeNumber<int>(std::string_view(statusLine).substr(begin, pos - begin));
  return code && *code >= 0 ? *code : 0;
}

int64_t contentLengthOf(const std::string& value) {
  return wholeNumber<int64_t>(trimmed(value, kBlanks)).value_or(-1);
}

std::string THttpResponse::header(const std::string& name) const {
  for (const auto& [key, value] : Headers) {
    // Only the first match counts; headerValues returns all of them, and hasHeader tells an empty
    // value apart from an absent header.
    if (equalsIgnoringCase(key, name)) {
      return value;
    }
  }
  return {};
}

bool THttpResponse::hasHeader(const std::string& name) const {
  return std::any_of(Headers.begin(), Headers.end(),
                     [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
}

std::vector<std::string> THttpResponse::headerValues(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : Headers) {
    if (equalsIgnoringCase(key, name)) {
      values.push_back(value);
    }
  }
  return values;
}

int64_t THttpResponse::fileLength() const {
  if (ResponseCode != 206) {
    return ContentLength;
  }
  const std::optional<ContentRange> range = contentRangeOf(header("Content-Range"));
  // A 206 answer's own length is that of the range, so the file's length comes from the total in
  // Content-Range; it is -1 when no total is stated.
  return range && range->total ? static_cast<int64_t>(*range->total) : -1;
}

bool THttpResponse::closesConnection() const {
  return equalsIgnoringCase(trimmedBlanks(header("Connection")), "close") ||
         equalsIgnoringCase(trimmedBlanks(header("Proxy-Connection")), "close");
}

bool THttpResponse::isChunked() const {
  // This is a substring match, so "gzip, chunked" counts as chunked.
  return codepage::asciiLower(header("Transfer-Encoding")).find("chunked") != std::string::npos;
}

bool THttpResponse::isRedirect() const {
  // Any answer carrying a non-empty Location counts, whatever its code; code 304 alone is
  // excluded.
  return (ResponseCode >= 300 && ResponseCode <= 399 && ResponseCode != 304) ||
         !header("Location").empty();
}

} // namespace vakdune::net
