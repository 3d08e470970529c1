// Arbitrary lines as what reaches the choice of the way to a mirror: a no_proxy list and a
// host, a proxy address from the environment or the settings, a mirror list and a
// server's Retry-After. Every input either parses or is refused with the proxy's error.
#include "app/job/MirrorFault.h"
#include "net/NetErrors.h"
#include "net/ProxyRules.h"
#include "platform/ServerList.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace vakdune;

namespace {

constexpr size_t kFields = 5;

// The input's first lines; missing ones are empty.
std::array<std::string_view, kFields> fieldsOf(std::string_view bytes) {
  std::array<std::string_view, kFields> fields{};
  for (size_t i = 0; i < kFields && !bytes.empty(); ++i) {
    const size_t end = bytes.find('\n');
    fields[i] = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  return fields;
}

void readProxyAddress(std::string_view text) {
  try {
    const net::ProxyServer proxy = net::parseProxyAddress(text);
    (void)proxy.authority();
  } catch (const net::EProxyError&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::array<std::string_view, kFields> fields = fieldsOf(bytes);
  const std::string_view noProxy = fields[0];
  const std::string_view host = fields[1];
  const std::string_view proxyAddress = fields[2];
  const std::string_view mirrors = fields[3];
  const std::string_view retryAfter = fields[4];

  (void)net::noProxyMatches(noProxy, host);
  readProxyAddress(proxyAddress);
  const net::EnvironmentLookup environment = [&](std::string_view name) {
    return name.starts_with("no") || name.starts_with("NO")
               ? std::optional<std::string>(noProxy)
               : std::optional<std::string>(proxyAddress);
  };
  for (const std::string_view scheme : {"http", "https", "ftp"}) {
    if (const std::optional<std::string> named = net::environmentProxyFor(scheme, environment)) {
      readProxyAddress(*named);
    }
  }
  (void)net::environmentNoProxy(environment);

  if (const auto list = parseServerList(mirrors)) {
    (void)joinServerList(*list);
  }
  (void)app::retryAfterDelay(retryAfter, std::chrono::system_clock::time_point{});
  return 0;
}
