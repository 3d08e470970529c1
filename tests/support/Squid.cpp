/*
 * Starts a real squid for a test. The constructor writes an htpasswd file when a login is wanted,
 * then for each attempt picks a port, writes squid.conf for it and hands the folder to the proxy
 * user when running as root. It builds the cache folders once with `squid -z` when caching, and
 * starts squid in the foreground. It keeps the process only once squid accepts connections on that
 * port. Every path in the configuration points into the temporary folder, which the accessors read
 * back.
 */
#include "support/Squid.h"

#include "support/Ports.h"

#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace vakdune::test {

namespace {

constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kAuthHelper = "/usr/lib/squid/basic_ncsa_auth";
constexpr const char* kOpenssl = "/usr/bin/openssl";
// Squid refuses to run as root; this is the user Debian's package gives it.
constexpr const char* kUnprivilegedUser = "proxy";
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kToolLimit = std::chrono::seconds(30);

// The htpasswd line for the test's login, hashed by openssl (Apache's MD5, which
// basic_ncsa_auth reads).
std::string htpasswdLine(const TempFolder& folder) {
  // The hash goes to the tool's output, captured in htpasswd.out and read back below.
  ChildProcess hash(
      {{kOpenssl, "passwd", "-apr1", SquidProxy::kPassword}, {}, "", folder.file("htpasswd.out")});
  if (hash.wait(kToolLimit) != 0) {
    throw std::runtime_error("openssl passwd failed");
  }
  std::string hashed = folder.read("htpasswd.out");
  // Strips the trailing CR/LF so the line ends in exactly one newline; output made only of line
  // ends becomes empty.
  hashed.erase(hashed.find_last_not_of("\r\n") + 1);
  return std::string(SquidProxy::kUser) + ":" + hashed + "\n";
}

std::string configuration(const std::string& dir, uint16_t port,
                          const SquidProxy::Options& options) {
  // Each file squid writes (pid, logs, core dumps) is placed in `dir`, and netdb, pinger and the
  // shutdown grace time are turned off so squid neither writes nor waits elsewhere.
  std::string text = "http_port 127.0.0.1:" + std::to_string(port) +
                     "\n"
                     "pid_filename " +
                     dir +
                     "/squid.pid\n"
                     "cache_log " +
                     dir +
                     "/cache.log\n"
                     "access_log stdio:" +
                     dir +
                     "/access.log squid\n"
                     "cache_store_log none\n"
                     "coredump_dir " +
                     dir +
                     "\n"
                     "netdb_filename none\n"
                     "pinger_enable off\n"
                     "shutdown_lifetime 0 seconds\n"
                     "mime_table /usr/share/squid/mime.conf\n"
                     "cache_effective_user " +
                     kUnprivilegedUser + "\n";
  if (options.caching) {
    // The size limit goes before the cache_dir, which takes it when it is read.
    text += "maximum_object_size 64 MB\n"
            "cache_dir ufs " +
            dir +
            "/cache 64 4 4\n"
            "collapsed_forwarding on\n";
  } else {
    // With caching off every answer bypasses the cache, so each request reaches the origin server.
    text += "cache deny all\n";
  }
  if (options.basicAuthentication) {
    // The helper checks logins against the htpasswd file the constructor wrote into the same
    // folder; the deny rule comes before the allow below, because squid applies the first
    // http_access rule that matches.
    text += std::string("auth_param basic program ") + kAuthHelper + " " + dir +
            "/htpasswd\n"
            "auth_param basic realm vakdune-test\n"
            "acl login proxy_auth REQUIRED\n"
            "http_access deny !login\n";
  }
  // Only loopback clients get through; anything not allowed above is denied.
  text += "http_access allow localhost\n"
          "http_access deny all\n";
  return text;
}

// Started by root, squid switches to the unprivileged user, who must own its folder.
void handOverToSquidUser(const std::filesystem::path& folder) {
  // Not root: squid keeps the test's user, who already owns the folder.
  if (::geteuid() != 0) {
    return;
  }
  const passwd* user = ::getpwnam(kUnprivilegedUser);
  if (user == nullptr) {
    throw std::runtime_error(std::string("no user ") + kUnprivilegedUser + " for squid");
  }
  auto hand = [user](const std::filesystem::path& path) {
    if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
      throw std::runtime_error("cannot hand " + path.string() + " to squid");
    }
  };
  hand(folder);
  // Each file and subfolder gets the proxy user as owner too, including squid.conf and htpasswd.
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    hand(item.path());
  }
}

} // namespace

SquidProxy::SquidProxy(const Options& options) {
  const std::string dir = folder_.path().string();
  if (options.basicAuthentication) {
    folder_.write("htpasswd", htpasswdLine(folder_));
  }
  // A port taken by someone else between the probe and squid's bind is retried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A fresh port on each attempt, so squid.conf is rewritten with it.
    port_ = freeLoopbackPort();
    folder_.write("squid.conf", configuration(dir, port_, options));
    handOverToSquidUser(folder_.path());
    // The cache folders are created only on the first attempt; the cache_dir path does not change
    // between attempts. This runs after the hand-over so squid, running as the proxy user, can
    // create them under `dir`.
    if (options.caching && attempt == 0) {
      ChildProcess prepare(
          {{kSquid, "-N", "-z", "-f", dir + "/squid.conf"}, {}, dir, dir + "/squid-z.out"});
      if (prepare.wait(kStartLimit) != 0) {
        throw std::runtime_error("squid -z failed; see " + dir + "/squid-z.out");
      }
    }
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {kSquid, "-N", "-f", dir + "/squid.conf"}, {}, dir, dir + "/squid.out"});
    // On failure the process is dropped and the loop tries again on another port.
    if (waitUntilAccepting(port_, kStartLimit, process_.get())) {
      return;
    }
    process_.reset();
  }
  // Reached after three attempts that all failed to accept connections.
  throw std::runtime_error("squid did not start; see " + dir + "/cache.log");
}

std::string SquidProxy::authority() const {
  return loopbackAuthority("127.0.0.1", port_);
}

std::string SquidProxy::accessLog() const {
  return folder_.read("access.log");
}

} // namespace vakdune::test
