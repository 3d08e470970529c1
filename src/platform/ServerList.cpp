/*
 * Validates and splits the comma-separated server text. parseServerList trims each entry and hands
 * it to isServer, which accepts a bracketed address or a host, each with an optional port checked
 * by isPortSuffix and isPort. One bad entry rejects the whole list. joinServerList writes the
 * entries back with ", " between them.
 */
#include "platform/ServerList.h"

#include "platform/Trimmed.h"
#include "platform/WholeNumber.h"

#include <algorithm>
#include <cctype>

namespace vakdune {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trimmed(std::string_view text) {
  return vakdune::trimmed(text, kBlanks);
}

bool isPort(std::string_view text) {
  const std::optional<unsigned> port = wholeNumber<unsigned>(text);
  return port && *port >= 1 && *port <= 65535;
}

// The text after the host, which is nothing or ":port".
bool isPortSuffix(std::string_view rest) {
  return rest.empty() || (rest.front() == ':' && isPort(rest.substr(1)));
}

bool isServer(std::string_view entry) {
  if (entry.empty() || entry.find_first_of(kBlanks) != std::string_view::npos ||
      entry.find('/') != std::string_view::npos || entry.find('@') != std::string_view::npos) {
    return false;
  }
  // At least one character must sit between the brackets, and only nothing or ":port" may follow
  // ']': "[::1]:80" passes, but "[]" and "[::1]x" fail.
  if (entry.front() == '[') {
    const size_t close = entry.find(']');
    // An address in brackets holds colons and nothing that is no hexadecimal digit or dot.
    return close != std::string_view::npos && close > 1 &&
           std::all_of(entry.begin() + 1, entry.begin() + static_cast<std::ptrdiff_t>(close),
                       [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' ||
                                c == '.';
                       }) &&
           isPortSuffix(entry.substr(close + 1));
  }
  if (entry.find_first_of("[]") != std::string_view::npos) {
    return false;
  }
  const size_t colon = entry.find(':');
  // Two colons without brackets are an IPv6 address whose port cannot be told apart.
  return colon != 0 && isPortSuffix(colon == std::string_view::npos ? "" : entry.substr(colon));
}

} // namespace

std::optional<std::vector<std::string>> parseServerList(std::string_view text) {
  std::vector<std::string> servers;
  for (;;) {
    // Without a comma, substr(0, npos) takes the rest of the text as the last entry; a trailing
    // comma or an empty text leaves an empty entry, which fails the whole list.
    const size_t comma = text.find(',');
    const std::string_view entry = trimmed(text.substr(0, comma));
    if (!isServer(entry)) {
      return std::nullopt;
    }
    servers.emplace_back(entry);
    if (comma == std::string_view::npos) {
      return servers;
    }
    text.remove_prefix(comma + 1);
  }
}

std::string joinServerList(const std::vector<std::string>& servers) {
  std::string joined;
  for (const std::string& server : servers) {
    joined += (joined.empty() ? "" : ", ") + server;
  }
  return joined;
}

} // namespace vakdune
