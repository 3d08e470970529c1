#pragma once

#include "platform/Exception.h"

#include <functional>
#include <string>

namespace vakdune::test {

// The message of the error the call raises, of the class given or one derived from it;
// empty when it raises none. An error of another class goes on to the test.
template <typename Error = Exception>
[[nodiscard]] std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.message();
  }
  return {};
}

} // namespace vakdune::test
