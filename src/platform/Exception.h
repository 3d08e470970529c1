#pragma once

#include <exception>
#include <string>

namespace vakdune {

// Base of every error the program raises for the user to read. The message is UTF-8
// and is shown as it stands (the default error box adds the final full stop).
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

// A file could not be opened: "Cannot open file "%s". %s".
class EFOpenError : public Exception {
public:
  EFOpenError(const std::string& fullPath, const std::string& systemText);
};

// A file could not be created: "Cannot create file "%s". %s".
class EFCreateError : public Exception {
public:
  EFCreateError(const std::string& fullPath, const std::string& systemText);
};

// A stream held fewer bytes than a reader needed: "Stream read error".
class EReadError : public Exception {
public:
  EReadError();
};

// A stream stored fewer bytes than given where the caller cannot recover: "Stream write error".
class EWriteError : public Exception {
public:
  EWriteError();
};

} // namespace vakdune
