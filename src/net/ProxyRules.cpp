#include "net/ProxyRules.h"

#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "platform/CodePage.h"
#include "platform/WholeNumber.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vakdune::net {

namespace {

constexpr uint16_t kDefaultProxyPort = 1080;
constexpr int kHexBase = 16;

std::string stripBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

std::string withoutTrailingDot(std::string text) {
  if (!text.empty() && text.back() == '.') {
    text.pop_back();
  }
  return text;
}

// The entries of a no_proxy list: commas and blanks both separate them.
std::vector<std::string> noProxyEntries(std::string_view list) {
  std::vector<std::string> entries;
  std::string current;
  for (const char c : list) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!current.empty()) {
        entries.push_back(std::move(current));
        current.clear();
      }
    } else {
      current += c;
    }
  }
  if (!current.empty()) {
    entries.push_back(std::move(current));
  }
  return entries;
}

// An IPv4 or IPv6 address as its bytes (4 or 16 of them); nothing for a name.
struct IpAddress {
  std::array<unsigned char, 16> bytes{};
  size_t size = 0;
};

std::optional<IpAddress> ipAddressOf(const std::string& text) {
  IpAddress address;
  if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
    address.size = 4;
    return address;
  }
  if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
    address.size = 16;
    return address;
  }
  return std::nullopt;
}

bool sameLeadingBits(const IpAddress& a, const IpAddress& b, size_t bits) {
  if (a.size != b.size || bits > a.size * 8) {
    return false;
  }
  const size_t whole = bits / 8;
  if (std::memcmp(a.bytes.data(), b.bytes.data(), whole) != 0) {
    return false;
  }
  const size_t rest = bits % 8;
  if (rest == 0) {
    return true;
  }
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

// An address entry, with or without "/bits", against an address host.
bool addressEntryMatches(const std::string& entry, const IpAddress& host) {
  const size_t slash = entry.find('/');
  const std::optional<IpAddress> network = ipAddressOf(stripBrackets(entry.substr(0, slash)));
  if (!network) {
    return false;
  }
  size_t bits = network->size * 8;
  if (slash != std::string::npos) {
    const std::optional<size_t> given =
        wholeNumber<size_t>(std::string_view(entry).substr(slash + 1));
    if (!given) {
      return false;
    }
    bits = *given;
  }
  return sameLeadingBits(*network, host, bits);
}

// A name entry against a host name: the name itself or any name below it.
bool nameEntryMatches(std::string entry, const std::string& host) {
  if (!entry.empty() && entry.front() == '.') {
    entry.erase(0, 1);
  }
  entry = withoutTrailingDot(codepage::asciiLower(entry));
  if (entry.empty()) {
    return false;
  }
  if (host == entry) {
    return true;
  }
  return host.size() > entry.size() && host.ends_with(entry) &&
         host[host.size() - entry.size() - 1] == '.';
}

std::optional<std::string> firstSet(const EnvironmentLookup& lookup,
                                    std::initializer_list<std::string> names) {
  for (const std::string& name : names) {
    if (std::optional<std::string> value = lookup(name)) {
      return value;
    }
  }
  return std::nullopt;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, kHexBase).ptr ==
            text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

} // namespace

std::optional<std::string> processEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::optional<std::string> environmentProxyFor(std::string_view scheme,
                                               const EnvironmentLookup& lookup) {
  const std::string lower = codepage::asciiLower(scheme) + "_proxy";
  std::string upper = lower;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::optional<std::string> value =
      lower == "http_proxy" ? firstSet(lookup, {lower}) : firstSet(lookup, {lower, upper});
  if (!value) {
    value = firstSet(lookup, {"all_proxy", "ALL_PROXY"});
  }
  if (value && value->empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> environmentNoProxy(const EnvironmentLookup& lookup) {
  return firstSet(lookup, {"no_proxy", "NO_PROXY"});
}

bool noProxyMatches(std::string_view list, std::string_view host) {
  const std::vector<std::string> entries = noProxyEntries(list);
  if (entries.size() == 1 && entries.front() == "*") {
    return true;
  }
  const std::string bare = withoutTrailingDot(codepage::asciiLower(stripBrackets(host)));
  const std::optional<IpAddress> address = ipAddressOf(bare);
  return std::ranges::any_of(entries, [&](const std::string& entry) {
    return address ? addressEntryMatches(entry, *address) : nameEntryMatches(entry, bare);
  });
}

ProxyServer parseProxyAddress(std::string_view text) {
  const std::string address(text);
  const size_t schemeEnd = address.find("://");
  if (schemeEnd != std::string::npos &&
      codepage::asciiLower(address.substr(0, schemeEnd)) != "http") {
    throw EProxyError(texts::withValue(texts::kProxyOnlyHttp, address));
  }
  const Url url = splitUrl(schemeEnd == std::string::npos ? "http://" + address : address);
  const bool emptyPath = url.target == "/" || url.target.empty();
  if (url.host.empty() || !url.portValid || !emptyPath) {
    throw EProxyError(texts::withValue(texts::kProxyBadAddress, address));
  }
  ProxyServer proxy;
  proxy.host = url.host;
  proxy.port = url.portOr(kDefaultProxyPort);
  proxy.user = percentDecoded(url.user);
  proxy.password = percentDecoded(url.password);
  return proxy;
}

std::optional<ProxyServer> proxyFor(const Url& url, const ProxySettings& settings,
                                    const EnvironmentLookup& lookup) {
  const std::optional<std::string> address =
      settings.server.empty() ? environmentProxyFor(url.scheme, lookup) : settings.server;
  if (!address) {
    return std::nullopt;
  }
  const std::optional<std::string> noProxy =
      settings.noProxy ? settings.noProxy : environmentNoProxy(lookup);
  if (noProxy && noProxyMatches(*noProxy, url.host)) {
    return std::nullopt;
  }
  ProxyServer proxy = parseProxyAddress(*address);
  // The settings file is often readable by every user; a password belongs in the
  // password file.
  if (!settings.server.empty() && !proxy.password.empty()) {
    throw EProxyError(texts::kProxyPasswordInSetting);
  }
  if (!settings.user.empty()) {
    proxy.user = settings.user;
    proxy.password.clear();
  }
  return proxy;
}

std::string proxyRefusalText(const std::string& statusLine) {
  // "HTTP/1.1 407 Proxy Authentication Required" reads as its code and reason.
  const size_t space = statusLine.find(' ');
  const bool hasVersion = statusLine.starts_with("HTTP/") && space != std::string::npos;
  return texts::withValue(texts::kProxyRefused,
                          hasVersion ? statusLine.substr(space + 1) : statusLine);
}

} // namespace vakdune::net
