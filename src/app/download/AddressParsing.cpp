/*
 * Splits FTP addresses into login, host, port, directory and file name, and classifies and names
 * download addresses. SplitFtpAddress strips the scheme and takes the user part before the first
 * "@". It then passes the remainder to the host/port and directory helpers, which each search it
 * for "/" and ":" on their own.
 */
#include "app/download/AddressParsing.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cstddef>

namespace vakdune::app {

namespace {

// The scheme is recognised anywhere in the address but always removed from its front,
// as addresses are typed with it in front.
std::string_view withoutScheme(std::string_view address) {
  if (codepage::asciiLower(address).find(kFtpScheme) != std::string::npos) {
    address.remove_prefix(std::min(address.size(), kFtpScheme.size()));
  }
  return address;
}

void splitUserInfo(std::string_view userInfo, FtpAddress& result,
                   const PasswordPrompt& askPassword) {
  // Only the first colon separates, so "u:p:q" gives user "u" and password "p:q"; with no colon
  // the prompt is asked, and an empty prompt object leaves the password empty.
  const size_t colon = userInfo.find(':');
  if (colon != std::string_view::npos) {
    result.user = userInfo.substr(0, colon);
    result.password = userInfo.substr(colon + 1);
    return;
  }
  result.user = userInfo;
  result.password = askPassword ? askPassword() : std::string();
}

// An IPv6 literal in brackets keeps its brackets in the host; its colons are not the
// port's.
size_t portColon(std::string_view rest, size_t slash) {
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close != std::string_view::npos && close < slash) {
      // The search starts at "]": in "[::1]:2121/f" the bracket closes at 4 and the port colon is
      // found at 5. A bracket not closed before the "/" falls back to the first colon.
      return rest.find(':', close);
    }
  }
  return rest.find(':');
}

void splitHostAndPort(std::string_view rest, FtpAddress& result) {
  const size_t slash = rest.find('/');
  const size_t colon = portColon(rest, slash);
  if (colon == std::string_view::npos) {
    result.port = kDefaultFtpPort;
  } else if (slash != std::string_view::npos && colon < slash) {
    // In "host:21/pub/x.zip" the colon is at 4 and the slash at 7, so the port is the two
    // characters "21" and the host is "host".
    result.port = rest.substr(colon + 1, slash - colon - 1);
  }
  if (slash == std::string_view::npos) {
    return; // no host without the "/" that ends it
  }
  result.host = rest.substr(0, (colon != std::string_view::npos && colon < slash) ? colon : slash);
}

std::string directoryOf(std::string_view rest) {
  const size_t firstSlash = rest.find('/');
  const std::string_view pathPart =
      firstSlash == std::string_view::npos ? rest : rest.substr(firstSlash + 1);
  const size_t lastSlash = rest.rfind('/');
  const size_t fileNameLength =
      lastSlash == std::string_view::npos ? rest.size() : rest.size() - lastSlash - 1;
  // Path length less the file name and its slash: "host/pub/x.zip" gives 9 - 5 - 1 = 3, so "/pub";
  // a file directly under the host gives n = -1 and "/".
  const auto n = static_cast<std::ptrdiff_t>(pathPart.size()) -
                 static_cast<std::ptrdiff_t>(fileNameLength) - 1;
  return "/" + std::string(n > 0 ? pathPart.substr(0, static_cast<size_t>(n)) : "");
}

} // namespace

FtpAddress SplitFtpAddress(std::string_view address, std::string_view anonymousPassword,
                           const PasswordPrompt& askPassword) {
  FtpAddress result;
  std::string_view rest = withoutScheme(address);
  const size_t at = rest.find('@');
  if (at != std::string_view::npos) {
    splitUserInfo(rest.substr(0, at), result, askPassword);
    rest.remove_prefix(at + 1);
  } else {
    result.user = kAnonymousUser;
    result.password = anonymousPassword;
  }
  splitHostAndPort(rest, result);
  result.directory = directoryOf(rest);
  const size_t lastSlash = rest.rfind('/');
  result.fileName = lastSlash == std::string_view::npos ? rest : rest.substr(lastSlash + 1);
  return result;
}

std::string FileNameFromAddress(std::string_view address) {
  // Any of the three separators counts, so "a/b\c:d.zip" gives "d.zip"; an address ending in one
  // gives an empty name.
  const size_t last = address.find_last_of("/\\:");
  return std::string(last == std::string_view::npos ? address : address.substr(last + 1));
}

TAddressKind ClassifyAddress(std::string_view address) {
  // Only the first four characters are lowered, so prefixes such as "HTTPS" and "Ftp." match.
  const std::string lower = codepage::asciiLower(address.substr(0, 4));
  if (lower.starts_with("http")) {
    return akHttp;
  }
  if (lower.starts_with("ftp")) {
    return akFtp;
  }
  return akUnknown;
}

} // namespace vakdune::app
