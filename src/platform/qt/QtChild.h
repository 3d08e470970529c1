#pragma once

#include <utility>

namespace vakdune {

// Creates a widget or layout whose Qt parent (among the arguments) owns and deletes it.
template <typename T, typename... Args>
T* makeChild(Args&&... args) {
  return new T(std::forward<Args>(args)...); // NOLINT(cppcoreguidelines-owning-memory)
}

} // namespace vakdune
