/*
 * Checks the conversions between UTF-8, UTF-16 and code page 936, and the case helpers. Each table
 * row must convert both ways and land on the other column, and characters code page 936 cannot
 * hold become one question mark each.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

using namespace vakdune::codepage;

namespace {

struct RoundTrip {
  const char* utf8;
  const char* cp936;
};

TEST(CodePage, RoundTripsTheChineseCodePage) {
  const RoundTrip cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"病毒库版本：", "\xb2\xa1\xb6\xbe\xbf\xe2\xb0\xe6\xb1\xbe\xa3\xba"},
      {"断点续传日志.log", "\xb6\xcf\xb5\xe3\xd0\xf8\xb4\xab\xc8\xd5\xd6\xbe.log"},
  };
  // The empty string and plain ASCII pass unchanged both ways. The other rows are double-byte
  // text, so they pass only if each character maps to the same two bytes in both directions.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToCp936(c.utf8), c.cp936) << c.utf8;
    EXPECT_EQ(cp936ToUtf8(c.cp936), c.utf8) << c.utf8;
  }
}

TEST(CodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(utf8ToCp936("a\xF0\x9F\x98\x80"
                        "b"),
            "a?b");                        // an emoji
  EXPECT_EQ(utf8ToCp936("\xD7\x90"), "?"); // Hebrew alef
}

TEST(CodePage, InvalidBytesAreNotDropped) {
  // A lone lead byte at the end must still leave a visible trace.
  const std::string decoded = cp936ToUtf8("ab\x81");
  EXPECT_EQ(decoded.substr(0, 2), "ab");
  EXPECT_GT(decoded.size(), 2U);
}

TEST(CodePage, LowerCasingAndCaseInsensitiveCharacters) {
  EXPECT_EQ(toLower(u"A.TXT"), u"a.txt");
  EXPECT_EQ(toLower(u"ÄÖ"), u"äö");
  EXPECT_TRUE(equalNoCase(u'A', u'a'));
  EXPECT_TRUE(equalNoCase(u'Ä', u'ä'));
  EXPECT_FALSE(equalNoCase(u'a', u'b'));
  // asciiLower lowers only A to Z, so the UTF-8 bytes of Ä stay as they are, while toLower on
  // UTF-16 text lowers Ä too.
  EXPECT_EQ(asciiLower("FTP://Host/ÄB"), "ftp://host/Äb");
}

TEST(CodePage, Utf16RoundTrip) {
  const std::string text = "更新杀毒软件病毒库sub\\x.dat";
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
}

} // namespace
