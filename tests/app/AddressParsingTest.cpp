#include "app/download/AddressParsing.h"

#include <gtest/gtest.h>

using namespace vakdune::app;

namespace {

constexpr const char* kAnon = "guest@example.org";
constexpr const char* kDialog = "<typed>";

struct SplitCase {
  const char* address;
  const char* user;
  const char* password;
  const char* host;
  const char* port;
  const char* directory;
  bool asksPassword;
};

TEST(SplitFtpAddress, SplitsEveryShapeOfAddress) {
  const SplitCase cases[] = {
      {"ftp://files.example.com/pub/antivirus/datfiles/4.x/update.ini", "anonymous", kAnon,
       "files.example.com", "21", "/pub/antivirus/datfiles/4.x", false},
      {"ftp://bob@host/a/b/pack.zip", "bob", kDialog, "host", "21", "/a/b", true},
      {"ftp://bob:s3cret@host:2121/dir/x.exe", "bob", "s3cret", "host", "2121", "/dir", false},
      {"ftp://host/x.zip", "anonymous", kAnon, "host", "21", "/", false},
      {"ftp://host", "anonymous", kAnon, "", "21", "/", false},
      // The scheme in any letter case is removed; without one the address stands whole.
      {"FTP://Host/d/f", "anonymous", kAnon, "Host", "21", "/d", false},
      {"host/d/f", "anonymous", kAnon, "host", "21", "/d", false},
      // The first "@" ends the user information, even inside a password or a path.
      {"ftp://u:p@ss@host/f", "u", "p", "ss@host", "21", "/", false},
      {"ftp://host/dir/a@b.zip", "host/dir/a", kDialog, "", "21", "/", true},
      // A ":" only in the path gives an empty port, which the connection refuses.
      {"ftp://host/dir:x/f", "anonymous", kAnon, "host", "", "/dir:x", false},
      {"ftp://host:abc/f", "anonymous", kAnon, "host", "abc", "/", false},
      {"ftp://host:21", "anonymous", kAnon, "", "", "/", false},
      {"ftp://127.0.0.1:2121/a/b/c/", "anonymous", kAnon, "127.0.0.1", "2121", "/a/b/c", false},
      {"ftp://u:@host/f", "u", "", "host", "21", "/", false},
      {"ftp://@host/f", "", kDialog, "host", "21", "/", true},
      {"ftp://主机/目录/文件.zip", "anonymous", kAnon, "主机", "21", "/目录", false},
      {"", "anonymous", kAnon, "", "21", "/", false},
      {"ftp://", "anonymous", kAnon, "", "21", "/", false},
      {"///", "anonymous", kAnon, "", "21", "//", false},
      {"::::", "anonymous", kAnon, "", "", "/", false},
      // IPv6 literals keep their brackets; only a colon after "]" starts the port.
      {"ftp://[::1]:2121/pub/x.zip", "anonymous", kAnon, "[::1]", "2121", "/pub", false},
      {"ftp://[::1]/x.zip", "anonymous", kAnon, "[::1]", "21", "/", false},
      {"ftp://u:p@[2001:db8::7]:21/d/f", "u", "p", "[2001:db8::7]", "21", "/d", false},
      {"ftp://[::1]:/f", "anonymous", kAnon, "[::1]", "", "/", false},
      {"ftp://[::1/f", "anonymous", kAnon, "[", ":1", "/", false},
  };
  for (const SplitCase& c : cases) {
    int prompts = 0;
    const FtpAddress split = SplitFtpAddress(c.address, kAnon, [&] {
      ++prompts;
      return std::string(kDialog);
    });
    SCOPED_TRACE(c.address);
    EXPECT_EQ(split.user, c.user);
    EXPECT_EQ(split.password, c.password);
    EXPECT_EQ(split.host, c.host);
    EXPECT_EQ(split.port, c.port);
    EXPECT_EQ(split.directory, c.directory);
    EXPECT_EQ(prompts, c.asksPassword ? 1 : 0);
  }
}

TEST(SplitFtpAddress, CancelledPasswordDialogGivesAnEmptyPassword) {
  const FtpAddress split = SplitFtpAddress("ftp://bob@host/f", kAnon, [] { return std::string(); });
  EXPECT_EQ(split.user, "bob");
  EXPECT_EQ(split.password, "");
}

TEST(FileNameFromAddress, TakesTheLastElementOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://host/pub/x/dat-5000.zip", "dat-5000.zip"},
      {"ftp://host", "host"},
      {"ftp://host/dir/", ""},
      {"plain.zip", "plain.zip"},
      {"ftp://host/dir/..\\..\\evil.exe", "evil.exe"},
      {"ftp://host/C:evil.exe", "evil.exe"},
      {"http://host:8080/a/b.exe?x=1", "b.exe?x=1"},
      {"ftp://host/目录/病毒库.zip", "病毒库.zip"},
      {"", ""},
  };
  for (const auto& [address, name] : cases) {
    EXPECT_EQ(FileNameFromAddress(address), name) << address;
  }
}

TEST(ClassifyAddress, LooksAtTheFirstLettersOnly) {
  const std::pair<const char*, TAddressKind> cases[] = {
      {"ftp://host/f", akFtp},   {"FTP://host/f", akFtp},      {"ftphost/f", akFtp},
      {"http://host/f", akHttp}, {"HTTPS://host/f", akHttp},   {"httpx", akHttp},
      {"htt", akUnknown},        {" ftp://host/f", akUnknown}, {"file:///etc/passwd", akUnknown},
      {"", akUnknown},           {"gopher://x", akUnknown},    {"\xff\xfe", akUnknown},
  };
  for (const auto& [address, kind] : cases) {
    EXPECT_EQ(ClassifyAddress(address), kind) << address;
  }
}

} // namespace
