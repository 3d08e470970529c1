#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vakdune::app {

// The connection parameters an FTP address gives, and the remote file's name.
struct FtpAddress {
  std::string user;
  std::string password;
  std::string host;
  std::string port;      // decimal text; the connection converts it and fails on garbage
  std::string directory; // begins with "/", ends without "/" unless it is "/" alone
  std::string fileName;  // the text after the last "/"
};

// Asked for the password of an address that names a user without one; "" on Cancel.
using PasswordPrompt = std::function<std::string()>;

inline constexpr std::string_view kFtpScheme = "ftp://";
inline constexpr std::string_view kAnonymousUser = "anonymous";
inline constexpr std::string_view kDefaultFtpPort = "21";

// Splits "[ftp://][user[:password]@]host[:port]/dir/.../name"; the host may be an IPv6
// literal in brackets ("[::1]"), which it keeps. Never fails: a malformed
// address gives parameters (an empty host, a port that is no number) that the connection
// refuses. An address without "@" logs in anonymously with `anonymousPassword`.
[[nodiscard]] FtpAddress SplitFtpAddress(std::string_view address,
                                         std::string_view anonymousPassword,
                                         const PasswordPrompt& askPassword);

// The text after the last "/", "\" or ":" — never a folder or drive part, so a download
// can only write into the working folder.
[[nodiscard]] std::string FileNameFromAddress(std::string_view address);

enum TAddressKind { akUnknown, akHttp, akFtp };

// "http…" (https included) and "ftp…" by their first letters, in any letter case.
[[nodiscard]] TAddressKind ClassifyAddress(std::string_view address);

} // namespace vakdune::app
