#include "ToolRun.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vakdune::test;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The conventions every front end keeps: help on standard output with status 0, the
// version line, and the usage on standard error with status 2 for a wrong line.
TEST(ToolCommandLines, HelpVersionAndWrongLines) {
  TempFolder folder("tool-lines");
  const struct {
    const char* tool;
    std::vector<std::string> arguments;
    int exitCode;
    const char* out; // part of standard output ("" for an empty one)
    const char* err; // part of standard error ("" for an empty one)
  } cases[] = {
      {"vakdune-update", {"--help"}, 0, "usage: vakdune-update", ""},
      {"vakdune-fetch", {"--help"}, 0, "usage: vakdune-fetch", ""},
      {"vakdune-extract", {"--help"}, 0, "usage: vakdune-extract", ""},
      {"vakdune-update", {"--version"}, 0, "vakdune-update 1.2.0.0\n", ""},
      {"vakdune-fetch", {"--version"}, 0, "vakdune-fetch 1.2.0.0\n", ""},
      {"vakdune-extract", {"--version"}, 0, "vakdune-extract 1.2.0.0\n", ""},
      {"vakdune-update", {"--frobnicate"}, 2, "", "unknown option --frobnicate"},
      {"vakdune-fetch", {"--frobnicate", "ftp://h/x"}, 2, "", "unknown option"},
      {"vakdune-extract", {"--frobnicate", "a.zip"}, 2, "", "unknown option"},
      {"vakdune-update", {"surplus"}, 2, "", "too many arguments"},
      {"vakdune-update", {"--config"}, 2, "", "--config needs a value"},
      {"vakdune-update", {"--check", "--force"}, 2, "", "exclude each other"},
      {"vakdune-update", {"--max-time", "0"}, 2, "", "invalid value for --max-time: 0"},
      {"vakdune-update", {"--max-time", "2d"}, 2, "", "invalid value for --max-time"},
      {"vakdune-update", {"--max-time", "90sec"}, 2, "", "invalid value for --max-time"},
      {"vakdune-update", {"--max-time", "-5s"}, 2, "", "invalid value for --max-time"},
      {"vakdune-update", {"--quiet", "--verbose"}, 2, "", "exclude each other"},
      {"vakdune-fetch", {}, 2, "", "missing arguments"},
      {"vakdune-fetch", {"a", "b", "c"}, 2, "", "too many arguments"},
      {"vakdune-fetch", {"--work-folder"}, 2, "", "needs a value"},
      {"vakdune-fetch", {"--passive", "--active", "ftp://h/x"}, 2, "", "exclude each other"},
      {"vakdune-fetch", {"--fast", "ftp://h/x"}, 2, "", "unknown option --fast"},
      {"vakdune-extract", {}, 2, "", "missing arguments"},
      {"vakdune-extract", {"-o", "sometimes", "a.zip"}, 2, "", "invalid value for -o"},
      {"vakdune-extract", {"a.zip", "b.zip"}, 2, "", "too many arguments"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(folder, c.tool, c.arguments);
    SCOPED_TRACE(std::string(c.tool) + " " + (c.arguments.empty() ? "" : c.arguments[0]));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (*c.out == '\0') {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_TRUE(contains(run.out, c.out)) << run.out;
    }
    if (*c.err == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(contains(run.err, c.err)) << run.err;
      // A wrong line shows how it should have been written.
      EXPECT_TRUE(contains(run.err, "usage: " + std::string(c.tool))) << run.err;
    }
  }
}

// --work-folder takes effect before anything is read or written: the folder is created
// when missing, relative names are taken there, and the tool's files land there rather
// than where it was started.
TEST(ToolCommandLines, WorkFolderReceivesTheFiles) {
  TempFolder folder("tool-work");
  std::filesystem::create_directories(folder.path() / "w");
  FixtureEntry entry;
  entry.name = "def.dat";
  entry.data = "definitions";
  writeZipFile(folder.file("w/a.zip"), {entry});
  ToolRun run = runTool(folder, "vakdune-extract", {"--work-folder", "w", "a.zip"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(folder.read("w/def.dat"), "definitions");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "def.dat"));

  // The activity log of a descriptor fetch from a server that is not there.
  folder.write("settings.ini", "[General]\nUpdateServerHost=127.0.0.1:1\n");
  run = runTool(folder, "vakdune-update",
                {"--config", folder.file("settings.ini"), "--work-folder", "new/work"},
                {{"XDG_RUNTIME_DIR", folder.path().string()}, {"HOME", folder.path().string()}});
  EXPECT_EQ(run.exitCode, 4) << run.err; // no server reachable
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "new" / "work" / "断点续传日志.log"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "断点续传日志.log"));
}

} // namespace
