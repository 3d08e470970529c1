#pragma once

#include <string>
#include <string_view>

// The status texts the network components report, each written once.
namespace vakdune::net::texts {

inline constexpr std::string_view kResolving = "Resolving hostname %s.";
inline constexpr std::string_view kConnecting = "Connecting to %s.";
inline constexpr std::string_view kConnected = "Connected.";
inline constexpr std::string_view kDisconnecting = "Disconnecting.";
inline constexpr std::string_view kDisconnected = "Disconnected.";

// The text with its single "%s" replaced by the value.
[[nodiscard]] inline std::string withValue(std::string_view pattern, std::string_view value) {
  std::string text(pattern);
  const size_t at = text.find("%s");
  if (at != std::string::npos) {
    text.replace(at, 2, value);
  }
  return text;
}

} // namespace vakdune::net::texts
