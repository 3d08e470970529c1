#include "app/state/InstalledVersions.h"

#include "app/state/JobFolder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vakdune::app;

namespace {

// What an installation records, the next run reads back from the engine folder's job
// folder; a later record replaces the earlier one.
TEST(InstalledVersions, ReadsBackWhatWasRecorded) {
  const vakdune::test::TempFolder folder("installed-state");
  const std::string engine = folder.file("Engine");
  EXPECT_EQ(readInstalledVersions(engine), std::nullopt);
  const JobFolder job = JobFolder::open(engine);
  EXPECT_EQ(readInstalledVersions(engine), std::nullopt);

  recordInstalledVersions(job, {"5000", "4400"});
  EXPECT_EQ(readInstalledVersions(engine), (InstalledVersions{"5000", "4400"}));
  EXPECT_EQ(folder.read("Engine/.vakdune/installed.ini"),
            "[Installed]\nDATVersion=5000\nEngineVersion=4400\n");
  recordInstalledVersions(job, {"5001 测试", ""});
  EXPECT_EQ(readInstalledVersions(engine), (InstalledVersions{"5001 测试", ""}));
  // The descriptor the versions came from, by its SHA-256.
  const std::string digest(64, 'c');
  recordInstalledVersions(job, {"5002", "4400", digest});
  EXPECT_EQ(readInstalledVersions(engine), (InstalledVersions{"5002", "4400", digest}));
  EXPECT_NE(folder.read("Engine/.vakdune/installed.ini").find("DescriptorSHA256=" + digest + "\n"),
            std::string::npos);
}

// The record an earlier build kept per user is taken over once: moved into the job folder
// while that holds none. Later, or when it is damaged, it is left where it is.
TEST(InstalledVersions, TakesOverTheRecordOfAnEarlierBuildOnce) {
  const vakdune::test::TempFolder folder("installed-earlier");
  const std::string engine = folder.file("Engine");
  std::filesystem::create_directories(folder.path() / "state/Vakdune");
  const std::string earlier =
      folder.write("state/Vakdune/installed.ini", installedStateText({"5000", "4400"}));
  const JobFolder job = JobFolder::open(engine);

  EXPECT_TRUE(takeOverEarlierRecord(job, earlier));
  EXPECT_EQ(readInstalledVersions(engine), (InstalledVersions{"5000", "4400"}));
  EXPECT_FALSE(std::filesystem::exists(earlier));

  folder.write("state/Vakdune/installed.ini", installedStateText({"6000", "4400"}));
  EXPECT_FALSE(takeOverEarlierRecord(job, earlier));
  EXPECT_EQ(readInstalledVersions(engine), (InstalledVersions{"5000", "4400"}));

  std::filesystem::remove(folder.file("Engine/.vakdune/installed.ini"));
  folder.write("state/Vakdune/installed.ini", "[Installed]\nDATVersion=60");
  EXPECT_FALSE(takeOverEarlierRecord(job, earlier));
  EXPECT_EQ(readInstalledVersions(engine), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(earlier));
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
