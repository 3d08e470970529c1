#include "app/state/InstalledVersions.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace vakdune::app;

namespace {

// What an installation records, the next run reads back: the folder is made when missing
// and a later record replaces the earlier one.
TEST(InstalledVersions, ReadsBackWhatWasRecorded) {
  const vakdune::test::TempFolder folder("installed-state");
  const std::string path = folder.file("state/Vakdune/installed.ini");
  EXPECT_EQ(readInstalledVersions(path), std::nullopt);

  recordInstalledVersions(path, {"5000", "4400"});
  EXPECT_EQ(readInstalledVersions(path), (InstalledVersions{"5000", "4400"}));
  recordInstalledVersions(path, {"5001 测试", ""});
  EXPECT_EQ(readInstalledVersions(path), (InstalledVersions{"5001 测试", ""}));
  // The descriptor the versions came from, by its SHA-256.
  const std::string digest(64, 'c');
  recordInstalledVersions(path, {"5002", "4400", digest});
  EXPECT_EQ(readInstalledVersions(path), (InstalledVersions{"5002", "4400", digest}));
  EXPECT_NE(folder.read("state/Vakdune/installed.ini").find("DescriptorSHA256=" + digest + "\n"),
            std::string::npos);
}

// The versions count only when both are recorded in their section; anything else is an
// installation nobody recorded.
TEST(InstalledVersions, ReadsOnlyAWholeRecord) {
  const struct {
    const char* text;
    std::optional<InstalledVersions> expected;
  } cases[] = {
      {"[Installed]\nDATVersion=5000\nEngineVersion=4400\n", InstalledVersions{"5000", "4400"}},
      {"[Installed]\r\nDATVersion=5000\r\nEngineVersion=4400", InstalledVersions{"5000", "4400"}},
      {"[Installed]\nDATVersion=5000\nDATVersion=6000\nEngineVersion=4400\n",
       InstalledVersions{"5000", "4400"}},
      {"", std::nullopt},
      {"[Installed]\nDATVersion=5000\n", std::nullopt},
      {"[Installed]\nEngineVersion=4400\n", std::nullopt},
      {"DATVersion=5000\nEngineVersion=4400\n", std::nullopt},
      {"[Other]\nDATVersion=5000\nEngineVersion=4400\n", std::nullopt},
      {"[Installed]\nDATVersion=5000\n[Other]\nEngineVersion=4400\n", std::nullopt},
      {"[Installed]\nDATVersion 5000\nEngineVersion=4400\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInstalledVersions(c.text), c.expected);
  }
}

} // namespace
