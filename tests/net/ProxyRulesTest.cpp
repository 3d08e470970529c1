#include "net/ProxyRules.h"

#include "net/HttpRequest.h"
#include "net/NetErrors.h"
#include "net/ProxyPasswordFile.h"
#include "support/ErrorOf.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace vakdune::net;
using vakdune::test::TempFolder;

namespace {

EnvironmentLookup environmentOf(std::map<std::string, std::string, std::less<>> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

struct EnvironmentCase {
  const char* why;
  std::map<std::string, std::string, std::less<>> variables;
  const char* scheme;
  std::optional<std::string> proxy;
};

TEST(ProxyEnvironment, ReadsTheVariablesTheWayCurlDoes) {
  const EnvironmentCase cases[] = {
      {"nothing set", {}, "http", std::nullopt},
      {"the scheme's own", {{"http_proxy", "p:1"}}, "http", "p:1"},
      {"HTTP_PROXY is never read", {{"HTTP_PROXY", "p:1"}}, "http", std::nullopt},
      {"HTTPS_PROXY is", {{"HTTPS_PROXY", "p:2"}}, "https", "p:2"},
      {"FTP_PROXY is", {{"FTP_PROXY", "p:3"}}, "ftp", "p:3"},
      {"lower case first", {{"https_proxy", "low:1"}, {"HTTPS_PROXY", "up:1"}}, "https", "low:1"},
      {"another scheme's is not used", {{"https_proxy", "p:2"}}, "http", std::nullopt},
      {"all_proxy for any scheme", {{"all_proxy", "a:1"}}, "ftp", "a:1"},
      {"ALL_PROXY too", {{"ALL_PROXY", "a:2"}}, "https", "a:2"},
      {"the scheme's before all_proxy", {{"all_proxy", "a:1"}, {"ftp_proxy", "f:1"}}, "ftp", "f:1"},
      {"an empty one means none, all_proxy aside",
       {{"http_proxy", ""}, {"all_proxy", "a:1"}},
       "http",
       std::nullopt},
      {"an empty all_proxy means none", {{"all_proxy", ""}}, "http", std::nullopt},
      {"the scheme in any case", {{"https_proxy", "p:2"}}, "HTTPS", "p:2"},
  };
  for (const EnvironmentCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(environmentProxyFor(c.scheme, environmentOf(c.variables)), c.proxy);
  }
  EXPECT_EQ(environmentNoProxy(environmentOf({{"NO_PROXY", "a"}, {"no_proxy", "b"}})), "b");
  EXPECT_EQ(environmentNoProxy(environmentOf({{"NO_PROXY", "a"}})), "a");
  EXPECT_EQ(environmentNoProxy(environmentOf({})), std::nullopt);
}

struct NoProxyCase {
  const char* list;
  const char* host;
  bool exempt;
};

TEST(ProxyEnvironment, NoProxyMatchesNamesBelowAndAddressesInNetworks) {
  const NoProxyCase cases[] = {
      {"*", "anything.example", true},
      {"*,other", "anything.example", false}, // "*" counts only alone
      {"example.com", "example.com", true},
      {"example.com", "EXAMPLE.COM", true},
      {"example.com", "mirror.example.com", true},
      {".example.com", "example.com", true},
      {".example.com", "mirror.example.com", true},
      {"example.com", "badexample.com", false},
      {"example.com", "example.com.evil", false},
      {"example.com.", "mirror.example.com", true},
      {"example.com", "mirror.example.com.", true},
      {"a.test, example.com", "example.com", true},
      {"a.test example.com", "example.com", true},
      {"a.test,,", "b.test", false},
      {"", "example.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"10.0.0.0/8", "127.1.2.3", false},
      {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false},
      {"::1", "[::1]", true},
      {"[::1]", "[::1]", true},
      {"0:0::1", "[::1]", true},
      {"fd00::/8", "[fd12::5]", true},
      {"fd00::/8", "[fe80::1]", false},
      {"127.0.0.1", "localhost", false}, // names are not resolved
      {"localhost", "127.0.0.1", false},
      {"127.0.0.0/40", "127.0.0.1", false},
      {"127.0.0.0/x", "127.0.0.1", false},
  };
  for (const NoProxyCase& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(noProxyMatches(c.list, c.host), c.exempt);
  }
}

struct AddressCase {
  const char* text;
  const char* host;
  uint16_t port;
  const char* user;
  const char* password;
};

TEST(ProxyEnvironment, ReadsAProxyAddress) {
  const AddressCase cases[] = {
      {"proxy.lan:3128", "proxy.lan", 3128, "", ""},
      {"http://proxy.lan:3128", "proxy.lan", 3128, "", ""},
      {"http://proxy.lan:3128/", "proxy.lan", 3128, "", ""},
      {"HTTP://proxy.lan", "proxy.lan", 1080, "", ""},
      {"proxy.lan", "proxy.lan", 1080, "", ""},
      {"[::1]:3128", "[::1]", 3128, "", ""},
      {"http://us%40er:p%3Ass@proxy.lan:8080", "proxy.lan", 8080, "us@er", "p:ss"},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ProxyServer proxy = parseProxyAddress(c.text);
    EXPECT_EQ(proxy.host, c.host);
    EXPECT_EQ(proxy.port, c.port);
    EXPECT_EQ(proxy.user, c.user);
    EXPECT_EQ(proxy.password, c.password);
  }
  for (const char* wrong : {"socks5://proxy.lan:1080", "https://proxy.lan:443", "proxy.lan:0",
                            "proxy.lan:99999", "http://proxy.lan:3128/path", ":3128", ""}) {
    SCOPED_TRACE(wrong);
    EXPECT_THROW((void)parseProxyAddress(wrong), EProxyError);
  }
  EXPECT_NE(vakdune::test::errorOf([] {
              (void)parseProxyAddress("socks5://p:1");
            }).find("Only an http:// proxy is supported"),
            std::string::npos);
}

TEST(ProxyEnvironment, SettingsWinOverTheEnvironment) {
  const EnvironmentLookup environment =
      environmentOf({{"http_proxy", "http://envuser:envpw@env:1"}, {"no_proxy", "local.test"}});
  const Url url = splitUrl("http://local.test/x");
  const Url other = splitUrl("http://mirror.test/x");
  // The environment alone: its proxy, its credentials, its exemptions.
  EXPECT_FALSE(proxyFor(url, {}, environment));
  const std::optional<ProxyServer> fromEnvironment = proxyFor(other, {}, environment);
  ASSERT_TRUE(fromEnvironment);
  EXPECT_EQ(fromEnvironment->authority(), "env:1");
  EXPECT_EQ(fromEnvironment->user, "envuser");
  EXPECT_EQ(fromEnvironment->password, "envpw");
  // The settings' server for every scheme, their user without the environment's password.
  const ProxySettings settings{"set:2", std::nullopt, "admin"};
  const std::optional<ProxyServer> fromSettings =
      proxyFor(splitUrl("ftp://mirror.test/x"), settings, environment);
  ASSERT_TRUE(fromSettings);
  EXPECT_EQ(fromSettings->authority(), "set:2");
  EXPECT_EQ(fromSettings->user, "admin");
  EXPECT_EQ(fromSettings->password, "");
  // no_proxy applies to the settings' server until NoProxy replaces it.
  EXPECT_FALSE(proxyFor(url, settings, environment));
  EXPECT_TRUE(proxyFor(url, {"set:2", "", ""}, environment));
  EXPECT_FALSE(proxyFor(other, {"set:2", "*", ""}, environment));
  // A password in the settings' address is refused, never used.
  EXPECT_THROW((void)proxyFor(other, {"http://u:pw@set:2", std::nullopt, ""}, environment),
               EProxyError);
}

TEST(ProxyEnvironment, ARefusalNamesTheProxyAndItsStatus) {
  EXPECT_EQ(proxyRefusalText("HTTP/1.1 407 Proxy Authentication Required"),
            "Proxy refused the connection: 407 Proxy Authentication Required");
  EXPECT_EQ(proxyRefusalText("garbage"), "Proxy refused the connection: garbage");
}

TEST(ProxyRequest, NamesTheWholeAddressAndCarriesTheProxysLogin) {
  ProxyServer proxy{"proxy.lan", 3128, "admin", "pw"};
  THttpRequest request;
  request.CacheControl = "no-cache";
  const std::string head = buildRequestHead("GET", splitUrl("http://mirror.test:8080/d/update.ini"),
                                            request, "", &proxy);
  EXPECT_TRUE(head.starts_with("GET http://mirror.test:8080/d/update.ini HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nHost: mirror.test:8080\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nProxy-Authorization: Basic YWRtaW46cHc=\r\n"), std::string::npos);
  // Without a proxy: the path alone, no proxy login, no cache line unless asked for.
  const std::string direct =
      buildRequestHead("GET", splitUrl("http://mirror.test/x"), THttpRequest{}, "");
  EXPECT_TRUE(direct.starts_with("GET /x HTTP/1.1\r\n"));
  EXPECT_EQ(direct.find("Proxy-Authorization"), std::string::npos);
  EXPECT_EQ(direct.find("Cache-Control"), std::string::npos);
  // Without a user the proxy gets no login.
  proxy.user.clear();
  EXPECT_EQ(buildRequestHead("GET", splitUrl("http://m/x"), request, "", &proxy)
                .find("Proxy-Authorization"),
            std::string::npos);

  EXPECT_EQ(absoluteTarget(splitUrl("ftp://user:pw@ftp.test/pub/a.zip")),
            "ftp://user:pw@ftp.test/pub/a.zip");
  EXPECT_EQ(absoluteTarget(splitUrl("http://user:pw@web.test/a#top")), "http://web.test/a");

  const std::string connect =
      buildConnectHead(splitUrl("https://[::1]/x"), THttpRequest{}, {"p", 1, "u", "v"});
  EXPECT_TRUE(connect.starts_with("CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n")) << connect;
  EXPECT_NE(connect.find("\r\nProxy-Authorization: Basic dTp2\r\n"), std::string::npos);
  EXPECT_TRUE(connect.ends_with("\r\n\r\n"));
}

TEST(ProxyPasswordFile, OnlyAFileOfItsOwnerAloneIsRead) {
  const TempFolder folder("proxy-password");
  const std::string path = folder.write("password", "s3cret\r\nsecond line\n");
  namespace stdfs = std::filesystem;
  stdfs::permissions(path, stdfs::perms::owner_read | stdfs::perms::owner_write);
  EXPECT_EQ(readProxyPasswordFile(path), "s3cret");
  for (const stdfs::perms others : {stdfs::perms::group_read, stdfs::perms::others_read}) {
    stdfs::permissions(path, stdfs::perms::owner_read | others);
    const std::string error = vakdune::test::errorOf([&] { (void)readProxyPasswordFile(path); });
    EXPECT_NE(error.find("can be read by other users; it is not used"), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos);
  }
  EXPECT_THROW((void)readProxyPasswordFile(folder.file("missing")), EProxyError);
  EXPECT_THROW((void)readProxyPasswordFile(folder.path().string()), EProxyError);
}

} // namespace
