/*
 * Tests an HTTPS client against a local nginx and a scripted TLS server: kept connections, ranged
 * and chunked downloads, host name checks, refused handshakes, redirects and how a stream may end.
 * Each test gives a THttpClient an OpenSslSecurity, usually one that trusts the test CA from
 * TestCertificates. It then downloads into a FileStream and checks the file, the client's
 * Connected state and the server's access log. nginx may write its log after the client returns,
 * so log lines are read through accessLines, which polls. The first field of a log line is
 * compared as the connection number.
 */
#include "net/HttpClient.h"
#include "net/HttpErrors.h"
#include "net/NetErrors.h"
#include "net/tls/OpenSslSecurity.h"
#include "platform/FileStream.h"
#include "support/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/Nginx.h"
#include "support/Ports.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"
#include "support/TextLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vakdune;
using namespace vakdune::net;
using namespace vakdune::test;
using Kind = TestCertificates::Kind;

namespace {

// One shared TestCertificates instance supplies every server certificate and key and the CA file
// the client trusts.
const TestCertificates& certificates() {
  return TestCertificates::instance();
}

// Only the certificate and key are set; protocols and ciphers keep their defaults unless a test
// changes them.
NginxServer::Tls serverTls(Kind kind) {
  NginxServer::Tls tls;
  tls.certificateFile = certificates().certificateFile(kind);
  tls.keyFile = certificates().keyFile(kind);
  return tls;
}

// Each call makes a new security object trusting the test CA, so certificates of Kind::Good
// verify.
std::shared_ptr<TransportSecurity> trustingTestCa() {
  return std::make_shared<tls::OpenSslSecurity>(certificates().caFile());
}

// Creates the download target read-write and unshared.
FileStream createFile(const std::string& path) {
  return {path, FileStream::Mode::Create, FileAccess::ReadWrite, FileShare::None};
}

// The access log once nginx has written `expected` lines (it may trail the client).
std::vector<std::string> accessLines(const NginxServer& server, size_t expected) {
  std::vector<std::string> found;
  // Tries up to 100 times, 20 ms apart (about two seconds), and returns what it has even if it is
  // short, so callers assert the count themselves.
  for (int attempt = 0; attempt < 100; ++attempt) {
    found = textLines(server.accessLog());
    if (found.size() >= expected) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return found;
}

// The nginx connection number of an access log line.
std::string connectionOf(const std::string& line) {
  // Takes the text before the first space; a line with no space is returned whole, because npos as
  // the count takes the rest.
  return line.substr(0, line.find(' '));
}

// Each test gets its own nginx with a Good certificate, a temporary folder, and a client that
// records every status text.
class HttpsNginxTest : public ::testing::Test {
protected:
  HttpsNginxTest() {
    client_.Security = trustingTestCa();
    // Tests search these texts, for example for "Chunk Started".
    client_.OnStatus = [this](NetComponent&, TNetStatus, const std::string& text) {
      statuses_.push_back(text);
    };
  }

  NginxServer server_{serverTls(Kind::Good)};
  TempFolder local_{"https-local"};
  THttpClient client_;
  std::vector<std::string> statuses_;
};

TEST_F(HttpsNginxTest, WholeHeadAndResumedDownloadShareOneKeptConnection) {
  const std::string content = patternBytes(300000);
  server_.put("f.bin", content);
  {
    FileStream target = createFile(local_.file("whole.bin"));
    // The stream sits in its own scope so it is closed before the file is read back.
    client_.Get(server_.url("/f.bin"), target);
  }
  EXPECT_EQ(local_.read("whole.bin"), content);
  // The connection stays open after the whole body, so the HEAD and the ranged GET can reuse it.
  EXPECT_TRUE(client_.Connected());

  client_.Head(server_.url("/f.bin"));
  EXPECT_EQ(client_.Response.ContentLength, 300000);

  local_.write("part.bin", content.substr(0, 100000));
  {
    FileStream target(local_.file("part.bin"), FileStream::Mode::OpenExisting,
                      FileAccess::ReadWrite, FileShare::None);
    // Resumes one byte before the end of the 100000-byte part and asks for 99999-300000. The byte
    // sent again matches what is already there, so the file must still equal content.
    target.seek(100000 - 1);
    client_.Request.ContentRangeStart = 100000 - 1;
    client_.Request.ContentRangeEnd = 300000;
    client_.Get(server_.url("/f.bin"), target);
  }
  EXPECT_EQ(client_.Response.ResponseCode, 206);
  EXPECT_EQ(local_.read("part.bin"), content);

  // Three requests were made: GET, HEAD and the ranged GET. Both later ones must show the first
  // one's connection number.
  const std::vector<std::string> log = accessLines(server_, 3);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(connectionOf(log[1]), connectionOf(log[0]));
  EXPECT_EQ(connectionOf(log[2]), connectionOf(log[0]));
  EXPECT_NE(log[2].find(" GET 206 bytes=99999-300000"), std::string::npos) << log[2];
}

TEST_F(HttpsNginxTest, ChunkedBody) {
  const std::string content = patternBytes(100000);
  server_.put("chunked/c.txt", content);
  {
    FileStream target = createFile(local_.file("c.txt"));
    client_.Get(server_.url("/chunked/c.txt"), target);
  }
  EXPECT_TRUE(client_.Response.isChunked());
  EXPECT_EQ(local_.read("c.txt"), content);
  EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), "Chunk Started"), statuses_.end());
}

TEST_F(HttpsNginxTest, TheHostIsCheckedAsANameAndAsAnAddress) {
  server_.put("f.bin", "abc");
  const std::string port = std::to_string(server_.port());
  // The same certificate must verify for a name and for an IP literal. Each host gets a new
  // client, so no kept connection carries over.
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    THttpClient client;
    client.Security = trustingTestCa();
    FileStream target = createFile(local_.file("f.bin"));
    client.Get(std::string("https://").append(host).append(":").append(port).append("/f.bin"),
               target);
    EXPECT_EQ(target.size(), 3u) << host;
  }
}

// Each case starts its own nginx. The handshake must fail with the expected ETlsError text, write
// nothing, leave the client disconnected and send no request.
TEST(HttpsTest, RefusedServersGiveTheCauseAndWriteNothing) {
  struct Case {
    const char* what;
    NginxServer::Tls tls;
    bool trustTestCa;
    const char* expected;
    const char* host = nullptr; // the server's address unless given
  };
  NginxServer::Tls tls10Only = serverTls(Kind::Good);
  // The server offers only TLS 1.0, and security level 0 lets it use old ciphers; the client must
  // refuse the protocol version.
  tls10Only.protocols = "TLSv1";
  tls10Only.ciphers = "DEFAULT:@SECLEVEL=0";
  const Case cases[] = {
      {"expired", serverTls(Kind::Expired), true, "TLS handshake failed: certificate has expired"},
      {"wrong host", serverTls(Kind::WrongHost), true, "TLS handshake failed: host name mismatch"},
      {"the host only as the common name, without a subjectAltName",
       serverTls(Kind::CommonNameOnly), true, "TLS handshake failed: host name mismatch",
       "localhost"},
      {"self-signed", serverTls(Kind::SelfSigned), true,
       "TLS handshake failed: self-signed certificate"},
      {"untrusted CA", serverTls(Kind::UntrustedCa), true,
       "TLS handshake failed: certificate issuer is not trusted"},
      {"test CA without TlsCaFile", serverTls(Kind::Good), false,
       "TLS handshake failed: certificate issuer is not trusted"},
      {"TLS 1.0 only", tls10Only, true, "TLS handshake failed: protocol version not supported"},
  };
  TempFolder local("https-refused");
  for (const Case& c : cases) {
    NginxServer server(c.tls);
    server.put("f.bin", "content");
    THttpClient client;
    // Without a CA file, the case expects the test CA's issuer to be refused as untrusted.
    client.Security = c.trustTestCa ? trustingTestCa() : std::make_shared<tls::OpenSslSecurity>();
    FileStream target = createFile(local.file("f.bin"));
    // A given host keeps the server's port but puts that name in the URL.
    const std::string address = c.host == nullptr ? server.url("/f.bin")
                                                  : "https://" + std::string(c.host) + ":" +
                                                        std::to_string(server.port()) + "/f.bin";
    EXPECT_EQ(errorOf<ETlsError>([&] { client.Get(address, target); }), c.expected) << c.what;
    EXPECT_EQ(target.size(), 0u) << c.what;
    EXPECT_FALSE(client.Connected()) << c.what;
    EXPECT_TRUE(textLines(server.accessLog()).empty()) << c.what << ": no request went out";
  }
}

TEST(HttpsTest, ARedirectToPlainHttpIsNotFollowed) {
  NginxServer plain;
  plain.put("f.bin", "plain");
  NginxServer server(serverTls(Kind::Good),
                     "    location = /moved { return 302 " + plain.url("/f.bin") + "; }\n");
  THttpClient client;
  client.Security = trustingTestCa();
  TempFolder local("https-redirect");
  FileStream target = createFile(local.file("f.bin"));
  // Get must throw EHttpProtocolException with code 302 instead of following the redirect to plain
  // HTTP.
  try {
    client.Get(server.url("/moved"), target);
    FAIL() << "the redirect was taken for the file";
  } catch (const EHttpProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 302);
  }
  EXPECT_EQ(target.size(), 0u);
  // An empty log on the plain server shows no request reached it.
  EXPECT_TRUE(textLines(plain.accessLog()).empty());
}

TEST(HttpsTest, ACaFileThatCannotBeReadFailsTheConnectionAndNamesTheFile) {
  NginxServer server(serverTls(Kind::Good));
  server.put("f.bin", "content");
  THttpClient client;
  // The CA path does not exist; the Head must fail with a message that names it.
  client.Security = std::make_shared<tls::OpenSslSecurity>("/nonexistent/ca.pem");
  EXPECT_EQ(errorOf<ETlsError>([&] { client.Head(server.url("/f.bin")); }),
            "Cannot read the TLS CA file /nonexistent/ca.pem");
}

// A TLS server whose answers end with close_notify or are cut off without it.
class CuttingServer {
public:
  // Runs tls_cut_server.py with a port file and the Good certificate and key, and sends its output
  // to server.out.
  CuttingServer() {
    const std::string portFile = folder_.file("port");
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {kPython, testServerPath("tls_cut_server.py"), portFile,
         certificates().certificateFile(Kind::Good), certificates().keyFile(Kind::Good)},
        {},
        {},
        folder_.file("server.out")});
    // Waits up to 20 seconds for the port; throwing on failure stops the test before any request
    // is made.
    const std::optional<uint16_t> port =
        waitForPortFile(portFile, std::chrono::seconds(20), process_.get());
    if (!port) {
      throw std::runtime_error("tls_cut_server.py did not start");
    }
    port_ = *port;
  }

  [[nodiscard]] std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

private:
  TempFolder folder_{"tls-cut"};
  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
};

// Each path ends its answer with or without close_notify. Only the cut ones must raise an error,
// and all four must still write the 400 bytes that arrived.
TEST(HttpsTest, OnlyCloseNotifyEndsAStreamInOrder) {
  struct Case {
    const char* path;
    const char* expectedError; // empty: the body ends quietly with what arrived
  };
  const Case cases[] = {
      {"/length-cut", "TLS connection closed without close_notify"},
      {"/length-notify", ""}, // short of its length: the download's length check sees it
      {"/close-cut", "TLS connection closed without close_notify"},
      {"/close-notify", ""},
  };
  CuttingServer server;
  TempFolder local("tls-cut-local");
  for (const Case& c : cases) {
    THttpClient client;
    client.Security = trustingTestCa();
    FileStream target = createFile(local.file("f.bin"));
    // An empty expected text stands for Get returning without an ENetError.
    EXPECT_EQ(errorOf<ENetError>([&] { client.Get(server.url(c.path), target); }), c.expectedError)
        << c.path;
    EXPECT_EQ(target.size(), 400u) << c.path;
  }
}

} // namespace
