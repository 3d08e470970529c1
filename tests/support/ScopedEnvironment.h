#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace vakdune::test {

// Sets an environment variable for as long as the object lives, then puts back what was
// there before (or unsets it), on every path out of the test.
class ScopedEnvironmentVariable {
public:
  ScopedEnvironmentVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* const previous = std::getenv(name_.c_str())) {
      previous_ = previous;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;
  ~ScopedEnvironmentVariable() {
    if (previous_) {
      ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

private:
  std::string name_;
  std::optional<std::string> previous_;
};

} // namespace vakdune::test
