#include "net/Url.h"

#include "platform/CodePage.h"
#include "platform/WholeNumber.h"

#include <algorithm>

namespace vakdune::net {

namespace {

// A port text is valid when it is 1 to 5 digits naming 1..65535.
bool parsePort(const std::string& text, uint16_t& port) {
  const std::optional<unsigned> value = wholeNumber<unsigned>(text);
  if (text.size() > 5 || !value || *value == 0 || *value > 65535) {
    return false;
  }
  port = static_cast<uint16_t>(*value);
  return true;
}

void splitUserInfo(const std::string& userInfo, Url& url) {
  const size_t colon = userInfo.find(':');
  url.user = userInfo.substr(0, colon);
  if (colon != std::string::npos) {
    url.password = userInfo.substr(colon + 1);
  }
}

void splitHostPort(const std::string& hostPort, Url& url) {
  size_t portColon = std::string::npos;
  if (!hostPort.empty() && hostPort.front() == '[') {
    const size_t close = hostPort.find(']');
    if (close != std::string::npos && close + 1 < hostPort.size() && hostPort[close + 1] == ':') {
      portColon = close + 1;
    }
  } else {
    portColon = hostPort.rfind(':');
  }
  url.host = hostPort.substr(0, portColon);
  if (portColon == std::string::npos) {
    return;
  }
  const std::string portText = hostPort.substr(portColon + 1);
  if (portText.empty()) {
    return; // "host:" names the default port
  }
  url.portValid = parsePort(portText, url.port);
}

} // namespace

Url splitUrl(const std::string& address) {
  std::string text = address;
  std::replace(text.begin(), text.end(), '\\', '/');
  if (const size_t hash = text.find('#'); hash != std::string::npos) {
    text.resize(hash);
  }

  Url url;
  size_t rest = 0;
  if (const size_t schemeEnd = text.find("://"); schemeEnd != std::string::npos) {
    url.scheme = codepage::asciiLower(text.substr(0, schemeEnd));
    rest = schemeEnd + 3;
  }
  const size_t authorityEnd = std::min(text.find('/', rest), text.find('?', rest));
  std::string authority = text.substr(rest, authorityEnd - rest);
  url.target = authorityEnd == std::string::npos ? std::string() : text.substr(authorityEnd);
  if (url.target.empty() || url.target.front() == '?') {
    url.target = "/" + url.target;
  }

  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    splitUserInfo(authority.substr(0, at), url);
    authority.erase(0, at + 1);
  }
  splitHostPort(authority, url);
  return url;
}

} // namespace vakdune::net
