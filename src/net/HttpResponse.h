#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vakdune::net {

// The head of the last answer: its status line and code, the announced length and
// the header lines in the order they came.
struct THttpResponse {
  std::string StatusLine;
  int ResponseCode = 0;
  int64_t ContentLength = -1; // -1 when the header is absent or not a number
  std::vector<std::pair<std::string, std::string>> Headers;

  // The first value of a header, compared without regard to case; empty when absent.
  [[nodiscard]] std::string header(const std::string& name) const;
  [[nodiscard]] bool hasHeader(const std::string& name) const;
  [[nodiscard]] std::vector<std::string> headerValues(const std::string& name) const;

  // The server wants the connection closed after this answer.
  [[nodiscard]] bool closesConnection() const;
  [[nodiscard]] bool isChunked() const;
  [[nodiscard]] bool isRedirect() const;
  [[nodiscard]] bool isSuccess() const { return ResponseCode >= 200 && ResponseCode <= 299; }
  // The length of the whole file the answer speaks of: the total of a partial answer's
  // range, the length of a whole answer; -1 when it states none.
  [[nodiscard]] int64_t fileLength() const;

  void clear() { *this = THttpResponse(); }
};

// The status code of a status line: its second blank-separated word, 0 when that is
// not a number.
[[nodiscard]] int statusCodeOf(const std::string& statusLine);
// A length header's value: blanks trimmed, -1 when it is not a decimal number.
[[nodiscard]] int64_t contentLengthOf(const std::string& value);

[[nodiscard]] std::string trimmedBlanks(const std::string& text);
[[nodiscard]] bool equalsIgnoringCase(const std::string& a, const std::string& b);

} // namespace vakdune::net
