#include "platform/IniFile.h"

#include <gtest/gtest.h>

using vakdune::IniFile;

namespace {

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
  const IniFile ini =
      IniFile::parse("[ZIP]\r\nFileName = dat-5000.zip \r\nfilepath=/pub/x/\r\n"
                     "[SuperDat-IA32]\r\nDATVersion=5000\r\nENGINEVERSION=4.4.0\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"zip", "filename", "dat-5000.zip"},     {"zip", "filepath", "/pub/x/"},
      {"superdat-ia32", "DATVersion", "5000"}, {"SuperDat-IA32", "EngineVersion", "4.4.0"},
      {"SuperDat-IA32", "filename", ""},       {"missing", "filename", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.readString(c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
}

TEST(IniFile, FirstSectionAndFirstKeyWin) {
  const IniFile ini = IniFile::parse("[a]\nk=1\nk=2\n[A]\nk=3\nj=4\n");
  EXPECT_EQ(ini.readString("a", "k"), "1");
  EXPECT_EQ(ini.readString("a", "j"), "");
}

TEST(IniFile, CutsLongValuesAt2047Bytes) {
  const std::string ascii(3000, 'x');
  EXPECT_EQ(IniFile::parse("[s]\nk=" + ascii + "\n").readString("s", "k").size(), 2047U);

  // 2,047 bytes would end inside a double-byte character: the half is not kept.
  std::string gbk;
  for (int i = 0; i < 1100; ++i) {
    gbk += "\xb2\xa1"; // 病
  }
  const std::string value = IniFile::parse("[s]\nk=" + gbk + "\n").readString("s", "k");
  EXPECT_EQ(value.size(), 1023U * 3U); // 1,023 whole characters, 3 UTF-8 bytes each
}

TEST(IniFile, DecodesCodePage936Values) {
  const IniFile ini = IniFile::parse("[s]\nname=\xb2\xa1\xb6\xbe\xbf\xe2\n");
  EXPECT_EQ(ini.readString("s", "name"), "病毒库");
}

TEST(IniFile, MissingFileGivesDefaults) {
  const IniFile ini = IniFile::load("/nonexistent/update.ini");
  EXPECT_EQ(ini.readString("zip", "filename", "fallback"), "fallback");
}

TEST(IniFile, IgnoresCommentsAndLinesOutsideSections) {
  const IniFile ini = IniFile::parse("k=outside\n; comment\n[s]\n;k=commented\nk = \"quoted\"\n");
  EXPECT_EQ(ini.readString("s", "k"), "quoted");
}

} // namespace
