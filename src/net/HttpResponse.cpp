#include "net/HttpResponse.h"

#include "net/HttpContentRange.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vakdune::net {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

} // namespace

std::string trimmedBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) {
    ++begin;
  }
  while (end > begin && isBlank(text[end - 1])) {
    --end;
  }
  return text.substr(begin, end - begin);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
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
  skip(true);
  skip(false); // the protocol word
  skip(true);
  const size_t begin = pos;
  skip(false);
  int code = 0;
  const char* first = statusLine.data() + begin;
  const char* last = statusLine.data() + pos;
  const auto [end, error] = std::from_chars(first, last, code);
  return error == std::errc() && end == last && code >= 0 ? code : 0;
}

int64_t contentLengthOf(const std::string& value) {
  const std::string text = trimmedBlanks(value);
  int64_t length = -1;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, length);
  return error == std::errc() && end == last && !text.empty() ? length : -1;
}

std::string THttpResponse::header(const std::string& name) const {
  for (const auto& [key, value] : Headers) {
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
  return range && range->total ? static_cast<int64_t>(*range->total) : -1;
}

bool THttpResponse::closesConnection() const {
  return equalsIgnoringCase(trimmedBlanks(header("Connection")), "close") ||
         equalsIgnoringCase(trimmedBlanks(header("Proxy-Connection")), "close");
}

bool THttpResponse::isChunked() const {
  return codepage::asciiLower(header("Transfer-Encoding")).find("chunked") != std::string::npos;
}

bool THttpResponse::isRedirect() const {
  return (ResponseCode >= 300 && ResponseCode <= 399 && ResponseCode != 304) ||
         !header("Location").empty();
}

} // namespace vakdune::net
