#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <vector>

using vakdune::IniFile;
using vakdune::IniLine;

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

// The lines every INI-style format shares, before its own rules: line ends with or without
// "\r", comments and empty lines passed over, a section from "[" to the first "]", a key
// and value at the first "=", and the blanks the format names trimmed (or none).
TEST(IniLines, SplitsLinesIntoSectionsEntriesAndTheRest) {
  struct Seen {
    IniLine::Kind kind;
    size_t number;
    std::string text;
    std::string name;
    std::string value;
    bool operator==(const Seen&) const = default;
  };
  const auto linesOf = [](std::string_view text, std::string_view blanks) {
    std::vector<Seen> seen;
    vakdune::forEachIniLine(text, blanks, [&seen](const IniLine& line) {
      seen.push_back({line.kind, line.number, std::string(line.text), std::string(line.name),
                      std::string(line.value)});
    });
    return seen;
  };
  using Kind = IniLine::Kind;
  const std::string_view text = "; comment\r\n"
                                " [ Zip ] tail\r\n"
                                "\n"
                                "  # also a comment\n"
                                " key = a = b \r\r\n"
                                "[open\n"
                                "no equals sign\n"
                                "\t=value\t";
  EXPECT_EQ(linesOf(text, vakdune::kIniBlanks),
            (std::vector<Seen>{{Kind::Section, 2, "[ Zip ] tail", " Zip ", ""},
                               {Kind::Entry, 5, "key = a = b", "key", "a = b"},
                               {Kind::Section, 6, "[open", "open", ""},
                               {Kind::NoEntry, 7, "no equals sign", "", ""},
                               {Kind::Entry, 8, "=value", "", "value"}}));
  // Without blanks only the line end goes: one "\r" before "\n" or the end of the text.
  EXPECT_EQ(linesOf("[S]\r\n k = v \r\r\n[ S]\r", ""),
            (std::vector<Seen>{{Kind::Section, 1, "[S]", "S", ""},
                               {Kind::Entry, 2, " k = v \r", " k ", " v \r"},
                               {Kind::Section, 3, "[ S]", " S", ""}}));
}

} // namespace
