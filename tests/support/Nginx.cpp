/*
 * Runs nginx as a child process for tests, writing a configuration that keeps its pid file, logs
 * and temporary paths inside the server's temporary folder and serves the folder's www subfolder.
 * configuration assembles that text, adds listen-side TLS directives from tlsDirectives when a Tls
 * is given, and appends the caller's directives last in the server block. The constructor picks a
 * port, writes the configuration, starts nginx and waits until the port accepts, retrying on a new
 * port. put and path address files under www, and accessLog reads the request log written in the
 * custom "requests" format.
 */
#include "support/Nginx.h"

#include "support/Ports.h"
#include "support/TestCertificates.h"

#include <filesystem>
#include <stdexcept>

namespace vakdune::test {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr auto kStartLimit = std::chrono::seconds(20);

// Without TLS nothing is added; the cipher line appears only when ciphers are given, leaving nginx
// its own default otherwise.
std::string tlsDirectives(const std::optional<NginxServer::Tls>& tls) {
  if (!tls) {
    return {};
  }
  std::string directives = "    ssl_certificate " + tls->certificateFile + ";\n" +
                           "    ssl_certificate_key " + tls->keyFile + ";\n" +
                           "    ssl_protocols " + tls->protocols + ";\n";
  if (!tls->ciphers.empty()) {
    directives += "    ssl_ciphers " + tls->ciphers + ";\n";
  }
  return directives;
}

std::string configuration(const std::string& dir, const std::string& listen,
                          const std::optional<NginxServer::Tls>& tls,
                          const std::string& serverDirectives) {
  // "daemon off" and "master_process off" keep nginx as the one foreground process ChildProcess
  // started, so stopping that process stops the server; every path nginx writes is placed under
  // `dir`.
  return "daemon off;\n"
         "master_process off;\n"
         "worker_processes 1;\n"
         "pid " +
         dir +
         "/nginx.pid;\n"
         "error_log " +
         dir +
         "/error.log;\n"
         "events { worker_connections 64; }\n"
         "http {\n"
         "  log_format requests '$connection $connection_requests $request_method $status "
         "$http_range';\n"
         "  access_log " +
         dir +
         "/access.log requests;\n"
         "  client_body_temp_path " +
         dir +
         "/client_body;\n"
         "  proxy_temp_path " +
         dir +
         "/proxy;\n"
         "  fastcgi_temp_path " +
         dir +
         "/fastcgi;\n"
         "  uwsgi_temp_path " +
         dir +
         "/uwsgi;\n"
         "  scgi_temp_path " +
         dir +
         "/scgi;\n"
         "  default_type application/octet-stream;\n"
         "  sendfile on;\n"
         "  server {\n"
         "    listen " +
         listen + (tls ? " ssl" : "") + ";\n" + tlsDirectives(tls) + "    root " + dir +
         "/www;\n"
         // "?slow=1" sends the file at 256 KiB/s, for tests that stop a download midway.
         "    if ($arg_slow) { set $limit_rate 256k; }\n"
         // Server-side includes drop the length: such answers come in chunks.
         "    location /chunked/ { ssi on; ssi_types *; }\n" +
         serverDirectives +
         "  }\n"
         "}\n";
}

} // namespace

// Only the certificate and key are set; protocols keep their default and ciphers stay empty.
NginxServer::Tls NginxServer::Tls::issuedByTheTestCa() {
  const TestCertificates& certificates = TestCertificates::instance();
  Tls tls;
  tls.certificateFile = certificates.certificateFile(TestCertificates::Kind::Good);
  tls.keyFile = certificates.keyFile(TestCertificates::Kind::Good);
  return tls;
}

NginxServer::NginxServer(std::string loopback, const std::optional<Tls>& tls,
                         const std::string& serverDirectives)
    : loopback_(std::move(loopback)), secure_(tls.has_value()) {
  const std::string dir = folder_.path().string();
  // The document root must exist before nginx starts, since the configuration's root points there.
  std::filesystem::create_directories(folder_.path() / "www");
  // A port taken by someone else between the probe and nginx's bind is retried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt probes a new port and rewrites nginx.conf, because the listen line names the
    // port.
    port_ = freeLoopbackPort(loopback_);
    folder_.write("nginx.conf", configuration(dir, authority(), tls, serverDirectives));
    // -p sets the prefix, -c the configuration and -e the error log; the working folder is `dir`
    // and nginx's own output goes to nginx.out.
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {kNginx, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"},
        {},
        dir,
        dir + "/nginx.out"});
    if (waitUntilAccepting(port_, kStartLimit, process_.get(), loopback_)) {
      return;
    }
    // Destroying the failed process stops that nginx before the next attempt rewrites its
    // configuration.
    process_.reset();
  }
  throw std::runtime_error("nginx did not start; see " + dir + "/error.log");
}

std::string NginxServer::authority() const {
  return loopbackAuthority(loopback_, port_);
}

std::string NginxServer::url(const std::string& path) const {
  return (secure_ ? "https://" : "http://") + authority() + path;
}

void NginxServer::put(const std::string& name, const std::string& bytes) const {
  // A name with folders, such as "chunked/x.bin", first creates www/chunked.
  std::filesystem::create_directories((folder_.path() / "www" / name).parent_path());
  folder_.write("www/" + name, bytes);
}

std::string NginxServer::path(const std::string& name) const {
  return folder_.file("www/" + name);
}

std::string NginxServer::accessLog() const {
  return folder_.read("access.log");
}

} // namespace vakdune::test
